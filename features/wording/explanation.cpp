#include "wording/explanation.hpp"

#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <limits>

#include "text/integer_text.hpp"
#include "text/unicode_text.hpp"
#include "wording/wording.hpp"

namespace qv::Explanation {
namespace {

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// One item alone; more as "a, b and c" (no comma before "and"), in the order given.
std::string englishList(const std::vector<std::string>& items) {
  if (items.size() <= 1) return items.empty() ? std::string() : items.front();
  std::vector<std::string> head(items.begin(), items.end() - 1);
  return joined(head, ", ") + " and " + items.back();
}

std::string backticked(std::string_view text) { return "`" + std::string(text) + "`"; }

// Nothing was run: the work of a run needs a folder no other user can change.
std::string noWorkFolderText(std::string_view folder) {
  return "No private work folder could be made in " + backticked(folder) +
         ": another user can change it, or it cannot be written. Set TMPDIR to a folder only you can change, then "
         "try again.";
}

// The finding's path joined with "." between backticks.
std::string subjectOf(const Finding& finding) { return backticked(joined(finding.path, ".")); }

// `n + 1` in decimal, also for the largest n.
std::string oneBased(std::int64_t n) {
  if (n == std::numeric_limits<std::int64_t>::max()) return "9223372036854775808";
  return std::to_string(n + 1);
}

std::string_view fileKindWords(SettingsFileKind kind) {
  switch (kind) {
    case SettingsFileKind::user: return "your own settings";
    case SettingsFileKind::project: return "the settings of a repository";
    case SettingsFileKind::local: return "the local settings of a repository";
    case SettingsFileKind::managed: return "settings an organization deploys to its computers";
    case SettingsFileKind::global: return "the file ~/.claude.json";
  }
  return "other files";
}

std::string_view sourceWords(SettingsSource source) {
  switch (source) {
    case SettingsSource::organization: return "the organization";
    case SettingsSource::project: return "the project";
    case SettingsSource::repository: return "the repository";
    case SettingsSource::user: return "your account";
    case SettingsSource::device: return "this computer";
  }
  return "a layer";
}

std::string_view kindWord(const std::optional<CatalogSetting::ValueType>& expects) {
  using Type = CatalogSetting::ValueType;
  if (!expects) return "another kind of value";
  switch (*expects) {
    case Type::boolean: return "true or false";
    case Type::string: return "a text";
    case Type::command: return "a text";  // a command is written as a text
    case Type::number: return "a number";
    case Type::array: return "a list";
    case Type::object: return "an object";
    case Type::stringOrArray: return "a text or a list";
    case Type::objectOrFalse: return "an object or false";
    case Type::any: break;
  }
  return "another kind of value";
}

std::string allowedValues(const Finding& finding) {
  std::vector<std::string> quoted;
  for (const auto& value : finding.allowed.value_or(std::vector<std::string>{})) quoted.push_back("\"" + value + "\"");
  return joined(quoted, ", ");
}

std::string useInstead(const Finding& finding) {
  return finding.replacedBy ? " Use " + backticked(*finding.replacedBy) + " instead." : std::string();
}

// The wording of a finding about the subject `s` (the backticked path).
std::string explainPlainFinding(const Finding& finding, const std::string& s) {
  using Problem = Finding::Problem;
  switch (finding.problem) {
    case Problem::noEffectInThisFile:
      if (finding.worksIn && finding.worksIn->empty()) {
        return s + " has no effect in any settings file. Claude Code reads it only from the environment it is started in.";
      }
      return s + " has no effect here. Claude Code reads it from " + describeFileKinds(finding.worksIn) + " only.";
    case Problem::valueHasNoEffectInThisFile:
      return "This value of " + s + " has no effect here. It works from " + describeFileKinds(finding.worksIn) + " only.";
    case Problem::wrongKind:
      return s + " takes " + std::string(kindWord(finding.expects)) + ".";
    case Problem::unknownValue:
      return s + " knows these values: " + allowedValues(finding) + ".";
    case Problem::unknownKey:
      return s + " is not a setting this app knows. It is kept as it is.";
    case Problem::looksLikeASecret:
      return explainSecret(s, finding.severity);
    case Problem::missing:
      return s + " is missing.";
    case Problem::replacedByTheStatusline:
      return s + " in the settings of " + describeSources(finding.setIn) +
             " is not used: the statusline takes its place.";
    case Problem::scriptMissing:
      return explainScriptMissing(finding);
    case Problem::deprecated:
      return s + " is deprecated. Claude Code still reads it." + useInstead(finding);
    case Problem::removed:
      return s + " has no effect: Claude Code no longer reads it." + useInstead(finding);
    case Problem::needsNewerClaudeCode: {
      const std::string version = finding.version ? "v" + *finding.version : "a newer version";
      const std::string start = "This value of " + s + " needs Claude Code " + version + " or later.";
      if (finding.severity == Finding::Severity::note) return start + " Older versions skip the whole file.";
      return start + " For anyone on an older version, Claude Code skips the whole file and none of its settings apply.";
    }
  }
  return std::string(fallbackText);
}

}  // namespace

std::string explainBackendError(const BackendError& error) {
  using Case = BackendError::Case;
  switch (error.kind) {
    case Case::weakPassword: return "That password does not meet the password policy. Pick a different one.";
    case Case::refused: return sentenceFromMessage(error.text);
    case Case::unexpected: return "Something went wrong on our side. Try again.";
    case Case::notSignedIn: return "You are signed out. Sign in again.";
    case Case::wrongCredentials: return "The email address or the password is not right.";
    case Case::emailNotConfirmed:
      return "Confirm your email address first. Use the link in the email we sent when you signed up.";
    case Case::emailInUse: return "An account with this email address exists already. Sign in instead.";
    case Case::notAllowed: return "Your role does not allow this.";
    case Case::changedBySomeoneElse:
      return "Someone else changed this in the meantime. Load it again and make your change again.";
    case Case::alreadyTaken: return "This is taken already. Choose another.";
    case Case::notFound: return "This is not there any more.";
    case Case::tooManyAttempts: return "Too many attempts. Wait a few minutes and try again.";
    case Case::offline: return "There is no connection. Check the network and try again.";
  }
  return std::string(fallbackText);
}

std::string explainGitHubError(const GitHubError& error) {
  using Case = GitHubError::Case;
  switch (error.kind) {
    case Case::forbidden:
      if (const auto permission = error.neededPermission()) return explainNeededPermission(*permission);
      return "GitHub does not allow this for the connected account.";
    case Case::rateLimited:
      if (error.retryAt) return "GitHub asks to wait until " + explainRetryTime(*error.retryAt) + ".";
      return "GitHub asks to wait a little. Try again in a few minutes.";
    case Case::protectedBranch: return "The branch takes changes through pull requests only.";
    case Case::conflict: return "The file changed on GitHub in the meantime. Review the changes again.";
    case Case::invalid: return sentenceFromMessage(error.message);
    case Case::unexpected: return "GitHub answered with an error. Try again.";
    case Case::missingWorkflowsPermission: return std::string(workflowsPermissionText);
    case Case::unauthorized: return "GitHub asks you to connect the account again.";
    case Case::notFound: return "GitHub has no such repository, or the connected account cannot see it.";
    case Case::unreadableResponse: return "GitHub answered with an error. Try again.";
  }
  return std::string(fallbackText);
}

std::string explainSyncError(const SyncError& error) {
  using Case = SyncError::Case;
  switch (error.kind) {
    case Case::blocked: {
      const bool onlySecrets = !error.findings.empty() &&
                               std::all_of(error.findings.begin(), error.findings.end(), [](const Finding& finding) {
                                 return finding.problem == Finding::Problem::looksLikeASecret;
                               });
      if (onlySecrets) {
        std::vector<std::string> keys;
        for (const auto& finding : error.findings) keys.push_back(subjectOf(finding));
        return "Something that looks like a secret is in " + joined(keys, ", ") +
               ". Remove it before saving: a repository is read by many and keeps its history.";
      }
      // Without findings (never raised so) the sentence stands alone, without a space after it.
      std::string text = "This cannot be saved as it is.";
      for (const auto& finding : error.findings) text += " " + explainFinding(finding, false);
      return text;
    }
    case Case::unreadableFile: return explainJSONFileError(error.file);
    case Case::repositoryReplaced:
      return "The repository on GitHub is not the one that was added. Remove it here and add it again.";
    case Case::readOnlyRepository: return "The connected GitHub account cannot write to this repository.";
    case Case::nothingToUndo: return "There is nothing to undo.";
    case Case::nothingToTake:
      return "Your statusline cannot be taken into your account: it uses a file outside ~/.claude, or one that is "
             "not there or too large.";
  }
  return std::string(fallbackText);
}

std::string explainJSONFileError(const JSONFileError& error) {
  switch (error.kind) {
    case JSONFileError::Case::invalidJSON:
      return "The file is not valid JSON (" + error.reason + ", at character " + std::to_string(error.offset + 1) +
             ") and was left as it is. Fix it and try again.";
    case JSONFileError::Case::duplicateKey:
      return "The file has the key " + backticked(error.key) +
             " twice in one place and was left as it is. Remove one and try again.";
    case JSONFileError::Case::notAnObject: return "The file does not hold settings and was left as it is.";
  }
  return std::string(fallbackText);
}

std::string explainGitError(const GitError& error) {
  using Case = GitError::Case;
  switch (error.kind) {
    case Case::noSuchBranch: return "The remote has no branch called " + error.branch + ".";
    case Case::failed: return "git " + error.command + " did not work: " + explainGitMessage(error.message);
    case Case::notInstalled: return "git is not on this computer. Install git and try again.";
    case Case::notACheckout: return "The folder is not a checkout of a repository, or not there any more.";
    case Case::noRemote: return "No remote of this checkout leads to the repository on GitHub.";
    case Case::timedOut: return "git took too long and was stopped. Try again.";
    case Case::noWorkFolder: return noWorkFolderText(error.folder);
  }
  return std::string(fallbackText);
}

std::string explainCommandError(const CommandError& error) {
  if (error.kind == CommandError::Case::noWorkFolder) return noWorkFolderText(error.path);
  return std::string(fallbackText);
}

std::string explainCIRefusal(const CISyncRefusal& refusal) {
  switch (refusal.kind) {
    // The validation messages are shown beside the notice, not inside it.
    case CISyncRefusal::Case::doesNotRender: return "`.github/ci.json` does not render. Fix what it names first.";
    case CISyncRefusal::Case::newerVersion:
      return "The repository has CI from packages/ci " + refusal.version +
             ", newer than this app writes. Update Quorvalent first.";
  }
  return std::string(fallbackText);
}

std::string explainError(const SettingsFileStoreError& error) {
  using Case = SettingsFileStoreError::Case;
  switch (error.kind) {
    case Case::changedSinceRead: return "The file changed in the meantime. Review the changes again.";
    case Case::changedSinceWrite: return "The file was changed after the last write. Undoing would lose that change.";
    case Case::notText: return "The file is not text and was left as it is.";
    case Case::fileSystem: break;
  }
  return std::string(fallbackText);
}

std::string explainError(const KeychainError& error) { return "The keyring refused: " + error.message(); }

std::string explainFinding(const Finding& finding, bool statusline) {
  return statusline ? explainStatuslineFinding(finding) : explainPlainFinding(finding, subjectOf(finding));
}

std::string sentenceFromMessage(std::string_view message) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(message);
  if (trimmed.empty()) return "This is not allowed.";
  const auto starts = text::graphemeStarts(trimmed);
  const std::size_t firstEnd = starts.size() > 1 ? starts[1] : trimmed.size();
  std::string sentence = text::uppercased(trimmed.substr(0, firstEnd)) + std::string(trimmed.substr(firstEnd));
  if (!sentence.ends_with('.')) sentence += '.';
  return sentence;
}

std::string explainGitMessage(std::string_view message) {
  const auto lines = text::nonEmptyLines(message);
  std::string_view line = lines.empty() ? std::string_view() : lines.front();
  if (line.starts_with("fatal: ")) line.remove_prefix(7);
  if (line.starts_with("error: ")) line.remove_prefix(7);
  return line.empty() ? "it did not say why." : sentenceFromMessage(line);
}

std::string explainNeededPermission(std::string_view permission) {
  return "GitHub does not allow this for the connected account: it needs " + std::string(permission) +
         ". The owner of the GitHub App grants it, and an owner of the installation accepts it.";
}

std::string explainRetryTime(GitHubTime retryAt) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(retryAt.time_since_epoch()).count();
  const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime().time();
  return QLocale().toString(time, QLocale::ShortFormat).toStdString();
}

std::string statuslineSubject(const KeyPath& path) {
  if (path.size() >= 2 && path[0] == "lines") {
    if (const auto line = text::signedDecimal(path[1])) {
      const auto segment = path.size() >= 3 ? text::signedDecimal(path[2]) : std::nullopt;
      if (!segment) return "Line " + oneBased(*line);
      const std::string numbers = oneBased(*segment) + " in line " + oneBased(*line);
      if (path.size() == 3) return "Segment " + numbers;
      return backticked(joined(KeyPath(path.begin() + 3, path.end()), ".")) + " of segment " + numbers;
    }
  }
  return backticked(joined(path, "."));
}

std::string explainStatuslineFinding(const Finding& finding) {
  using Problem = Finding::Problem;
  const std::string t = statuslineSubject(finding.path);
  switch (finding.problem) {
    case Problem::noEffectInThisFile:
      return t + " has no effect in your own statusline. It works in the statusline of a repository.";
    case Problem::valueHasNoEffectInThisFile:
    case Problem::unknownKey:
      return t + " is not read by the statusline. It is kept as it is.";
    case Problem::wrongKind:
      return t + " takes " + std::string(kindWord(finding.expects)) + ". The statusline reads it as nothing.";
    case Problem::unknownValue:
      return t + " knows these values: " + allowedValues(finding) + ".";
    case Problem::looksLikeASecret:
      return explainSecret(t, finding.severity);
    case Problem::missing:
      return t + " is missing. Without it the segment shows nothing.";
    default:
      return explainPlainFinding(finding, subjectOf(finding));
  }
}

std::string explainSecret(std::string_view subject, Finding::Severity severity) {
  if (severity == Finding::Severity::error) {
    return std::string(subject) +
           " looks like a secret. It cannot be saved here: a repository is read by many and keeps its history.";
  }
  return std::string(subject) + " looks like a secret. It will be stored with your account.";
}

std::string describeFileKinds(const std::optional<std::vector<SettingsFileKind>>& kinds) {
  if (!kinds || kinds->empty()) return "other files";
  std::vector<std::string> words;
  for (const auto kind : *kinds) words.emplace_back(fileKindWords(kind));
  return englishList(words);
}

std::string describeSources(const std::optional<std::vector<SettingsSource>>& sources) {
  if (!sources || sources->empty()) return "a layer";
  std::vector<std::string> words;
  for (const auto source : *sources) words.emplace_back(sourceWords(source));
  return englishList(words);
}

std::string explainScriptMissing(const Finding& finding) {
  const std::string script = finding.script ? backticked(*finding.script) : "a script";
  return "A hook in the settings of " + describeSources(finding.setIn) + " runs " + script +
         ", which this repository will not have. The hook fails every time it runs and does not do its work.";
}

std::string explainCheckoutPlan(const CheckoutPlan::Update& update, std::string_view branch) {
  const std::string b = backticked(branch);
  if (const auto* fastForward = std::get_if<CheckoutPlan::FastForward>(&update)) {
    return b + " was moved forward, and the files in " + Wording::describePath(fastForward->in, Wording::homeFolder()) +
           " with it.";
  }
  if (std::holds_alternative<CheckoutPlan::MoveBranch>(update)) {
    return b + " was moved forward. It is checked out nowhere, so no file changed.";
  }
  using Reason = CheckoutPlan::Reason;
  switch (std::get<CheckoutPlan::None>(update).reason) {
    case Reason::upToDate: return b + " has what GitHub has.";
    case Reason::hasChanges:
      return b + " is behind and was left alone: where it is checked out, files are changed or something is going on.";
    case Reason::ahead: return b + " has commits that GitHub does not have yet. There is nothing to bring in.";
    case Reason::diverged: return b + " and the one on GitHub went different ways. Bringing them together is yours to do.";
    case Reason::noBranch: return "The checkout has no branch called " + b + ".";
  }
  return std::string(fallbackText);
}

std::string explainCheckoutState(const CheckoutPlan::Behind& behind, std::string_view branch) {
  std::string text = behind.branch ? "On " + backticked(*behind.branch) : "On no branch";
  text += ", " + std::to_string(behind.behind) + (behind.behind == 1 ? " commit" : " commits");
  text += " behind " + backticked(branch) + ".";
  text += behind.settingsDiffer ? " Its settings are older than those on GitHub." : " Its settings are the same.";
  return text;
}

std::optional<std::string> explainTrustNeeded(const std::vector<std::string>& keys) {
  if (keys.empty()) return std::nullopt;
  std::vector<std::string> quoted;
  for (const auto& key : keys) quoted.push_back(backticked(key));
  const std::string verb = keys.size() == 1 ? " applies" : " apply";
  return englishList(quoted) + verb + " for a collaborator only after they trust the folder in Claude Code.";
}

std::string explainStatuslineReplaced(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
    shown.push_back(names[i].find('/') != std::string::npos ? backticked(names[i]) : names[i]);
  }
  const std::string list = names.size() > 5
                               ? joined(shown, ", ") + " and " + std::to_string(names.size() - 5) + " more"
                               : englishList(shown);
  return "`statusLine` is not used in " + list + ": the statusline takes its place there.";
}

std::string explainNameProblem(NameRule::Problem problem) {
  using Problem = NameRule::Problem;
  switch (problem) {
    case Problem::tooShort: return "At least 3 characters.";
    case Problem::tooLong: return "At most 30 characters.";
    case Problem::characters: return "Lower case letters, digits and hyphens only.";
    case Problem::edges: return "Start and end with a letter or a digit.";
    case Problem::doubleHyphen: return "No two hyphens in a row.";
  }
  return std::string(fallbackText);
}

}  // namespace qv::Explanation

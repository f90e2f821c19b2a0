/*
 * Tests the wording layer, which turns error values, findings, checkout plans and name problems
 * into English sentences for the user. It also tests Notice, which builds on that wording, and the
 * Wording helpers for paths and counts. Each test builds a list of expected and actual pairs and
 * hands it to expectTexts. Some tests pin TZ, HOME and the default QLocale, so that times and
 * paths come out the same on every machine. An error with no wording of its own, or a variant
 * holding one, is checked against the shared fallback sentence.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <chrono>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "backend/backend_error.hpp"
#include "github/github_client.hpp"
#include "platform/command_runner.hpp"
#include "runtime/cancelled.hpp"
#include "support/scoped_environment.hpp"
#include "wording/explanation.hpp"
#include "wording/notice.hpp"
#include "wording/wording.hpp"

using namespace qv;
using namespace qv::Explanation;

namespace {

// One check, holding the sentence a case should produce and the sentence it did produce. Each
// actual value is computed when the initializer list is built, so every call in a test runs before
// any comparison.
struct TextCase {
  std::string expected;
  std::string actual;
};

void expectTexts(const std::vector<TextCase>& cases) {
  // EXPECT_EQ is non-fatal, so one wrong sentence does not hide the rest of the list. The streamed
  // index names the entry that failed, counting from zero in the order the cases are written.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

// Sets only path, problem and severity, and leaves every other Finding field at its default. That
// way a case changes exactly the field whose wording it checks. Severity defaults to warning,
// because most cases do not depend on it.
Finding finding(KeyPath path, Finding::Problem problem, Finding::Severity severity = Finding::Severity::warning) {
  Finding result;
  // The path is taken by value, so it is moved into the result rather than copied twice.
  result.path = std::move(path);
  result.problem = problem;
  result.severity = severity;
  return result;
}

// The sentence produced wherever no specific wording exists. The cases below expect it for
// CommandError, Cancelled, file system errors, and URL, transport and coding failures.
const std::string fallback = "Something went wrong. Try again.";

}  // namespace

// sentenceFromMessage trims the surrounding whitespace, including CR LF, capitalizes the first
// character and adds a period unless one is already there, as with "Done.". Blank input gives
// "This is not allowed.". A leading digit is left as it is. The escaped multibyte cases check that
// capitalization works on whole UTF-8 characters.
TEST(Explanation, SentenceFromMessage) {
  expectTexts({
      {"SSig.", sentenceFromMessage("\xC3\x9Fig\n")},
      {"Done.", sentenceFromMessage("Done.")},
      {"No access for you.", sentenceFromMessage("  no access for you\r\n")},
      {"This is not allowed.", sentenceFromMessage("")},
      {"This is not allowed.", sentenceFromMessage(" \n\t\xE2\x80\xA8")},
      {"E\xCC\x81t\xC3\xA9.", sentenceFromMessage("e\xCC\x81t\xC3\xA9")},  // the accent stays with its letter
      {"42 left.", sentenceFromMessage("42 left")},
  });
}

// Covers each BackendError case. The detail given to weakPassword and unexpected never reaches the
// user. A refused message is passed through sentence shaping instead, so " name is taken" becomes
// "Name is taken.".
TEST(Explanation, EveryBackendError) {
  using B = BackendError;
  expectTexts({
      {"That password does not meet the password policy. Pick a different one.",
       explainError(B::weakPassword("too short, no digits"))},
      {"Name is taken.", explainError(B::refused(" name is taken"))},
      {"Something went wrong on our side. Try again.", explainError(B::unexpected("SQLSTATE 42P01 at row 7"))},
      {"You are signed out. Sign in again.", explainError(B::notSignedIn())},
      {"The email address or the password is not right.", explainError(B::of(B::Case::wrongCredentials))},
      {"Confirm your email address first. Use the link in the email we sent when you signed up.",
       explainError(B::of(B::Case::emailNotConfirmed))},
      {"An account with this email address exists already. Sign in instead.", explainError(B::of(B::Case::emailInUse))},
      {"Your role does not allow this.", explainError(B::notAllowed())},
      {"Someone else changed this in the meantime. Load it again and make your change again.",
       explainError(B::changedBySomeoneElse())},
      {"This is taken already. Choose another.", explainError(B::alreadyTaken())},
      {"This is not there any more.", explainError(B::of(B::Case::notFound))},
      {"Too many attempts. Wait a few minutes and try again.", explainError(B::of(B::Case::tooManyAttempts))},
      {"There is no connection. Check the network and try again.", explainError(B::of(B::Case::offline))},
  });
}

// forbidden adds the permission only when the message names one, here contents=write. rateLimited
// shows the time GitHub gave in local time, or a general wait without a time. An unexpected
// status, or a response that cannot be read, never shows its body.
TEST(Explanation, EveryGitHubError) {
  using G = GitHubError;
  // Undoes the environment changes below when the test ends.
  test::ScopedEnvironment environment;
  // tzset makes the C library read TZ again. Without it, the rate-limit time could be shown in the
  // machine's own zone instead of UTC.
  environment.set("TZ", "UTC");
  ::tzset();
  // Keeps the previous default locale so it can be restored at the end. The EXPECT checks are
  // non-fatal, so the restore runs even when a case fails.
  const QLocale saved;
  // en_US gives the 12-hour format with AM and PM that the expected "2:05 PM" depends on.
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  // Builds 14:05 UTC on a fixed day from calendar and duration types, as the rate-limit reset
  // time.
  const auto at1405 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{14} +
                      std::chrono::minutes{5};
  expectTexts({
      {"GitHub does not allow this for the connected account: it needs contents=write. The owner of the GitHub App "
       "grants it, and an owner of the installation accepts it.",
       explainError(G::forbidden("Resource not accessible by integration. Needs contents=write."))},
      {"GitHub does not allow this for the connected account.", explainError(G::forbidden("Resource not accessible"))},
      {"GitHub asks to wait until 2:05 PM.", explainError(G::rateLimited(at1405))},
      {"GitHub asks to wait a little. Try again in a few minutes.", explainError(G::rateLimited(std::nullopt))},
      {"The branch takes changes through pull requests only.", explainError(G::protectedBranch("Protected branch"))},
      {"The file changed on GitHub in the meantime. Review the changes again.", explainError(G::conflict("sha"))},
      {"Name already exists on this account.", explainError(G::invalid("name already exists on this account"))},
      {"GitHub answered with an error. Try again.", explainError(G::unexpected(502, "Bad gateway <html>"))},
      {std::string(workflowsPermissionText), explainError(G::missingWorkflowsPermission("refusing to allow"))},
      {"GitHub asks you to connect the account again.", explainError(G::unauthorized())},
      {"GitHub has no such repository, or the connected account cannot see it.", explainError(G::notFound())},
      {"GitHub answered with an error. Try again.", explainError(G::unreadableResponse())},
  });
  // Without this restore, the en_US default would leak into later tests in the same process.
  QLocale::setDefault(saved);
}

// With mixed findings, blocked gives the header "This cannot be saved as it is." followed by each
// finding's plain sentence. When every finding is a secret, they are merged into one sentence that
// lists the dotted paths, joined by ", ". An empty list gives only the header.
TEST(Explanation, EverySyncErrorWithBothBlockedForms) {
  using S = SyncError;
  // Severity error matters here: in the plain wording, a secret at error severity says it cannot
  // be saved.
  auto secret = finding({"a"}, Finding::Problem::looksLikeASecret, Finding::Severity::error);
  auto unknown = finding({"b"}, Finding::Problem::unknownKey);
  // A two-part path that is shown as `env.TOKEN`, which checks how paths are joined in the merged
  // secret sentence.
  auto otherSecret = finding({"env", "TOKEN"}, Finding::Problem::looksLikeASecret, Finding::Severity::error);
  expectTexts({
      {"This cannot be saved as it is. `a` looks like a secret. It cannot be saved here: a repository is read by many "
       "and keeps its history. `b` is not a setting this app knows. It is kept as it is.",
       explainError(S::blocked({secret, unknown}))},
      {"Something that looks like a secret is in `a`, `env.TOKEN`. Remove it before saving: a repository is read by "
       "many and keeps its history.",
       explainError(S::blocked({secret, otherSecret}))},
      {"This cannot be saved as it is.", explainError(S::blocked({}))},
      {"The file does not hold settings and was left as it is.",
       explainError(S::unreadableFile(JSONFileError::notAnObject()))},
      {"The repository on GitHub is not the one that was added. Remove it here and add it again.",
       explainError(S::repositoryReplaced())},
      {"The connected GitHub account cannot write to this repository.", explainError(S::readOnlyRepository())},
      {"There is nothing to undo.", explainError(S::nothingToUndo())},
      {"Your statusline cannot be taken into your account: it uses a file outside ~/.claude, or one that is not there "
       "or too large.",
       explainError(S::nothingToTake())},
  });
}

// invalidJSON at offset 0 is reported as character 1, so offsets are shown counting from one.
// duplicateKey names the key. fileSystem keeps the path and the error code out of the text. A
// keychain error shows its message when it has one, and otherwise "Keyring error" followed by its
// code.
TEST(Explanation, FileStoreJsonAndKeyringErrors) {
  using F = SettingsFileStoreError;
  expectTexts({
      {"The file is not valid JSON (expected a value, at character 1) and was left as it is. Fix it and try again.",
       explainError(JSONFileError::invalidJSON(0, "expected a value"))},
      {"The file has the key `model` twice in one place and was left as it is. Remove one and try again.",
       explainError(JSONFileError::duplicateKey("model"))},
      {"The file changed in the meantime. Review the changes again.", explainError(F::changedSinceRead())},
      {"The file was changed after the last write. Undoing would lose that change.", explainError(F::changedSinceWrite())},
      {"The file is not text and was left as it is.", explainError(F::notText())},
      {fallback, explainError(F::fileSystem(std::make_error_code(std::errc::permission_denied), "/home/u/x"))},
      {"The keyring refused: The collection is locked.", explainError(KeychainError{"secret-error", 2, "The collection is locked."})},
      {"The keyring refused: Keyring error -25300", explainError(KeychainError{"secret-error", -25300, ""})},
  });
}

// doesNotRender leaves out the validation messages it was given. newerVersion names the version
// found in the repository.
TEST(Explanation, CIRefusalsLeaveTheValidationMessagesOut) {
  expectTexts({
      {"`.github/ci.json` does not render. Fix what it names first.",
       explainError(CISyncRefusal::doesNotRender({"`node` must be a text."}))},
      {"The repository has CI from packages/ci 1.10.0, newer than this app writes. Update Quorvalent first.",
       explainError(CISyncError(CISyncRefusal::newerVersion("1.10.0")))},
  });
}

// explainError words a variant by the alternative it holds, also through a variant nested inside
// another one. Alternatives with no wording of their own, such as URLError, HTTPTransportError or
// SecretCodingError, give the fallback.
TEST(Explanation, VariantsAreWordedByWhatTheyHoldAndOtherTypesFallBack) {
  using Failure = std::variant<BackendError, GitHubError, SyncError, KeychainError, CommandError, Cancelled>;
  expectTexts({
      {"There is no connection. Check the network and try again.",
       explainError(Failure(BackendError::of(BackendError::Case::offline)))},
      {"GitHub asks you to connect the account again.", explainError(Failure(GitHubError::unauthorized()))},
      {"There is nothing to undo.", explainError(Failure(SyncError::nothingToUndo()))},
      {"The keyring refused: Keyring error 7", explainError(Failure(KeychainError{"d", 7, ""}))},
      {fallback, explainError(Failure(CommandError::timedOut()))},
      {fallback, explainError(Failure(Cancelled{}))},
      {fallback, explainError(CommandError::timedOut())},
      {fallback, explainError(Cancelled{})},
      // A service's own variant, nested one level deeper.
      {"This is taken already. Choose another.",
       explainError(std::variant<std::variant<BackendError, URLError>, int>(
           std::variant<BackendError, URLError>(BackendError::alreadyTaken())))},
      {fallback, explainError(BackendFailure(URLError{}))},
      {"Your role does not allow this.", explainError(BackendFailure(BackendError::notAllowed()))},
      {fallback, explainError(SecretCodableFailure(SecretCodingError{}))},
      {"GitHub has no such repository, or the connected account cannot see it.",
       explainError(GitHubFailure(GitHubError::notFound()))},
      {fallback, explainError(GitHubFailure(HTTPTransportError{}))},
  });
}

// Two notices are equal when their kind and text match, even though each factory call gives a
// different id. fromError gives a problem notice with the explainError sentence, so an unworded
// error yields the fallback.
TEST(Notice, EqualByKindAndTextWithFreshIds) {
  const Notice a = Notice::problem("x");
  const Notice b = Notice::problem("x");
  EXPECT_EQ(a, b);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(Notice::success("x"), a);
  EXPECT_NE(Notice::problem("y"), a);
  const Notice worded = Notice::fromError(BackendError::notSignedIn());
  EXPECT_EQ(worded.kind, Notice::Kind::problem);
  EXPECT_EQ(worded.text, "You are signed out. Sign in again.");
  EXPECT_EQ(Notice::fromError(CommandError::timedOut()).text, fallback);
}

// failed puts "git <op> did not work: " before the message explainGitMessage makes from git's
// output, and uses "it did not say why." when there is no output. noWorkFolder gets the same
// sentence whether it comes from GitError or from a CommandError inside the variant.
TEST(Explanation, EveryGitErrorAndGitMessages) {
  using E = GitError;
  // Names the folder that could not be used and points to TMPDIR as the way out.
  const std::string noWorkFolder =
      "No private work folder could be made in `/tmp/shared`: another user can change it, or it cannot be written. "
      "Set TMPDIR to a folder only you can change, then try again.";
  // explainGitMessage takes the first line that is not blank and drops the lines after it, such as
  // "more". It then removes "fatal: " and then "error: ", each at most once, and makes a sentence
  // of what is left. Empty output gives "it did not say why.".
  expectTexts({
      {"The remote has no branch called main.", explainError(E::noSuchBranch("main"))},
      {"git fetch did not work: Could not resolve host github.com.",
       explainError(E::failed("fetch", "\nfatal: could not resolve host github.com\n"))},
      {"git merge did not work: it did not say why.", explainError(E::failed("merge", ""))},
      {"git is not on this computer. Install git and try again.", explainError(E::notInstalled())},
      {"The folder is not a checkout of a repository, or not there any more.", explainError(E::notACheckout())},
      {"No remote of this checkout leads to the repository on GitHub.", explainError(E::noRemote())},
      {"git took too long and was stopped. Try again.", explainError(E::timedOut())},
      {"git took too long and was stopped. Try again.", explainError(std::variant<GitError, CommandError>(E::timedOut()))},
      // No private work folder: said as such, never as a missing git, for git and for the preview.
      {noWorkFolder, explainError(E::noWorkFolder("/tmp/shared"))},
      {noWorkFolder, explainError(std::variant<GitError, CommandError>(CommandError::noWorkFolder("/tmp/shared")))},

      {"Remote rejected the push.", explainGitMessage("\n\nfatal: error: remote rejected the push\nmore")},
      {"Could not read from remote repository.", explainGitMessage("fatal: could not read from remote repository")},
      {"Error: twice.", explainGitMessage("error: error: twice")},  // each prefix is taken once
      {"Fatal: late.", explainGitMessage("error: fatal: late")},    // and in its order
      {"it did not say why.", explainGitMessage("\r\n\n")},
      {"it did not say why.", explainGitMessage("fatal: ")},
  });
}

// The second argument false selects the plain wording rather than the statusline wording.
TEST(Explanation, FindingsInThePlainWording) {
  using P = Finding::Problem;
  // Takes the Finding by value, applies the change and returns the copy, so each case can adjust
  // one field inline.
  auto with = [](Finding f, auto change) {
    change(f);
    return f;
  };
  const KeyPath ab{"a", "b"};
  // worksIn changes the wording. When it is absent, the text says "other files only". When it is
  // present but empty, the setting works from the environment only. When it lists kinds, they are
  // named and joined with "and". needsNewerClaudeCode names the version when one is set, and
  // states the stronger outcome at error severity.
  expectTexts({
      {"`a.b` has no effect here. Claude Code reads it from other files only.",
       explainFinding(finding(ab, P::noEffectInThisFile), false)},
      {"`a.b` has no effect in any settings file. Claude Code reads it only from the environment it is started in.",
       explainFinding(with(finding(ab, P::noEffectInThisFile), [](Finding& f) { f.worksIn.emplace(); }), false)},
      {"`a.b` has no effect here. Claude Code reads it from your own settings, the settings of a repository and the "
       "local settings of a repository only.",
       explainFinding(with(finding(ab, P::noEffectInThisFile),
                           [](Finding& f) {
                             // Three kinds, which come out in the order given as "your own
                             // settings, the settings of a repository and the local settings of a
                             // repository".
                             f.worksIn = {SettingsFileKind::user, SettingsFileKind::project, SettingsFileKind::local};
                           }),
                      false)},
      {"This value of `a.b` has no effect here. It works from settings an organization deploys to its computers and "
       "the file ~/.claude.json only.",
       explainFinding(with(finding(ab, P::valueHasNoEffectInThisFile),
                           [](Finding& f) { f.worksIn = {SettingsFileKind::managed, SettingsFileKind::global}; }),
                      false)},
      {"`a.b` takes a text or a list.",
       explainFinding(with(finding(ab, P::wrongKind),
                           [](Finding& f) { f.expects = CatalogSetting::ValueType::stringOrArray; }),
                      false)},
      {"`a.b` takes another kind of value.", explainFinding(finding(ab, P::wrongKind), false)},
      {"`a.b` knows these values: \"x\", \"y\".",
       explainFinding(with(finding(ab, P::unknownValue), [](Finding& f) { f.allowed = {"x", "y"}; }), false)},
      {"`a.b` knows these values: .", explainFinding(finding(ab, P::unknownValue), false)},
      {"`a.b` looks like a secret. It will be stored with your account.",
       explainFinding(finding(ab, P::looksLikeASecret, Finding::Severity::note), false)},
      {"`a.b` is missing.", explainFinding(finding(ab, P::missing), false)},
      {"`a.b` in the settings of the organization and this computer is not used: the statusline takes its place.",
       explainFinding(with(finding(ab, P::replacedByTheStatusline),
                           [](Finding& f) { f.setIn = {SettingsSource::organization, SettingsSource::device}; }),
                      false)},
      {"A hook in the settings of a layer runs a script, which this repository will not have. The hook fails every "
       "time it runs and does not do its work.",
       explainFinding(finding(ab, P::scriptMissing), false)},
      {"A hook in the settings of the project, the repository and your account runs `~/bin/check.sh`, which this "
       "repository will not have. The hook fails every time it runs and does not do its work.",
       explainFinding(with(finding(ab, P::scriptMissing),
                           [](Finding& f) {
                             f.script = "~/bin/check.sh";
                             f.setIn = {SettingsSource::project, SettingsSource::repository, SettingsSource::user};
                           }),
                      false)},
      {"`a.b` is deprecated. Claude Code still reads it.", explainFinding(finding(ab, P::deprecated), false)},
      {"`a.b` has no effect: Claude Code no longer reads it. Use `c.d` instead.",
       explainFinding(with(finding(ab, P::removed), [](Finding& f) { f.replacedBy = "c.d"; }), false)},
      {"This value of `a.b` needs Claude Code a newer version or later. Older versions skip the whole file.",
       explainFinding(finding(ab, P::needsNewerClaudeCode, Finding::Severity::note), false)},
      {"This value of `a.b` needs Claude Code v2.1.0 or later. For anyone on an older version, Claude Code skips the "
       "whole file and none of its settings apply.",
       explainFinding(with(finding(ab, P::needsNewerClaudeCode, Finding::Severity::error),
                           [](Finding& f) { f.version = "2.1.0"; }),
                      false)},
  });
}

// statuslineSubject numbers the line and segment indexes from one, and names any deeper key as a
// dotted key "of segment". "+0" is read as 0. A part that is not a number stops the naming at the
// line. A path outside lines keeps its backquoted dotted form.
TEST(Explanation, FindingsInTheStatuslineWording) {
  using P = Finding::Problem;
  expectTexts({
      {"Line 1", statuslineSubject({"lines", "0"})},
      {"Segment 3 in line 2", statuslineSubject({"lines", "1", "2"})},
      {"`color` of segment 2 in line 1", statuslineSubject({"lines", "0", "1", "color"})},
      {"`style.bold` of segment 1 in line 1", statuslineSubject({"lines", "+0", "0", "style", "bold"})},
      {"Line 1", statuslineSubject({"lines", "0", "x", "y"})},
      {"`lines.x` is not read by the statusline. It is kept as it is.",
       explainFinding(finding({"lines", "x"}, P::unknownKey), true)},
      {"Line 1 has no effect in your own statusline. It works in the statusline of a repository.",
       explainFinding(finding({"lines", "0"}, P::noEffectInThisFile), true)},
      {"Segment 1 in line 1 is not read by the statusline. It is kept as it is.",
       explainFinding(finding({"lines", "0", "0"}, P::valueHasNoEffectInThisFile), true)},
      {"`after` takes a text. The statusline reads it as nothing.",
       [] {
         // An immediately invoked lambda sets expects before the call, which the shared finding
         // helper cannot do.
         auto f = finding({"after"}, P::wrongKind);
         f.expects = CatalogSetting::ValueType::string;
         return explainFinding(f, true);
       }()},
      {"`show` of segment 1 in line 2 knows these values: \"text\".",
       [] {
         auto f = finding({"lines", "1", "0", "show"}, P::unknownValue);
         f.allowed = {"text"};
         return explainFinding(f, true);
       }()},
      {"Segment 1 in line 1 looks like a secret. It cannot be saved here: a repository is read by many and keeps its "
       "history.",
       explainFinding(finding({"lines", "0", "0"}, P::looksLikeASecret, Finding::Severity::error), true)},
      {"`run` of segment 1 in line 1 is missing. Without it the segment shows nothing.",
       explainFinding(finding({"lines", "0", "0", "run"}, P::missing), true)},
      {"`lines.0.0` is deprecated. Claude Code still reads it.",
       explainFinding(finding({"lines", "0", "0"}, P::deprecated), true)},
  });
}

// FastForward names the checkout folder relative to HOME. None gives one sentence per reason, and
// MoveBranch says that no file changed. The checkout state counts commits behind, with "commit"
// only for 1, and "no branch" when the branch is absent. The statusline list shows at most five
// names and puts a name containing a slash in backquotes.
TEST(Explanation, CheckoutsNotesAndNames) {
  test::ScopedEnvironment environment;
  // The trailing slash checks that a home folder with a trailing slash still matches
  // "/home/u/src/shop" and "/home/u".
  environment.set("HOME", "/home/u/");
  using Plan = CheckoutPlan;
  using R = Plan::Reason;
  expectTexts({
      {"`main` was moved forward, and the files in ~/src/shop with it.",
       explainCheckoutPlan(Plan::FastForward{"/home/u/src/shop"}, "main")},
      {"`main` was moved forward, and the files in ~ with it.", explainCheckoutPlan(Plan::FastForward{"/home/u"}, "main")},
      {"`main` was moved forward, and the files in /srv/shop with it.",
       explainCheckoutPlan(Plan::FastForward{"/srv/shop"}, "main")},
      {"`main` has what GitHub has.", explainCheckoutPlan(Plan::None{R::upToDate}, "main")},
      {"`main` is behind and was left alone: where it is checked out, files are changed or something is going on.",
       explainCheckoutPlan(Plan::None{R::hasChanges}, "main")},
      {"`main` has commits that GitHub does not have yet. There is nothing to bring in.",
       explainCheckoutPlan(Plan::None{R::ahead}, "main")},
      {"`main` and the one on GitHub went different ways. Bringing them together is yours to do.",
       explainCheckoutPlan(Plan::None{R::diverged}, "main")},
      {"The checkout has no branch called `main`.", explainCheckoutPlan(Plan::None{R::noBranch}, "main")},
      {"`main` was moved forward. It is checked out nowhere, so no file changed.",
       explainCheckoutPlan(Plan::MoveBranch{}, "main")},
      {"On `feature`, 1 commit behind `main`. Its settings are the same.",
       explainCheckoutState({"/w", "feature", 1, false}, "main")},
      {"On no branch, 0 commits behind `main`. Its settings are older than those on GitHub.",
       explainCheckoutState({"/w", std::nullopt, 0, true}, "main")},
      {"On `x`, 2 commits behind `trunk`. Its settings are the same.", explainCheckoutState({"/w", "x", 2, false}, "trunk")},
      {"`env` applies for a collaborator only after they trust the folder in Claude Code.",
       explainTrustNeeded({"env"}).value_or("none")},
      {"`env` and `apiKeyHelper` apply for a collaborator only after they trust the folder in Claude Code.",
       explainTrustNeeded({"env", "apiKeyHelper"}).value_or("none")},
      {"`statusLine` is not used in shop: the statusline takes its place there.", explainStatuslineReplaced({"shop"})},
      {"`statusLine` is not used in a, `b/c`, d, e and f: the statusline takes its place there.",
       explainStatuslineReplaced({"a", "b/c", "d", "e", "f"})},
      {"`statusLine` is not used in a, b, c, d, e and 2 more: the statusline takes its place there.",
       explainStatuslineReplaced({"a", "b", "c", "d", "e", "f", "g"})},
      {"At least 3 characters.", explainNameProblem(NameRule::Problem::tooShort)},
      {"At most 30 characters.", explainNameProblem(NameRule::Problem::tooLong)},
      {"Lower case letters, digits and hyphens only.", explainNameProblem(NameRule::Problem::characters)},
      {"Start and end with a letter or a digit.", explainNameProblem(NameRule::Problem::edges)},
      {"No two hyphens in a row.", explainNameProblem(NameRule::Problem::doubleHyphen)},
  });
  // With no keys, there is nothing to say, so the result is empty rather than a sentence.
  EXPECT_FALSE(explainTrustNeeded({}).has_value());
}

// The home prefix becomes "~" only when it ends at a path boundary, so /home/user2 stays whole for
// home /home/u. A trailing slash on the path is kept as "~/". An empty home folder leaves every
// path unchanged.
TEST(Wording, DescribePath) {
  expectTexts({
      {"~", Wording::describePath("/home/u", "/home/u")},
      {"~", Wording::describePath("/home/u", "/home/u/")},
      {"~/src/shop", Wording::describePath("/home/u/src/shop", "/home/u/")},
      {"/home/user2/x", Wording::describePath("/home/user2/x", "/home/u")},
      {"/srv/x", Wording::describePath("/srv/x", "/home/u")},
      {"~/", Wording::describePath("/home/u/", "/home/u")},
      {"/srv/x", Wording::describePath("/srv/x", "")},                // no home folder known
  });
}

TEST(Wording, Count) {
  // The singular is used only for exactly 1; zero and negative counts take the plural, which
  // defaults to the singular plus "s". The fifth argument replaces that plural. The text after the
  // noun uses the fourth argument when the count is not 1, and the third one when it is.
  expectTexts({
      {"1 value kept on this computer only", Wording::count(1, "value", "kept on this computer only")},
      {"3 values", Wording::count(3, "value")},
      {"0 changes to write", Wording::count(0, "change", "to write")},
      {"-1 changes", Wording::count(-1, "change")},
      {"2 repositories", Wording::count(2, "repository", "", std::nullopt, "repositories")},
      {"1 repository has CI to write",
       Wording::count(1, "repository has", "CI to write", "CI to write", "repositories have")},
      {"4 repositories have CI to write",
       Wording::count(4, "repository has", "CI to write", "CI to write", "repositories have")},
      {"1 more needs a look", Wording::count(1, "more", "needs a look", "need a look", "more")},
      {"2 more need a look", Wording::count(2, "more", "needs a look", "need a look", "more")},
  });
}

// A HOME that is set and not empty is used as it is.
TEST(Wording, HomeFolderComesFromHomeElseThePasswordDatabase) {
  test::ScopedEnvironment environment;
  environment.set("HOME", "/home/someone");
  EXPECT_EQ(Wording::homeFolder(), "/home/someone");
  // An empty HOME leads to the password database. Only a non-empty result is checked, because the
  // account's real home folder differs between machines.
  environment.set("HOME", "");
  EXPECT_FALSE(Wording::homeFolder().empty());
}

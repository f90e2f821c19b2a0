/*
 * Reads a managed repository from GitHub, decides which CI files to write, and commits them.
 * `snapshot` captures one state of the repository: its identity, the default branch's head commit,
 * blob hashes under the listed folder, the configuration and lock text, the print width, recent
 * workflow runs and any open pull request. `review` takes a copy of that snapshot, renders the
 * configuration with the templates, and reads the current text of every rendered or previously
 * locked path to build a plan. `write` turns a review into file changes and commits them on
 * `branchName`. The calls go in that order: snapshot, then review, then write.
 */
#include "writes/ci_sync.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "ci/ci_render.hpp"
#include "ci/content_hash.hpp"
#include "ci/print_width.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

// Every alternative of the failure variant is moved into a CISyncError, so callers forward GitHub
// failures with no case analysis.
CISyncError failureOf(GitHubFailure failure) {
  return std::visit([](auto&& error) -> CISyncError { return std::move(error); }, std::move(failure));
}

// Blob bytes as text: each ill-formed sequence becomes U+FFFD, nothing is refused.
std::string blobText(std::string_view bytes) {
  std::string text;
  text::appendSanitizedUtf8(text, bytes);
  return text;
}

// "a/b/ci.json" gives "ci.json", and a path with no slash comes back whole.
std::string_view lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

CISync::CISync(GitHubClient gitHub, CITemplates templates) : gitHub(std::move(gitHub)), templates(std::move(templates)) {}

std::expected<CISync::Snapshot, CISyncError> CISync::snapshot(const ManagedRepository& repository,
                                                               std::string_view token) const {
  auto gitHubRepository = gitHub.repository(repository.ownerLogin, repository.name, token);
  if (!gitHubRepository) return std::unexpected(failureOf(std::move(gitHubRepository.error())));
  // When owner and name now lead to a repository with another id, the managed one was replaced,
  // and nothing further is read.
  if (gitHubRepository->id != repository.githubRepoId) return std::unexpected(SyncError::repositoryReplaced());

  Snapshot snapshot;
  snapshot.gitHub = std::move(*gitHubRepository);
  const GitHubRepository& read = snapshot.gitHub;

  auto branch = gitHub.branch(read.defaultBranch, read, token);
  if (!branch) return std::unexpected(failureOf(std::move(branch.error())));
  // Later reads go through this commit's sha or blob hashes, so they all see one state of the
  // branch even if it moves meanwhile.
  snapshot.head = std::move(branch->commit.sha);

  auto tree = gitHub.treeOfCommit(snapshot.head, read, token);
  if (!tree) return std::unexpected(failureOf(std::move(tree.error())));
  snapshot.isTruncated = tree->isTruncated;
  for (const auto& file : tree->files) {
    // Only real files under the listed folder are indexed by path; links are left out. readAtHead
    // relies on this map, so it must be filled before the config and lock are read.
    if (file.path.starts_with(listedFolder) && !file.isLink) snapshot.blobs.emplace(file.path, file.sha);
  }

  auto config = readAtHead(configPath, snapshot, token);
  if (!config) return std::unexpected(std::move(config.error()));
  snapshot.config = std::move(*config);
  auto lock = readAtHead(lockPath, snapshot, token);
  if (!lock) return std::unexpected(std::move(lock.error()));
  snapshot.lock = std::move(*lock);

  snapshot.printWidth = printWidth(tree->files, tree->isTruncated, read, token);

  // Runs and pull requests are optional. A failed read leaves them empty, and knowsPullRequest
  // stays false so that "none open" can be told apart from "not known".
  if (auto runs = gitHub.workflowRuns(read, runsPerRead, token)) snapshot.runs = std::move(*runs);

  if (auto pullRequest = gitHub.openPullRequests(branchName, read, token)) {
    snapshot.knowsPullRequest = true;
    snapshot.pullRequest = std::move(*pullRequest);
  }
  return snapshot;
}

std::optional<std::int64_t> CISync::printWidth(const std::vector<GitHubTree::File>& files, bool isTruncated,
                                               const GitHubRepository& repository, std::string_view token) const {
  // A truncated tree may lack root files, so no width can be trusted.
  if (isTruncated) return std::nullopt;
  RootFiles rootFiles;
  for (const auto& file : files) {
    if (file.isLink) continue;
    // Prettier would format .github/ by a configuration there, which the root cannot tell.
    if (file.path.starts_with(listedFolder) && CIPrintWidth::isPrettierConfigName(lastComponent(file.path))) {
      return std::nullopt;
    }
    // Root files are the paths with no slash.
    if (file.path.find('/') == std::string::npos) rootFiles.emplace(file.path, file.sha);
  }

  // The first source that exists decides: package.json's "prettier", then the first readable
  // configuration name, then any other configuration (a script, which is not read).
  std::optional<CIPrintWidth::Setting> prettier;
  if (rootFiles.contains("package.json")) {
    const auto text = readRootFile("package.json", rootFiles, repository, token);
    // A failed read gives no width rather than falling through to a lower source.
    if (!text) return std::nullopt;
    prettier = CIPrintWidth::readPackageJSON(*text);
  }
  if (!prettier) {
    for (const std::string_view name : CIPrintWidth::prettierFiles) {
      if (!rootFiles.contains(name)) continue;
      const auto text = readRootFile(name, rootFiles, repository, token);
      if (!text) return std::nullopt;
      prettier = CIPrintWidth::readPrettierConfig(*text);
      break;
    }
  }
  if (!prettier) {
    for (const auto& [name, sha] : rootFiles) {
      // No setting came from a readable source, yet some configuration exists, so the width is
      // unknown.
      if (CIPrintWidth::isPrettierConfigName(name)) return std::nullopt;
    }
  }
  // A setting that is not silent decides alone. A silent one, or none, is combined with
  // .editorconfig below.
  if (prettier && prettier->kind != CIPrintWidth::Setting::Case::silent) return CIPrintWidth::width(prettier, {});

  std::optional<std::int64_t> editorConfig;
  if (rootFiles.contains(".editorconfig")) {
    const auto text = readRootFile(".editorconfig", rootFiles, repository, token);
    if (!text) return std::nullopt;
    editorConfig = CIPrintWidth::readEditorConfig(*text);
  }
  return CIPrintWidth::width(prettier, editorConfig);
}

std::expected<std::optional<std::string>, CISyncError> CISync::readAtHead(std::string_view path,
                                                                           const Snapshot& snapshot,
                                                                           std::string_view token) const {
  // There are three outcomes: text, none when the file is absent, or an error. A listed blob is
  // read by its hash and sanitized as text.
  if (const auto listed = snapshot.blobs.find(std::string(path)); listed != snapshot.blobs.end()) {
    auto bytes = gitHub.readBlob(listed->second, snapshot.gitHub, token);
    if (!bytes) return std::unexpected(failureOf(std::move(bytes.error())));
    return blobText(*bytes);
  }
  // In a complete tree an unlisted path is absent, and no request is made.
  if (!snapshot.isTruncated) return std::nullopt;
  auto file = gitHub.readFile(path, snapshot.gitHub, snapshot.head, token);
  if (!file) return std::unexpected(failureOf(std::move(file.error())));
  if (!*file) return std::nullopt;
  // Only a truncated tree needs this lookup by path at the head commit.
  return std::move((*file)->text);
}

std::optional<std::string> CISync::readRootFile(std::string_view name, const RootFiles& rootFiles,
                                                const GitHubRepository& repository, std::string_view token) const {
  // Any failure here becomes none, which printWidth treats as an unknown width.
  const auto found = rootFiles.find(name);
  if (found == rootFiles.end()) return std::nullopt;
  auto bytes = gitHub.readBlob(found->second, repository, token);
  if (!bytes) return std::nullopt;
  return blobText(*bytes);
}

// A configuration missing at head counts as a change even when the new text is empty.
bool CISync::Review::changesConfig() const { return !snapshot.config || *snapshot.config != config; }

std::optional<CILock> CISync::Review::lockAfterWrite(const CIReplacing& replacing) const {
  if (!rendered) return std::nullopt;
  return previous.updated(plan, replacing, rendered->version);
}

// Changes come in order: the configuration, then plan entries, then the lock. There are none when
// rendering failed.
std::vector<GitHubFileChange> CISync::Review::fileChanges(const CIReplacing& replacing) const {
  if (!rendered) return {};
  std::vector<GitHubFileChange> changes;
  if (changesConfig()) changes.push_back({std::string(configPath), config, false});
  for (const auto& entry : plan) {
    if (entry.isWritten(replacing) && entry.after) {
      changes.push_back({entry.path, entry.after, false});
    } else if (entry.action == CIPlanAction::remove) {
      changes.push_back(GitHubFileChange::removal(entry.path));
    }
  }
  // The lock follows every written file; a change of the configuration alone rewrites it only
  // when its text would change.
  std::string lockText = lockAfterWrite(replacing)->text();
  const bool writesOthers =
      std::ranges::any_of(changes, [](const GitHubFileChange& change) { return change.path != configPath; });
  // For example, if only the configuration changes and the lock text would stay the same, the lock
  // is left out. Any other written or removed path always rewrites it.
  if (writesOthers || snapshot.lock != lockText) changes.push_back({std::string(lockPath), std::move(lockText), false});
  return changes;
}

bool CISync::Review::hasChanges(const CIReplacing& replacing) const { return !fileChanges(replacing).empty(); }

const std::string& CISync::templatesVersion() const { return templates.version; }

std::vector<std::string> CISync::problems(const CIRenderError& error) {
  // The fallback return covers a kind outside these cases.
  switch (error.kind) {
    case CIRenderError::Case::unreadableFile:
      return {std::string(configPath) + " is not a JSON object. Fix it in the repository, or with /qvt-ci-config."};
    case CIRenderError::Case::refused:
      return error.messages;
    case CIRenderError::Case::unreadable:
      return {std::string(configPath) + " cannot be rendered: " + error.reason};
  }
  return {};
}

std::expected<CISync::Review, CISyncError> CISync::review(const Snapshot& snapshot, std::optional<std::string> config,
                                                          std::string_view token) const {
  Review review;
  review.snapshot = snapshot;
  // An explicit configuration overrides the one at head. With neither, the text is empty.
  review.config = config ? std::move(*config) : snapshot.config.value_or(std::string());
  if (auto lock = CILock::parse(snapshot.lock ? std::optional<std::string_view>(*snapshot.lock) : std::nullopt)) {
    review.previous = std::move(*lock);
  } else {
    // `previous` keeps its default here, so the plan has no earlier lock to go by.
    review.lockProblem = std::string(lockPath) + " cannot be read, so every file that differs is asked about.";
  }
  auto rendered = CI::renderFromText(review.config, std::nullopt, templates);
  if (!rendered) {
    review.problems = problems(rendered.error());
    // A failed rendering returns a review, not an error. It carries its problems, and write
    // refuses it.
    return review;
  }
  review.rendered = std::move(*rendered);

  // One read per path at most, rendered paths first; a blob that already is the rendering is
  // not downloaded.
  std::map<std::string, std::string> current;
  std::set<std::string, std::less<>> looked;
  const auto lookAt = [&](const std::string& path,
                          const std::string* renderedText) -> std::expected<void, CISyncError> {
    // Each path is handled once, even if it is both rendered and locked.
    if (!looked.insert(path).second) return {};
    // When the listed blob's git hash equals the hash of the rendered text, the contents are
    // equal, so the rendered text stands in for a download.
    if (const auto listed = snapshot.blobs.find(path);
        renderedText != nullptr && listed != snapshot.blobs.end() && listed->second == gitBlobHash(*renderedText)) {
      current.emplace(path, *renderedText);
      return {};
    }
    auto text = readAtHead(path, snapshot, token);
    if (!text) return std::unexpected(std::move(text.error()));
    if (*text) current.emplace(path, std::move(**text));
    return {};
  };
  // Rendered paths go first so that the hash shortcut applies to them. Locked paths that are no
  // longer rendered are then always read.
  for (const auto& file : review.rendered->files) {
    if (auto looking = lookAt(file.path, &file.text); !looking) return std::unexpected(std::move(looking.error()));
  }
  for (const auto& file : review.previous.files) {
    if (auto looking = lookAt(file.path, nullptr); !looking) return std::unexpected(std::move(looking.error()));
  }
  review.plan = CI::planFiles(review.rendered->files, current, review.previous);
  return review;
}

RepositoryFileSync::Message CISync::message(const Review& review, const std::vector<GitHubFileChange>& changes) const {
  // Without a rendering, the version named is the templates' own.
  const std::string& version = review.rendered ? review.rendered->version : templates.version;
  RepositoryFileSync::Message message;
  message.title = review.changesConfig() ? "Change the CI configuration" : "Update CI to packages/ci " + version;
  message.body = "Written by Quorvalent from `.github/ci.json` and packages/ci " + version + " (decision 0049).\n\n";
  for (const auto& change : changes) {
    // Removals are the changes without text, and they are listed as "Remove".
    message.body += (change.text ? "- `" : "- Remove `") + change.path + "`\n";
  }
  message.body += "\nFiles changed outside Quorvalent are replaced only where chosen in the review.";
  return message;
}

std::expected<RepositoryFileSync::Outcome, CISyncError> CISync::write(const Review& review, const CIReplacing& chosen,
                                                                     std::string_view token) const {
  // A review that did not render is never written.
  if (!review.problems.empty() || !review.rendered) return std::unexpected(Refusal::doesNotRender(review.problems));
  // The write is refused when the lock records a version later than the rendering's.
  if (review.previous.version && compareVersions(*review.previous.version, review.rendered->version) > 0) {
    return std::unexpected(Refusal::newerVersion(*review.previous.version));
  }
  const auto changes = review.fileChanges(chosen);
  // With nothing to write, the branch is left untouched.
  if (changes.empty()) return RepositoryFileSync::unchanged{};

  const RepositoryFileSync sync(gitHub, std::string(branchName), false);
  const auto message = this->message(review, changes);
  const Snapshot& snapshot = review.snapshot;
  const auto commit = [&](const std::string& branch) -> GitHubResult<void> {
    // The commit is built on the snapshot's head, and the returned sha is discarded.
    auto sha = RepositoryFileSync::commitChanges(branch, gitHub, changes, snapshot.head, message, snapshot.gitHub, token);
    if (!sha) return std::unexpected(std::move(sha.error()));
    return {};
  };
  auto outcome = sync.recreateBranch(snapshot.head, snapshot.gitHub, message, token, commit);
  if (outcome) return std::move(*outcome);

  // An integration without the workflows permission is refused with a plain "forbidden" that
  // names no permission; only a change under .github/workflows/ can have caused it.
  const auto* error = std::get_if<GitHubError>(&outcome.error());
  // All four conditions must hold: forbidden, the phrase found regardless of case, no permission
  // named, and at least one change under the workflows folder.
  if (error != nullptr && error->kind == GitHubError::Case::forbidden &&
      text::lowercased(error->message).find("not accessible by integration") != std::string::npos &&
      !error->neededPermission() &&
      std::ranges::any_of(changes, [](const GitHubFileChange& change) { return change.path.starts_with(workflowsFolder); })) {
    return std::unexpected(GitHubError::missingWorkflowsPermission(error->message));
  }
  // Any other failure is passed on as it came.
  return std::unexpected(failureOf(std::move(outcome.error())));
}

}  // namespace qv

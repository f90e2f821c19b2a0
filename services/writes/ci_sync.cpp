#include "writes/ci_sync.hpp"

#include <utility>

#include "ci/print_width.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

CISyncError failureOf(GitHubFailure failure) {
  return std::visit([](auto&& error) -> CISyncError { return std::move(error); }, std::move(failure));
}

// Blob bytes as text: each ill-formed sequence becomes U+FFFD, nothing is refused.
std::string blobText(std::string_view bytes) {
  std::string text;
  text::appendSanitizedUtf8(text, bytes);
  return text;
}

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
  if (gitHubRepository->id != repository.githubRepoId) return std::unexpected(SyncError::repositoryReplaced());

  Snapshot snapshot;
  snapshot.gitHub = std::move(*gitHubRepository);
  const GitHubRepository& read = snapshot.gitHub;

  auto branch = gitHub.branch(read.defaultBranch, read, token);
  if (!branch) return std::unexpected(failureOf(std::move(branch.error())));
  snapshot.head = std::move(branch->commit.sha);

  auto tree = gitHub.treeOfCommit(snapshot.head, read, token);
  if (!tree) return std::unexpected(failureOf(std::move(tree.error())));
  snapshot.isTruncated = tree->isTruncated;
  for (const auto& file : tree->files) {
    if (file.path.starts_with(listedFolder) && !file.isLink) snapshot.blobs.emplace(file.path, file.sha);
  }

  // A listed file is read by its blob; one a truncated tree may have left out, through the
  // contents at `head`; one a complete tree does not list is not there.
  const auto readCIFile = [&](std::string_view path) -> std::expected<std::optional<std::string>, CISyncError> {
    if (const auto listed = snapshot.blobs.find(std::string(path)); listed != snapshot.blobs.end()) {
      auto bytes = gitHub.readBlob(listed->second, read, token);
      if (!bytes) return std::unexpected(failureOf(std::move(bytes.error())));
      return blobText(*bytes);
    }
    if (!snapshot.isTruncated) return std::nullopt;
    auto file = gitHub.readFile(path, read, snapshot.head, token);
    if (!file) return std::unexpected(failureOf(std::move(file.error())));
    if (!*file) return std::nullopt;
    return std::move((*file)->text);
  };
  auto config = readCIFile(configPath);
  if (!config) return std::unexpected(std::move(config.error()));
  snapshot.config = std::move(*config);
  auto lock = readCIFile(lockPath);
  if (!lock) return std::unexpected(std::move(lock.error()));
  snapshot.lock = std::move(*lock);

  snapshot.printWidth = printWidth(tree->files, tree->isTruncated, read, token);

  if (auto runs = gitHub.workflowRuns(read, runsPerRead, token)) snapshot.runs = std::move(*runs);

  if (auto pullRequest = gitHub.openPullRequests(branchName, read, token)) {
    snapshot.knowsPullRequest = true;
    snapshot.pullRequest = std::move(*pullRequest);
  }
  return snapshot;
}

std::optional<std::int64_t> CISync::printWidth(const std::vector<GitHubTree::File>& files, bool isTruncated,
                                               const GitHubRepository& repository, std::string_view token) const {
  if (isTruncated) return std::nullopt;
  RootFiles rootFiles;
  for (const auto& file : files) {
    if (file.isLink) continue;
    // Prettier would format .github/ by a configuration there, which the root cannot tell.
    if (file.path.starts_with(listedFolder) && CIPrintWidth::isPrettierConfigName(lastComponent(file.path))) {
      return std::nullopt;
    }
    if (file.path.find('/') == std::string::npos) rootFiles.emplace(file.path, file.sha);
  }

  // The first source that exists decides: package.json's "prettier", then the first readable
  // configuration name, then any other configuration (a script, which is not read).
  std::optional<CIPrintWidth::Setting> prettier;
  if (rootFiles.contains("package.json")) {
    const auto text = readRootFile("package.json", rootFiles, repository, token);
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
      if (CIPrintWidth::isPrettierConfigName(name)) return std::nullopt;
    }
  }
  if (prettier && prettier->kind != CIPrintWidth::Setting::Case::silent) return CIPrintWidth::width(prettier, {});

  std::optional<std::int64_t> editorConfig;
  if (rootFiles.contains(".editorconfig")) {
    const auto text = readRootFile(".editorconfig", rootFiles, repository, token);
    if (!text) return std::nullopt;
    editorConfig = CIPrintWidth::readEditorConfig(*text);
  }
  return CIPrintWidth::width(prettier, editorConfig);
}

std::optional<std::string> CISync::readRootFile(std::string_view name, const RootFiles& rootFiles,
                                                const GitHubRepository& repository, std::string_view token) const {
  const auto found = rootFiles.find(name);
  if (found == rootFiles.end()) return std::nullopt;
  auto bytes = gitHub.readBlob(found->second, repository, token);
  if (!bytes) return std::nullopt;
  return blobText(*bytes);
}

}  // namespace qv

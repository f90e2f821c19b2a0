#include "github/repository_file_sync.hpp"

namespace qv {

namespace {

bool isCase(const GitHubFailure& failure, GitHubError::Case kind) {
  const auto* error = std::get_if<GitHubError>(&failure);
  return error != nullptr && error->kind == kind;
}

}  // namespace

RepositoryFileSync::RepositoryFileSync(GitHubClient client, std::string pullRequestBranch, bool merges)
    : client(std::move(client)), pullRequestBranch(std::move(pullRequestBranch)), merges(merges) {}

GitHubResult<RepositoryFileSync::Outcome> RepositoryFileSync::writeChanges(
    const std::vector<GitHubFileChange>& changes, std::string_view parent, const GitHubRepository& repository,
    SyncStrategy strategy, const Message& message, std::string_view token, std::stop_token stop) const {
  if (changes.empty()) return unchanged{};
  const auto throughPullRequest = [&] {
    const Apply apply = [&](const std::string& branch) -> GitHubResult<void> {
      auto commit = commitChanges(branch, client, changes, parent, message, repository, token, stop);
      if (!commit) return std::unexpected(std::move(commit.error()));
      return {};
    };
    return recreateBranch(parent, repository, message, token, apply, stop);
  };
  if (strategy == SyncStrategy::pullRequest) return throughPullRequest();
  auto commit = client.commitFiles(changes, repository.defaultBranch, parent, message.title, repository, token, stop);
  if (commit) return committed{std::move(*commit)};
  if (strategy == SyncStrategy::auto_ && isCase(commit.error(), GitHubError::Case::protectedBranch)) {
    return throughPullRequest();
  }
  return std::unexpected(std::move(commit.error()));
}

GitHubResult<RepositoryFileSync::Outcome> RepositoryFileSync::writeFile(
    std::string_view text, std::string_view path, const GitHubRepository& repository, SyncStrategy strategy,
    const std::optional<GitHubFile>& existing, const Message& message, std::string_view token,
    std::stop_token stop) const {
  if (existing && existing->text == text) return unchanged{};
  const auto throughPullRequest = [&]() -> GitHubResult<Outcome> {
    auto head = client.branch(repository.defaultBranch, repository, token, stop);
    if (!head) return std::unexpected(std::move(head.error()));
    const Apply apply = [&](const std::string& branch) {
      return writeFileOnBranch(branch, client, text, path, repository, message.title, existing, token, stop);
    };
    return recreateBranch(head->commit.sha, repository, message, token, apply, stop);
  };
  if (strategy == SyncStrategy::pullRequest) return throughPullRequest();
  auto written =
      client.writeFile(text, path, repository, repository.defaultBranch, message.title, existing, token, stop);
  if (written) return committed{std::move(written->sha)};
  if (strategy == SyncStrategy::auto_ && isCase(written.error(), GitHubError::Case::protectedBranch)) {
    return throughPullRequest();
  }
  return std::unexpected(std::move(written.error()));
}

GitHubResult<RepositoryFileSync::Outcome> RepositoryFileSync::recreateBranch(std::string_view base,
                                                                             const GitHubRepository& repository,
                                                                             const Message& message,
                                                                             std::string_view token,
                                                                             const Apply& apply,
                                                                             std::stop_token stop) const {
  // GitHub answers 404 or 422 for a branch that does not exist: already gone.
  auto deleted = client.deleteBranch(pullRequestBranch, repository, token, stop);
  if (!deleted && !isCase(deleted.error(), GitHubError::Case::notFound) &&
      !isCase(deleted.error(), GitHubError::Case::invalid)) {
    return std::unexpected(std::move(deleted.error()));
  }
  if (auto created = client.createBranch(pullRequestBranch, base, repository, token, stop); !created) {
    return std::unexpected(std::move(created.error()));
  }
  if (auto applied = apply(pullRequestBranch); !applied) return std::unexpected(std::move(applied.error()));

  auto pullRequest = client.createPullRequest(message.title, message.body, pullRequestBranch,
                                              repository.defaultBranch, repository, token, stop);
  if (!pullRequest) return std::unexpected(std::move(pullRequest.error()));
  const pullRequestOpen open{pullRequest->number, pullRequest->htmlUrl};
  if (!merges) return open;

  auto squashed = client.mergePullRequest(*pullRequest, message.title, repository, token, stop);
  if (!squashed) {
    if (isCase(squashed.error(), GitHubError::Case::protectedBranch)) return open;
    return std::unexpected(std::move(squashed.error()));
  }
  // The changes are in; a branch left behind is deleted by the next pass.
  (void)client.deleteBranch(pullRequestBranch, repository, token, stop);
  return merged{std::move(*squashed), pullRequest->number};
}

GitHubResult<std::string> RepositoryFileSync::commitChanges(std::string_view branch, const GitHubClient& client,
                                                            const std::vector<GitHubFileChange>& changes,
                                                            std::string_view parent, const Message& message,
                                                            const GitHubRepository& repository,
                                                            std::string_view token, std::stop_token stop) {
  return client.commitFiles(changes, branch, parent, message.title, repository, token, std::move(stop));
}

GitHubResult<void> RepositoryFileSync::writeFileOnBranch(std::string_view branch, const GitHubClient& client,
                                                         std::string_view text, std::string_view path,
                                                         const GitHubRepository& repository, std::string_view title,
                                                         const std::optional<GitHubFile>& existing,
                                                         std::string_view token, std::stop_token stop) {
  auto written = client.writeFile(text, path, repository, branch, title, existing, token, std::move(stop));
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace qv

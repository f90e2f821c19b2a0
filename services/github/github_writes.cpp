// The writes of GitHubClient: single files, commits of several changes, branches and pull requests.

#include "github/github_client.hpp"
#include "text/base64.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace {

GitHubResult<void> done(GitHubResult<HTTPResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

GitHubResult<std::string> createdSHA(GitHubResult<HTTPResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto created = GitHubClient::decodeAnswer<GitHubWire::Created>(answer->body);
  if (!created) return std::unexpected(std::move(created.error()));
  return std::move(created->sha);
}

// A branch that moved on since the parent was read: GitHub calls it invalid, we call it a conflict.
GitHubFailure movedBranchAsConflict(GitHubFailure failure) {
  auto* error = std::get_if<GitHubError>(&failure);
  if (error != nullptr && error->kind == GitHubError::Case::invalid &&
      text::lowercased(error->message).find("fast forward") != std::string::npos) {
    return GitHubError::conflict(error->message);
  }
  return failure;
}

}  // namespace

GitHubResult<GitHubCommit> GitHubClient::writeFile(std::string_view text, std::string_view path,
                                                   const GitHubRepository& repository, std::string_view branch,
                                                   std::string_view message,
                                                   const std::optional<GitHubFile>& existing, std::string_view token,
                                                   std::stop_token stop) const {
  URLQuery body{{"message", std::string(message)},
                {"content", text::base64Encoded(text)},
                {"branch", std::string(branch)}};
  if (existing) body["sha"] = existing->sha;
  auto answer = sendJSON("PUT", repositoryPath(repository, "contents/" + std::string(path)), body, token,
                         std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decodeWriteAnswer(answer->body);
}

GitHubResult<std::string> GitHubClient::commitFiles(const std::vector<GitHubFileChange>& changes,
                                                    std::string_view branch, std::string_view parent,
                                                    std::string_view message, const GitHubRepository& repository,
                                                    std::string_view token, std::stop_token stop) const {
  auto answer = get(repositoryPath(repository, "git/commits/" + std::string(parent)), {}, token, stop);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto base = decodeAnswer<GitHubWire::CommitObject>(answer->body);
  if (!base) return std::unexpected(std::move(base.error()));

  GitHubWire::TreeRequest treeRequest{base->tree.sha, {}};
  for (const auto& change : changes) {
    treeRequest.tree.push_back({change.path, change.isExecutable ? "100755" : "100644", "blob", change.text});
  }
  auto tree = createdSHA(sendRecord("POST", repositoryPath(repository, "git/trees"), treeRequest, token, stop));
  if (!tree) return std::unexpected(std::move(tree.error()));

  const GitHubWire::CommitRequest commitRequest{std::string(message), *tree, {std::string(parent)}};
  auto commit = createdSHA(sendRecord("POST", repositoryPath(repository, "git/commits"), commitRequest, token, stop));
  if (!commit) return std::unexpected(std::move(commit.error()));

  auto moved = sendRecord("PATCH", repositoryPath(repository, "git/refs/heads/" + std::string(branch)),
                          GitHubWire::ReferenceUpdate{*commit, false}, token, std::move(stop));
  if (!moved) return std::unexpected(movedBranchAsConflict(std::move(moved.error())));
  return commit;
}

GitHubResult<void> GitHubClient::createBranch(std::string_view name, std::string_view sha,
                                              const GitHubRepository& repository, std::string_view token,
                                              std::stop_token stop) const {
  return done(sendJSON("POST", repositoryPath(repository, "git/refs"),
                       URLQuery{{"ref", "refs/heads/" + std::string(name)}, {"sha", std::string(sha)}}, token,
                       std::move(stop)));
}

GitHubResult<void> GitHubClient::deleteBranch(std::string_view name, const GitHubRepository& repository,
                                              std::string_view token, std::stop_token stop) const {
  return done(sendJSON("DELETE", repositoryPath(repository, "git/refs/heads/" + std::string(name)), std::nullopt,
                       token, std::move(stop)));
}

GitHubResult<GitHubPullRequest> GitHubClient::createPullRequest(std::string_view title, std::string_view body,
                                                                std::string_view head, std::string_view base,
                                                                const GitHubRepository& repository,
                                                                std::string_view token, std::stop_token stop) const {
  auto answer = sendJSON("POST", repositoryPath(repository, "pulls"),
                         URLQuery{{"title", std::string(title)},
                                  {"body", std::string(body)},
                                  {"head", std::string(head)},
                                  {"base", std::string(base)}},
                         token, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decodeAnswer<GitHubPullRequest>(answer->body);
}

GitHubResult<std::string> GitHubClient::mergePullRequest(const GitHubPullRequest& pullRequest, std::string_view title,
                                                         const GitHubRepository& repository, std::string_view token,
                                                         std::stop_token stop) const {
  auto answer = sendJSON("PUT", repositoryPath(repository, "pulls/" + std::to_string(pullRequest.number) + "/merge"),
                         URLQuery{{"commit_title", std::string(title)},
                                  {"sha", pullRequest.head.sha},
                                  {"merge_method", "squash"}},
                         token, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decodeMergeAnswer(answer->body);
}

}  // namespace qv

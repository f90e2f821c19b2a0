#pragma once
// The one client of GitHub's REST API and of its OAuth device flow. A small value that holds no
// token and no state: every REST operation takes the access token it acts with, and copies are
// interchangeable and may be used from any thread at once.
//
// Every operation is synchronous, takes an optional stop token that cancels its request
// (without one, the thread's request token of a read group does), and fails with a
// `GitHubFailure`: a transport failure unchanged, or a `GitHubError` (an answer outside 200 to
// 299 through `mapError`, an answer that does not decode as `unreadableResponse`).
// Nothing is retried, waited out or cached.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "catalog/languages.hpp"
#include "github/github_error.hpp"
#include "github/github_model.hpp"
#include "github/github_wire.hpp"
#include "http/http_transport.hpp"
#include "http/url_text.hpp"

namespace qv {

// A folder's entry names: its files, then everything else (folders, links, submodules), each
// sorted bytewise.
struct GitHubFolderListing {
  std::vector<std::string> files;
  std::vector<std::string> others;

  friend bool operator==(const GitHubFolderListing&, const GitHubFolderListing&) = default;
};

using GitHubFailure = std::variant<GitHubError, HTTPTransportError, URLError>;
template <class T>
using GitHubResult = std::expected<T, GitHubFailure>;

class GitHubClient {
 public:
  using Clock = std::function<GitHubTime()>;

  static constexpr std::string_view apiVersion = "2026-03-10";
  static constexpr std::string_view publicAPI = "https://api.github.com";
  static constexpr std::string_view publicWeb = "https://github.com";
  // Lists are read in pages of this many items, at most this many pages.
  static constexpr int pageSize = 100;
  static constexpr int lastPage = 100;
  // The most bytes of an answer that are read. The largest answer read is a blob of GitHub's
  // largest file (100 MB), about 140 MiB as Base64 in JSON; a recursive tree stays far below.
  // A longer answer fails as `unexpected` with `answerTooLargeMessage` and nothing of it is kept.
  static constexpr std::size_t answerLimit = 256 * 1024 * 1024;
  static constexpr std::string_view answerTooLargeMessage = "GitHub's answer is larger than 256 MiB.";

  std::shared_ptr<HTTPTransport> transport;
  std::string api;  // REST paths are appended to it
  std::string web;  // the device-flow paths are appended to it
  Clock now;        // safe to call from any thread

  explicit GitHubClient(std::shared_ptr<HTTPTransport> transport, std::string api = std::string(publicAPI),
                        std::string web = std::string(publicWeb), Clock now = std::chrono::system_clock::now);

  // A REST read. `path` is relative to `api`; its "/" separate segments and everything else is
  // percent-encoded, so callers insert names, paths and shas as they are.
  GitHubResult<HTTPResponse> get(std::string_view path, const URLQuery& query, std::string_view token,
                                 std::stop_token stop = {}) const;
  // A REST request whose optional body is a JSON object of string members; without a body no
  // Content-Type is sent.
  GitHubResult<HTTPResponse> sendJSON(std::string_view method, std::string_view path,
                                      const std::optional<URLQuery>& body, std::string_view token,
                                      std::stop_token stop = {}) const;
  // A REST request whose body is one of the git write records.
  GitHubResult<HTTPResponse> sendRecord(std::string_view method, std::string_view path,
                                        const GitHubWire::TreeRequest& record, std::string_view token,
                                        std::stop_token stop = {}) const;
  GitHubResult<HTTPResponse> sendRecord(std::string_view method, std::string_view path,
                                        const GitHubWire::CommitRequest& record, std::string_view token,
                                        std::stop_token stop = {}) const;
  GitHubResult<HTTPResponse> sendRecord(std::string_view method, std::string_view path,
                                        const GitHubWire::ReferenceUpdate& record, std::string_view token,
                                        std::stop_token stop = {}) const;
  // A device-flow form POSTed to `web`: fields sorted by name, no token and no API version.
  GitHubResult<HTTPResponse> postForm(std::string_view path, const URLQuery& fields, std::stop_token stop = {}) const;
  // That form's request, unsent.
  HTTPRequest formRequest(std::string_view path, const URLQuery& fields, std::stop_token stop = {}) const;
  // Sends a built request, receiving at most `answerLimit` bytes of its answer; an answer
  // outside 200 to 299 fails with `mapError`'s error.
  GitHubResult<HTTPResponse> perform(HTTPRequest request) const;

  // Reading. Operations on one repository use its `fullName`; paths, names, refs and shas are
  // inserted as they are. Only `readFile` and `listFolder` turn `notFound` into an absent result.
  GitHubResult<GitHubUser> currentUser(std::string_view token, std::stop_token stop = {}) const;
  GitHubResult<std::vector<GitHubInstallation>> installations(std::string_view token, std::stop_token stop = {}) const;
  GitHubResult<std::vector<GitHubRepository>> installationRepositories(std::int64_t installation,
                                                                       std::string_view token,
                                                                       std::stop_token stop = {}) const;
  GitHubResult<GitHubRepository> repository(std::string_view owner, std::string_view name, std::string_view token,
                                            std::stop_token stop = {}) const;
  // Bytes per language name.
  GitHubResult<Languages::ByteCounts> languages(const GitHubRepository& repository, std::string_view token,
                                                std::stop_token stop = {}) const;
  GitHubResult<GitHubBranch> branch(std::string_view name, const GitHubRepository& repository,
                                    std::string_view token, std::stop_token stop = {}) const;
  // A UTF-8 text file at `ref`, under the path as given; none when GitHub has no such file.
  // Anything else at the path (a folder, link or submodule, another encoding, bytes that are not
  // UTF-8) is `unreadableResponse`.
  GitHubResult<std::optional<GitHubFile>> readFile(std::string_view path, const GitHubRepository& repository,
                                                   std::string_view ref, std::string_view token,
                                                   std::stop_token stop = {}) const;
  // None when GitHub has no such folder or the path is not a folder.
  GitHubResult<std::optional<GitHubFolderListing>> listFolder(std::string_view path,
                                                              const GitHubRepository& repository,
                                                              std::string_view ref, std::string_view token,
                                                              std::stop_token stop = {}) const;
  // The commit's whole tree in one recursive read: blobs only, in GitHub's order.
  GitHubResult<GitHubTree> treeOfCommit(std::string_view sha, const GitHubRepository& repository,
                                        std::string_view token, std::stop_token stop = {}) const;
  // The blob's bytes, not read as text.
  GitHubResult<std::string> readBlob(std::string_view sha, const GitHubRepository& repository,
                                     std::string_view token, std::stop_token stop = {}) const;
  // One page of at most `count` runs, pull-request runs left out.
  GitHubResult<std::vector<GitHubWorkflowRun>> workflowRuns(const GitHubRepository& repository, int count,
                                                            std::string_view token, std::stop_token stop = {}) const;
  GitHubResult<GitHubPullRequest> pullRequest(std::int64_t number, const GitHubRepository& repository,
                                              std::string_view token, std::stop_token stop = {}) const;
  // The first open pull request from `branch` in the owner's account into the default branch.
  GitHubResult<std::optional<GitHubPullRequest>> openPullRequests(std::string_view branch,
                                                                  const GitHubRepository& repository,
                                                                  std::string_view token,
                                                                  std::stop_token stop = {}) const;

  // The device flow and token refresh, as forms to `web` with the App's client id.
  GitHubResult<GitHubDeviceCode> requestDeviceCode(std::string_view clientID, std::stop_token stop = {}) const;
  // `interval` is the one the caller polls with now; "slow_down" without GitHub's own interval
  // lengthens it by 5 seconds.
  GitHubResult<GitHubDeviceFlowStatus> pollDeviceFlow(std::string_view clientID, const GitHubDeviceCode& code,
                                                      std::int64_t interval, std::stop_token stop = {}) const;
  // "bad_refresh_token" is `unauthorized`: the account must be connected again. The request
  // finishes at the transport's closing, within its grace: the refresh token is single-use.
  GitHubResult<GitHubTokens> refreshTokens(std::string_view clientID, std::string_view refreshToken,
                                           std::stop_token stop = {}) const;
  // The token set of an answer, its lifetimes counted from one reading of `now`; without an
  // access token, or with a lifetime the clock cannot hold, `unreadableResponse`.
  GitHubResult<GitHubTokens> makeTokens(const GitHubWire::TokenAnswer& answer) const;

  // Writing. Nothing is retried and nothing done before a failure is undone.
  // One file through the contents API; with `existing` its blob sha goes along, so GitHub
  // refuses (409, `conflict`) when the file changed since it was read.
  GitHubResult<GitHubCommit> writeFile(std::string_view text, std::string_view path,
                                       const GitHubRepository& repository, std::string_view branch,
                                       std::string_view message, const std::optional<GitHubFile>& existing,
                                       std::string_view token, std::stop_token stop = {}) const;
  // The changes as one commit on `branch` over `parent`, in their order (a change without text
  // removes its path), and the branch moved to it without force; gives the new commit's sha.
  // A branch that moved on since `parent` is `conflict`.
  GitHubResult<std::string> commitFiles(const std::vector<GitHubFileChange>& changes, std::string_view branch,
                                        std::string_view parent, std::string_view message,
                                        const GitHubRepository& repository, std::string_view token,
                                        std::stop_token stop = {}) const;
  GitHubResult<void> createBranch(std::string_view name, std::string_view sha, const GitHubRepository& repository,
                                  std::string_view token, std::stop_token stop = {}) const;
  GitHubResult<void> deleteBranch(std::string_view name, const GitHubRepository& repository, std::string_view token,
                                  std::stop_token stop = {}) const;
  GitHubResult<GitHubPullRequest> createPullRequest(std::string_view title, std::string_view body,
                                                    std::string_view head, std::string_view base,
                                                    const GitHubRepository& repository, std::string_view token,
                                                    std::stop_token stop = {}) const;
  // Squash-merges at the pull request's head sha as read; gives the merge commit's sha.
  GitHubResult<std::string> mergePullRequest(const GitHubPullRequest& pullRequest, std::string_view title,
                                             const GitHubRepository& repository, std::string_view token,
                                             std::stop_token stop = {}) const;

  // The commit sha and the written file's blob sha of a contents write's answer.
  static GitHubResult<GitHubCommit> decodeWriteAnswer(std::string_view bytes);
  // The merge commit's sha.
  static GitHubResult<std::string> decodeMergeAnswer(std::string_view bytes);
  // A recursive tree answer as a tree: its blobs in GitHub's order, mode "120000" a link, a
  // missing size 0.
  static GitHubResult<GitHubTree> decodeTree(std::string_view bytes);

  // The error of a failed answer. Checks, in order: a workflows permission or scope named in a
  // 4xx message; 401; 403 (rate limit, then the accepted permissions header); 404; 405; 409 and
  // 422 (protection phrases first); 429; anything else is `unexpected`.
  GitHubError mapError(int status, std::string_view body, const HTTPResponse& response) const;
  // "retry-after" seconds from now, else "x-ratelimit-reset" seconds since 1970; none when
  // neither reads as a number or the moment lies beyond what the clock holds.
  std::optional<GitHubTime> retryTime(const HTTPResponse& response) const;

  // The answer body decoded as `T`, or `unreadableResponse`.
  template <class T>
  static GitHubResult<T> decodeAnswer(std::string_view bytes) {
    auto parsed = JSONValue::parse(bytes);
    if (!parsed) return std::unexpected(GitHubError::unreadableResponse());
    auto decoded = readGitHubJSON(*parsed, std::type_identity<T>{});
    if (!decoded) return std::unexpected(GitHubError::unreadableResponse());
    return std::move(*decoded);
  }

  // A list read page by page ("page" from 1, "per_page" 100), the items of every page in order,
  // until a page holds fewer than 100 items or page 100 was read. A failure at any page fails
  // the whole list.
  template <class Page, class Item>
  GitHubResult<std::vector<Item>> pagedList(std::string_view path, std::vector<Item> Page::*items,
                                            std::string_view token, std::stop_token stop = {}) const {
    std::vector<Item> list;
    for (int page = 1; page <= lastPage; ++page) {
      auto answer = get(path, {{"page", std::to_string(page)}, {"per_page", std::to_string(pageSize)}}, token, stop);
      if (!answer) return std::unexpected(std::move(answer.error()));
      auto decoded = decodeAnswer<Page>(answer->body);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      std::vector<Item>& pageItems = (*decoded).*items;
      const bool full = pageItems.size() >= static_cast<std::size_t>(pageSize);
      list.insert(list.end(), std::make_move_iterator(pageItems.begin()), std::make_move_iterator(pageItems.end()));
      if (!full) break;
    }
    return list;
  }

 private:
  // "repos/", the repository's full name, "/" and the rest.
  static std::string repositoryPath(const GitHubRepository& repository, std::string_view rest);
  HTTPRequest restRequest(std::string_view method, std::string_view path, const URLQuery& query,
                          std::string_view token, std::stop_token stop) const;
  GitHubResult<HTTPResponse> sendBody(std::string_view method, std::string_view path, const JSONValue& body,
                                      std::string_view token, std::stop_token stop) const;
};

}  // namespace qv

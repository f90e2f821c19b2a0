// The reads of GitHubClient: users, installations, repositories, branches, files, folders, trees,
// blobs, workflow runs and pull requests.

#include <algorithm>

#include "github/github_client.hpp"
#include "json/json_record.hpp"
#include "text/base64.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

// A request that failed passes its failure on unchanged; otherwise the body is decoded as `T`, and
// a body that does not decode becomes the failure that `decodeAnswer` reports.
template <class T>
GitHubResult<T> decoded(GitHubResult<HTTPResponse> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return GitHubClient::decodeAnswer<T>(answer->body);
}

// True only for a `GitHubError` of kind `notFound`. Any other alternative of the failure variant
// is never treated as "not found", so those failures reach the caller.
bool isNotFound(const GitHubFailure& failure) {
  const auto* error = std::get_if<GitHubError>(&failure);
  return error != nullptr && error->kind == GitHubError::Case::notFound;
}

GitHubError unreadable() { return GitHubError::unreadableResponse(); }

}  // namespace

// Joins the path as given, with no escaping. For example, fullName "team/app" and rest "languages"
// give "repos/team/app/languages".
std::string GitHubClient::repositoryPath(const GitHubRepository& repository, std::string_view rest) {
  return "repos/" + repository.fullName + "/" + std::string(rest);
}

GitHubResult<GitHubUser> GitHubClient::currentUser(std::string_view token, std::stop_token stop) const {
  return decoded<GitHubUser>(get("user", {}, token, std::move(stop)));
}

// Passes `pagedList` the path and the page field that holds the items; each page is decoded as an
// `InstallationPage`.
GitHubResult<std::vector<GitHubInstallation>> GitHubClient::installations(std::string_view token,
                                                                          std::stop_token stop) const {
  return pagedList("user/installations", &GitHubWire::InstallationPage::installations, token, std::move(stop));
}

// The installation id is written in decimal inside the path.
GitHubResult<std::vector<GitHubRepository>> GitHubClient::installationRepositories(std::int64_t installation,
                                                                                   std::string_view token,
                                                                                   std::stop_token stop) const {
  return pagedList("user/installations/" + std::to_string(installation) + "/repositories",
                   &GitHubWire::RepositoryPage::repositories, token, std::move(stop));
}

// Looks up by owner and name, so it needs no `GitHubRepository` value; the two texts enter the
// path as given.
GitHubResult<GitHubRepository> GitHubClient::repository(std::string_view owner, std::string_view name,
                                                        std::string_view token, std::stop_token stop) const {
  return decoded<GitHubRepository>(
      get("repos/" + std::string(owner) + "/" + std::string(name), {}, token, std::move(stop)));
}

// The answer is an object keyed by language, so it is parsed here and not through a model type. An
// empty object gives empty counts. Each value must be a number that `exactInteger` accepts; a
// single bad member, such as {"C": "x"}, fails the whole answer. If a key comes twice, the later
// value wins.
GitHubResult<Languages::ByteCounts> GitHubClient::languages(const GitHubRepository& repository,
                                                            std::string_view token, std::stop_token stop) const {
  auto answer = get(repositoryPath(repository, "languages"), {}, token, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto parsed = JSONValue::parse(answer->body);
  const JSONObject* object = parsed ? parsed->ifObject() : nullptr;
  if (object == nullptr) return std::unexpected(unreadable());
  Languages::ByteCounts counts;
  for (const auto& member : object->members) {
    const JSONNumber* number = member.value.ifNumber();
    const auto bytes = number ? JSONRecordReader::exactInteger(*number) : std::nullopt;
    if (!bytes) return std::unexpected(unreadable());
    counts[member.key] = *bytes;
  }
  return counts;
}

GitHubResult<GitHubBranch> GitHubClient::branch(std::string_view name, const GitHubRepository& repository,
                                                std::string_view token, std::stop_token stop) const {
  return decoded<GitHubBranch>(get(repositoryPath(repository, "branches/" + std::string(name)), {}, token,
                                   std::move(stop)));
}

GitHubResult<std::optional<GitHubFile>> GitHubClient::readFile(std::string_view path,
                                                               const GitHubRepository& repository,
                                                               std::string_view ref, std::string_view token,
                                                               std::stop_token stop) const {
  auto answer = get(repositoryPath(repository, "contents/" + std::string(path)), {{"ref", std::string(ref)}}, token,
                    std::move(stop));
  // A missing path is a success holding no file. Any other failure, or a found answer, goes on to
  // decoding.
  if (!answer && isNotFound(answer.error())) return std::nullopt;
  auto content = decoded<GitHubWire::FileContent>(std::move(answer));
  if (!content) return std::unexpected(std::move(content.error()));
  // A folder's list answer fails to decode above. An entry whose type is not "file", or whose
  // encoding is absent or not "base64", is refused as unreadable.
  if (content->type != "file" || content->encoding != "base64") return std::unexpected(unreadable());
  auto text = text::base64Decoded(content->content);
  // The bytes must be valid UTF-8, so a binary file is reported as unreadable and never returned
  // as text. The path in the result is the one requested; the sha comes from the answer.
  if (!text || !text::isValidUtf8(*text)) return std::unexpected(unreadable());
  return GitHubFile{std::string(path), std::move(*text), std::move(content->sha)};
}

GitHubResult<std::optional<GitHubFolderListing>> GitHubClient::listFolder(std::string_view path,
                                                                          const GitHubRepository& repository,
                                                                          std::string_view ref,
                                                                          std::string_view token,
                                                                          std::stop_token stop) const {
  auto answer = get(repositoryPath(repository, "contents/" + std::string(path)), {{"ref", std::string(ref)}}, token,
                    std::move(stop));
  // A missing folder is a success holding no listing. Every other failure passes on after this.
  if (!answer && isNotFound(answer.error())) return std::nullopt;
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto parsed = JSONValue::parse(answer->body);
  auto entries = parsed ? readGitHubList<GitHubWire::FolderEntry>(*parsed) : std::nullopt;
  // Unlike most reads, a body that is not a list of entries yields no listing rather than an
  // error. A path that names a file therefore looks the same as a missing folder.
  if (!entries) return std::nullopt;  // a file's answer, or anything else that is not a listing
  GitHubFolderListing listing;
  // Only entries of type "file" go to `files`; every other type goes to `others`. Both lists are
  // then sorted by plain string order.
  for (auto& entry : *entries) (entry.type == "file" ? listing.files : listing.others).push_back(std::move(entry.name));
  std::ranges::sort(listing.files);
  std::ranges::sort(listing.others);
  return listing;
}

GitHubResult<GitHubTree> GitHubClient::treeOfCommit(std::string_view sha, const GitHubRepository& repository,
                                                    std::string_view token, std::stop_token stop) const {
  // The commit is fetched first to learn its tree's sha. The stop token is copied, not moved,
  // because the tree request below needs it too.
  auto commit = decoded<GitHubWire::CommitObject>(
      get(repositoryPath(repository, "git/commits/" + std::string(sha)), {}, token, stop));
  if (!commit) return std::unexpected(std::move(commit.error()));
  // "recursive" asks for the whole tree in one answer; GitHub may cut it short, which `truncated`
  // reports.
  auto answer =
      get(repositoryPath(repository, "git/trees/" + commit->tree.sha), {{"recursive", "1"}}, token, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return decodeTree(answer->body);
}

GitHubResult<GitHubTree> GitHubClient::decodeTree(std::string_view bytes) {
  auto answer = decodeAnswer<GitHubWire::TreeAnswer>(bytes);
  if (!answer) return std::unexpected(std::move(answer.error()));
  GitHubTree tree;
  tree.isTruncated = answer->truncated;
  for (auto& entry : answer->tree) {
    // Only blobs are kept. Entries of type "tree" and "commit" never appear in `files`.
    if (entry.type != "blob") continue;
    // A missing size becomes 0, and mode "120000" marks a link. For example, {path "a/b", mode
    // "100644", type "blob"} with no size gives size 0 and isLink false.
    tree.files.push_back({std::move(entry.path), std::move(entry.sha), entry.size.value_or(0), entry.mode == "120000"});
  }
  return tree;
}

GitHubResult<std::string> GitHubClient::readBlob(std::string_view sha, const GitHubRepository& repository,
                                                 std::string_view token, std::stop_token stop) const {
  auto blob = decoded<GitHubWire::BlobAnswer>(
      get(repositoryPath(repository, "git/blobs/" + std::string(sha)), {}, token, std::move(stop)));
  if (!blob) return std::unexpected(std::move(blob.error()));
  // The encoding must be exactly "base64". Unlike `readFile`, the decoded bytes are returned
  // without a UTF-8 check, so binary content comes through.
  if (blob->encoding != "base64") return std::unexpected(unreadable());
  auto bytes = text::base64Decoded(blob->content);
  if (!bytes) return std::unexpected(unreadable());
  return std::move(*bytes);
}

GitHubResult<std::vector<GitHubWorkflowRun>> GitHubClient::workflowRuns(const GitHubRepository& repository,
                                                                        int count, std::string_view token,
                                                                        std::stop_token stop) const {
  // Only one page is requested, with `count` as its size, and runs started by pull requests are
  // left out.
  auto page = decoded<GitHubWire::WorkflowRunPage>(
      get(repositoryPath(repository, "actions/runs"),
          {{"per_page", std::to_string(count)}, {"exclude_pull_requests", "true"}}, token, std::move(stop)));
  if (!page) return std::unexpected(std::move(page.error()));
  return std::move(page->workflowRuns);
}

GitHubResult<GitHubPullRequest> GitHubClient::pullRequest(std::int64_t number, const GitHubRepository& repository,
                                                          std::string_view token, std::stop_token stop) const {
  return decoded<GitHubPullRequest>(
      get(repositoryPath(repository, "pulls/" + std::to_string(number)), {}, token, std::move(stop)));
}

GitHubResult<std::optional<GitHubPullRequest>> GitHubClient::openPullRequests(std::string_view branch,
                                                                              const GitHubRepository& repository,
                                                                              std::string_view token,
                                                                              std::stop_token stop) const {
  // Asks for open pull requests from "login:branch" into the default branch. For example, login
  // "team" and branch "sync" give head "team:sync". The page size of 1 means at most the first
  // match is returned.
  auto answer = get(repositoryPath(repository, "pulls"),
                    {{"state", "open"},
                     {"head", repository.owner.login + ":" + std::string(branch)},
                     {"base", repository.defaultBranch},
                     {"per_page", "1"}},
                    token, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto parsed = JSONValue::parse(answer->body);
  auto list = parsed ? readGitHubList<GitHubPullRequest>(*parsed) : std::nullopt;
  // Unlike `listFolder`, a body that is not a list of pull requests is an error. An empty list is
  // a success holding no pull request.
  if (!list) return std::unexpected(unreadable());
  if (list->empty()) return std::nullopt;
  return std::move(list->front());
}

}  // namespace qv

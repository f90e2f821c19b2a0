/*
 * Serves acme/web to a FakeGitHub by answering every request under `/repos/acme/web`, reading and
 * writing three maps guarded by one mutex. Trees map an id to the files they hold, commits map an
 * id to a tree, and branches map a name to a commit. Every write makes a new tree and commit and
 * moves a branch, and earlier ones are never removed, so reads by commit id keep working. `answer`
 * is where the requests land, while the test reads `files`, `writes` and `reads` and moves main
 * with `commit`.
 */
#pragma once
// acme/web (GitHub id 7, private, default branch main) on the loopback GitHub, served from the
// files of each commit and keeping what a write commits: files put one by one, trees, commits
// and branch moves of a commit of several files, the branch of a pull request and the pull
// request itself (number 7). A merge is refused as GitHub refuses one on a protected branch,
// unless the test lets it, so an opened pull request waits.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/github_fake.hpp"
#include "text/base64.hpp"

namespace qv::testing {

class ServedRepository {
 public:
  using Files = std::map<std::string, std::string>;

  // The first tree and commit are t1 and c1, and `serial_` starts at 1. The first write that makes
  // both therefore gets tree t2 and commit c3, because the two share one counter.
  explicit ServedRepository(Files files = {}) {
    trees_["t1"] = std::move(files);
    commits_["c1"] = "t1";
    branches_["main"] = "c1";
    // The lambda captures `this`, so the fake's answers are tied to this object's address.
    gitHub.setFallback([this](const LoggedRequest& request) { return answer(request); });
  }

  FakeGitHub gitHub;
  // What GitHub says of the repository and of the connected account's rights.
  bool archived = false;
  bool push = true;
  // `mergeAllowed` decides whether a pull request merge is refused with 405 or applied.
  bool mergeAllowed = false;
  // GitHub's bytes per language, as JSON.
  std::string languages = "{}";
  // The address GitHub gives for the pull request's page; the fake's own unless set.
  std::optional<std::string> pullRequestAddress;

  std::string prefix() const { return "/repos/acme/web"; }
  // Without a set address, the page address is built on the fake server's own URL with number 7.
  std::string pullRequestURL() const { return pullRequestAddress.value_or(gitHub.url() + "/acme/web/pull/7"); }

  // The files on a branch now.
  Files files(const std::string& branch = "main") const {
    // An unknown branch throws std::out_of_range through `at`.
    std::lock_guard lock(mutex_);
    return trees_.at(commits_.at(branches_.at(branch)));
  }
  // A commit on main holding `files` in place of what main held.
  void commit(Files files) {
    std::lock_guard lock(mutex_);
    // The new tree replaces main's files entirely rather than merging with them.
    branches_["main"] = newCommit(std::move(files));
  }
  // Requests other than reads, in order: "PUT /repos/acme/web/contents/.claude/settings.json".
  std::vector<std::string> writes() const {
    std::vector<std::string> lines;
    for (const auto& request : writeRequests()) lines.push_back(request.line());
    return lines;
  }
  std::vector<LoggedRequest> writeRequests() const {
    // Every method other than GET counts as a write, so tree, commit and ref requests all appear
    // in order.
    std::vector<LoggedRequest> requests;
    for (auto& request : gitHub.log()) {
      if (request.method != "GET") requests.push_back(request);
    }
    return requests;
  }
  // How often the text of `path` was read, through the contents or as a blob.
  std::size_t reads(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // A path that was never read counts 0.
    return reads_.contains(path) ? reads_.at(path) : 0;
  }

 private:
  // Equal texts get equal ids in every tree, because the id is "b" followed by the hex of
  // std::hash of the text.
  static std::string blobSha(const std::string& text) { return fmt::format("b{:x}", std::hash<std::string>{}(text)); }

  std::string newTree(Files files) {
    const std::string tree = "t" + std::to_string(++serial_);
    trees_[tree] = std::move(files);
    return tree;
  }
  std::string newCommit(const std::string& tree) {
    const std::string commit = "c" + std::to_string(++serial_);
    commits_[commit] = tree;
    return commit;
  }
  std::string newCommit(Files files) { return newCommit(newTree(std::move(files))); }
  // A branch's, or a commit's, files.
  const Files* filesAt(const std::string& ref) const {
    // A branch name is looked up before a commit id, so `ref` accepts either.
    if (const auto branch = branches_.find(ref); branch != branches_.end()) return &trees_.at(commits_.at(branch->second));
    if (const auto commit = commits_.find(ref); commit != commits_.end()) return &trees_.at(commit->second);
    return nullptr;
  }

  FakeAnswer repositoryAnswer() const {
    // The doubled braces are fmt's escapes for literal braces in the JSON.
    return {200, fmt::format(R"({{"id": 7, "name": "web", "full_name": "acme/web", "owner": {{"login": "acme"}},
                               "private": true, "default_branch": "main", "archived": {},
                               "permissions": {{"admin": false, "push": {}, "pull": true}}}})",
                             archived, push)};
  }
  FakeAnswer pullRequestAnswer(int status, const std::string& head) const {
    return {status, fmt::format(R"({{"number": 7, "html_url": "{}", "state": "open", "merged": false,
                               "head": {{"sha": "{}", "ref": "quorvalent/claude-settings"}}}})",
                                pullRequestURL(), head)};
  }

  FakeAnswer answer(const LoggedRequest& request) {
    std::lock_guard lock(mutex_);
    const FakeAnswer notFound{404, R"({"message": "Not Found"})"};
    // Anything outside the repository's prefix answers 404.
    if (!request.path.starts_with(prefix())) return notFound;
    const std::string rest = request.path.substr(prefix().size());
    const auto json = [&] { return request.json(); };
    const auto field = [&](const JSONValue& value, std::string_view name) -> std::string {
      const JSONValue* member = value.ifObject()->getValue(name);
      return member != nullptr && member->ifString() != nullptr ? member->ifString()->str() : std::string();
    };

    if (request.method == "GET") {
      if (rest.empty()) return repositoryAnswer();
      if (rest == "/languages") return {200, languages};
      if (rest.starts_with("/branches/")) {
        // 10 is the length of "/branches/", so what follows is the branch name.
        const auto branch = branches_.find(rest.substr(10));
        if (branch == branches_.end()) return notFound;
        return {200, fmt::format(R"({{"name": "{}", "commit": {{"sha": "{}"}}, "protected": false}})", branch->first,
                                 branch->second)};
      }
      if (rest.starts_with("/git/commits/")) {
        // 13 is the length of "/git/commits/".
        const auto commit = commits_.find(rest.substr(13));
        if (commit == commits_.end()) return notFound;
        return {200, fmt::format(R"({{"sha": "{}", "tree": {{"sha": "{}"}}}})", commit->first, commit->second)};
      }
      if (rest.starts_with("/git/trees/")) {
        // 11 is the length of "/git/trees/". Each entry lists a file with its text's blob id and
        // byte size.
        const auto tree = trees_.find(rest.substr(11));
        if (tree == trees_.end()) return notFound;
        std::string entries;
        for (const auto& [path, text] : tree->second) {
          if (!entries.empty()) entries += ",";
          entries += fmt::format(R"({{"path": "{}", "mode": "100644", "type": "blob", "sha": "{}", "size": {}}})",
                                 path, blobSha(text), text.size());
        }
        return {200, fmt::format(R"({{"sha": "{}", "tree": [{}], "truncated": false}})", tree->first, entries)};
      }
      if (rest.starts_with("/git/blobs/")) {
        const std::string sha = rest.substr(11);
        // Trees are searched in the map's string order, so "t10" comes before "t2". The read is
        // counted under the first path found whose text has this id.
        for (const auto& [name, files] : trees_) {
          for (const auto& [path, text] : files) {
            if (blobSha(text) != sha) continue;
            ++reads_[path];
            return {200, fmt::format(R"({{"sha": "{}", "encoding": "base64", "content": "{}"}})", sha,
                                     text::base64Encoded(text))};
          }
        }
        return notFound;
      }
      if (rest.starts_with("/contents/")) {
        const std::string path = rest.substr(10);
        // The `ref` query may name a branch or a commit, and main is used when it is empty.
        const Files* files = filesAt(request.queryValue("ref").empty() ? "main" : request.queryValue("ref"));
        if (files == nullptr || !files->contains(path)) return notFound;
        ++reads_[path];
        const std::string& text = files->at(path);
        return {200, fmt::format(R"({{"type": "file", "encoding": "base64", "sha": "{}", "content": "{}"}})",
                                 blobSha(text), text::base64Encoded(text))};
      }
      // The pull request exists only after a POST to /pulls. Its head stays the commit the branch
      // held at that moment.
      if (rest == "/pulls/7" && pullRequestHead_) return pullRequestAnswer(200, *pullRequestHead_);
      return notFound;
    }

    if (request.method == "PUT" && rest.starts_with("/contents/")) {
      const JSONValue body = json();
      // A missing `branch` field means main, and a branch not known answers 404.
      const std::string branch = field(body, "branch").empty() ? "main" : field(body, "branch");
      if (!branches_.contains(branch)) return notFound;
      Files files = *filesAt(branch);
      // Content that fails to decode from base64 is written as empty text.
      const std::string text = text::base64Decoded(field(body, "content")).value_or("");
      files[rest.substr(10)] = text;
      const std::string commit = newCommit(std::move(files));
      branches_[branch] = commit;
      return {200, fmt::format(R"({{"content": {{"sha": "{}"}}, "commit": {{"sha": "{}"}}}})", blobSha(text), commit)};
    }
    if (request.method == "POST" && rest == "/git/trees") {
      const JSONValue body = json();
      const auto base = trees_.find(field(body, "base_tree"));
      // `base_tree` must be an existing tree id here, or the answer is 422.
      if (base == trees_.end()) return {422, R"({"message": "base tree not found"})"};
      Files files = base->second;
      for (const JSONValue& entry : *body.ifObject()->getValue("tree")->ifArray()) {
        const JSONValue* content = entry.ifObject()->getValue("content");
        // An entry without string content removes its path, and one with content sets it, both on
        // a copy of the base tree.
        if (content == nullptr || content->ifString() == nullptr) {
          files.erase(field(entry, "path"));
        } else {
          files[field(entry, "path")] = *content->ifString();
        }
      }
      return {201, fmt::format(R"({{"sha": "{}"}})", newTree(std::move(files)))};
    }
    if (request.method == "POST" && rest == "/git/commits") {
      // The commit is made on whatever `tree` the body names.
      return {201, fmt::format(R"({{"sha": "{}"}})", newCommit(field(json(), "tree")))};
    }
    if ((request.method == "PATCH" && rest.starts_with("/git/refs/heads/")) ||
        (request.method == "POST" && rest == "/git/refs")) {
      const JSONValue body = json();
      // PATCH takes the branch from the path (16 is the length of "/git/refs/heads/"). POST takes
      // it from `ref` minus "refs/heads/", and both set the branch to the body's `sha`.
      const std::string branch =
          request.method == "PATCH" ? rest.substr(16) : field(body, "ref").substr(std::string("refs/heads/").size());
      branches_[branch] = field(body, "sha");
      return {request.method == "PATCH" ? 200 : 201, "{}"};
    }
    if (request.method == "DELETE" && rest.starts_with("/git/refs/heads/")) {
      // Deleting a branch that does not exist answers 422.
      if (branches_.erase(rest.substr(16)) == 0) return {422, R"({"message": "Reference does not exist"})"};
      return {204, ""};
    }
    if (request.method == "POST" && rest == "/pulls") {
      // The head is looked up as a branch name, and its current commit becomes the pull request's
      // head.
      pullRequestHead_ = branches_.at(field(json(), "head"));
      return pullRequestAnswer(201, *pullRequestHead_);
    }
    if (request.method == "PUT" && rest == "/pulls/7/merge") {
      if (!mergeAllowed) return {405, R"({"message": "At least 1 approving review is required"})"};
      // A merge puts a new commit on main holding the files of quorvalent/claude-settings, not the
      // branch's own commit.
      branches_["main"] = newCommit(*filesAt("quorvalent/claude-settings"));
      return {200, fmt::format(R"({{"sha": "{}", "merged": true}})", branches_["main"])};
    }
    return notFound;
  }

  mutable std::mutex mutex_;
  std::map<std::string, Files> trees_;
  std::map<std::string, std::string> commits_;  // to their trees
  std::map<std::string, std::string> branches_;  // to their commits
  std::optional<std::string> pullRequestHead_;
  std::map<std::string, std::size_t> reads_;
  // One counter numbers trees and commits alike.
  int serial_ = 1;
};

}  // namespace qv::testing

/*
 * Routes every request the fake sends to its fallback through answer, which reads and changes two
 * maps under one mutex: repositories by full name and installations by token. Listings and
 * per-installation repository lists are served from the token's entry; "/repos/<owner>/<name>"
 * paths get the record, languages, a fixed branch-to-commit-to-tree chain, pull requests, tree
 * commits that change the stored files, and the contents interface for reads and PUT writes. Tests
 * add repositories and installations first, then check results through file, or through lines,
 * writes and count over the fake's log.
 */
#pragma once
// GitHub on 127.0.0.1 as the project views meet it: repositories with their record, default
// branch "main" at an empty tree, languages no plugin is suggested for, files read and written through the contents
// interface, pull requests by number; and, per access token, the installations of the GitHub
// App with the repositories each reaches. Every request is logged with the token it carried.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json_value.hpp"
#include "support/github_fake.hpp"
#include "text/base64.hpp"

namespace qv::testing {

struct ServedRepository {
  std::int64_t id = 0;
  std::string owner = "acme";
  std::string name;
  bool isPrivate = false;
  bool archived = false;
  std::optional<bool> push = true;  // none: GitHub gives no permissions
  std::map<std::string, std::string> files;
  std::map<std::int64_t, std::string> openPullRequests;  // number: head branch

  std::string fullName() const { return owner + "/" + name; }
  // For id 101 and name "one" the record begins {"id":101,"name":"one","full_name":"acme/one"; the
  // permissions object is added only when push is set.
  std::string json() const {
    std::string record = R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","full_name":")" + fullName() +
                         R"(","owner":{"login":")" + owner + R"("},"private":)" + (isPrivate ? "true" : "false") +
                         R"(,"default_branch":"main","archived":)" + (archived ? "true" : "false");
    if (push) record += R"(,"permissions":{"admin":false,"push":)" + std::string(*push ? "true" : "false") + R"(,"pull":true})";
    return record + "}";
  }
};

class ServedGitHub {
 public:
  FakeGitHub fake;

  ServedGitHub() {
    // The lambda captures `this`, so a ServedGitHub must not be moved or copied once built.
    fake.setFallback([this](const LoggedRequest& request) { return answer(request); });
  }

  void add(ServedRepository repository) {
    std::lock_guard lock(mutex_);
    // Keyed by full name, so adding a repository with the same owner and name replaces the earlier
    // one.
    repositories_[repository.fullName()] = std::move(repository);
  }
  // The installations a token reaches, each with the full names of its repositories.
  void install(const std::string& token, std::vector<std::vector<std::string>> installations) {
    std::lock_guard lock(mutex_);
    // Replaces any installations stored before for the same token.
    installations_[token] = std::move(installations);
  }
  // Listing installations with this token fails from now on, or works again.
  void failListing(const std::string& token, bool fails) {
    std::lock_guard lock(mutex_);
    // Set insert and erase, so repeated calls with the same flag change nothing more.
    fails ? (void)failingListings_.insert(token) : (void)failingListings_.erase(token);
  }
  std::optional<std::string> file(const std::string& fullName, const std::string& path) {
    std::lock_guard lock(mutex_);
    // at throws std::out_of_range for a repository never added; a missing path gives nullopt
    // instead.
    const auto& files = repositories_.at(fullName).files;
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  // "METHOD /path token" of every request, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // The token part is empty for a request that has no Authorization header.
    for (const auto& request : fake.log()) out.push_back(request.line() + " " + token(request));
    return out;
  }
  // The requests that change something.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& request : fake.log()) {
      // Any method other than GET counts, so POST, PUT and PATCH all appear.
      if (request.method != "GET") out.push_back(request.line());
    }
    return out;
  }
  std::size_t count(const std::string& line) const {
    std::size_t n = 0;
    // Matches the whole "METHOD /path" line exactly, e.g. "GET /repos/acme/one"; each match adds
    // 1.
    for (const auto& request : fake.log()) n += request.line() == line;
    return n;
  }
  GitHubClient client() const { return fake.client(); }

  static std::string token(const LoggedRequest& request) {
    for (const auto& [name, value] : request.headers) {
      // Drops the first seven characters whatever they are; a value shorter than "Bearer " makes
      // substr throw.
      if (name == "Authorization") return value.substr(std::string_view("Bearer ").size());
    }
    return {};
  }

 private:
  FakeAnswer answer(const LoggedRequest& request) {
    const FakeAnswer notFound{404, R"({"message":"Not Found"})"};
    // The lock is held for the whole routing, including the writes to stored files below.
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    if (path == "/user/installations") {
      // Only the listing fails for such a token; its per-installation repository lists still
      // answer.
      if (failingListings_.contains(token(request))) return {500, R"({"message":"Server Error"})"};
      return installationsAnswer(token(request));
    }
    if (path.starts_with("/user/installations/")) return installationAnswer(request);
    if (!path.starts_with("/repos/")) return notFound;
    // "/repos/<owner>/<name><rest>"
    const std::size_t ownerEnd = path.find('/', 7);
    if (ownerEnd == std::string::npos) return notFound;
    const std::size_t nameEnd = path.find('/', ownerEnd + 1);
    const std::string fullName = path.substr(7, nameEnd == std::string::npos ? std::string::npos : nameEnd - 7);
    const std::string rest = nameEnd == std::string::npos ? "" : path.substr(nameEnd);
    const auto found = repositories_.find(fullName);
    if (found == repositories_.end()) return notFound;
    ServedRepository& repository = found->second;
    // The bare repository path answers with its record.
    if (rest.empty()) return {200, repository.json()};
    // No language a catalog plugin is suggested for: a write changes only what the layers say.
    if (rest == "/languages") return {200, R"({"Makefile": 800, "Shell": 200})"};
    // Branch main points at commit c1, whose tree t1 is served as empty for any tree sha.
    if (rest == "/branches/main") return {200, R"({"name":"main","commit":{"sha":"c1"},"protected":false})"};
    if (rest == "/git/commits/c1") return {200, R"({"sha":"c1","tree":{"sha":"t1"}})"};
    if (rest.starts_with("/git/trees/")) return {200, R"({"sha":"t1","tree":[],"truncated":false})"};
    if (rest.starts_with("/pulls/")) {
      // stoll reads the digits after "/pulls/", so "/pulls/3/files" also resolves to number 3;
      // text with no leading digits throws.
      const std::int64_t number = std::stoll(rest.substr(7));
      const auto pull = repository.openPullRequests.find(number);
      if (pull == repository.openPullRequests.end()) return notFound;
      return {200, R"({"number":)" + std::to_string(number) + R"(,"html_url":"https://github.com/)" + fullName +
                       "/pull/" + std::to_string(number) + R"(","state":"open","merged":false,"head":{"sha":"p1","ref":")" +
                       pull->second + R"("}})"};
    }
    // A commit of several files: the tree's entries are the files written (no content: removed).
    if (rest == "/git/trees" && request.method == "POST") {
      const JSONValue body = request.json();
      // Assumes a body with a "tree" array of objects that each have a string "path"; a missing or
      // non-string content removes the file.
      for (const JSONValue& entry : *body.ifObject()->getValue("tree")->ifArray()) {
        const JSONObject& fields = *entry.ifObject();
        const std::string file = *fields.getValue("path")->ifString();
        const JSONValue* content = fields.getValue("content");
        if (content != nullptr && content->ifString() != nullptr) {
          repository.files[file] = *content->ifString();
        } else {
          repository.files.erase(file);
        }
      }
      return {201, R"({"sha":"t2"})"};
    }
    // The new commit and the ref update answer with fixed shas, whatever was sent.
    if (rest == "/git/commits" && request.method == "POST") return {201, R"({"sha":"c2"})"};
    if (rest == "/git/refs/heads/main" && request.method == "PATCH") {
      return {200, R"({"ref":"refs/heads/main","object":{"sha":"c2"}})"};
    }
    const std::string contents = "/contents/";
    if (rest.starts_with(contents)) {
      const std::string file = rest.substr(contents.size());
      if (request.method == "PUT") {
        const JSONValue body = request.json();
        // The content is base64-decoded; text that fails to decode is stored as an empty string.
        repository.files[file] = text::base64Decoded(*body.ifObject()->getValue("content")->ifString()).value_or("");
        return {200, R"({"content": {"sha": "b2"}, "commit": {"sha": "c3"}})"};
      }
      // Any method other than PUT reads the file, base64-encoded; a missing file falls through to
      // the 404.
      const auto text = repository.files.find(file);
      if (text != repository.files.end()) {
        return {200, R"({"type": "file", "encoding": "base64", "sha": "b2", "content": ")" +
                         text::base64Encoded(text->second) + R"("})"};
      }
    }
    return notFound;
  }

  FakeAnswer installationsAnswer(const std::string& token) const {
    const auto found = installations_.find(token);
    std::string items;
    if (found != installations_.end()) {
      for (std::size_t index = 0; index < found->second.size(); ++index) {
        if (!items.empty()) items += ",";
        // Ids follow installationID; every installation is given the same account and selection.
        items += R"({"id":)" + std::to_string(installationID(token, index)) +
                 R"(,"account":{"id":9,"login":"acme"},"repository_selection":"all"})";
      }
    }
    // An unknown token gets an empty list with total_count 0, not an error.
    return {200, R"({"total_count":)" + std::to_string(found == installations_.end() ? 0 : found->second.size()) +
                     R"(,"installations":[)" + items + "]}"};
  }

  FakeAnswer installationAnswer(const LoggedRequest& request) const {
    const std::string tokenText = token(request);
    const auto found = installations_.find(tokenText);
    if (found == installations_.end()) return {404, R"({"message":"Not Found"})"};
    for (std::size_t index = 0; index < found->second.size(); ++index) {
      // Finds the installation whose id appears in "/user/installations/<id>/repositories"; any
      // other suffix gives 404.
      if (request.path != "/user/installations/" + std::to_string(installationID(tokenText, index)) + "/repositories") {
        continue;
      }
      std::string items;
      for (const std::string& name : found->second[index]) {
        if (!items.empty()) items += ",";
        // at throws if an installation names a repository that was never added.
        items += repositories_.at(name).json();
      }
      return {200, R"({"total_count":)" + std::to_string(found->second[index].size()) + R"(,"repositories":[)" + items +
                       "]}"};
    }
    return {404, R"({"message":"Not Found"})"};
  }

  // Installation ids differ between tokens: the token's place among them, then the index.
  std::int64_t installationID(const std::string& token, std::size_t index) const {
    // place is the number of tokens that sort before this one in the map. For tokens "ghu_a" and
    // "ghu_lee", index 0 of "ghu_lee" gives 1000 * 2 + 0 = 2000; installing a token that sorts
    // earlier shifts the later ids.
    std::int64_t place = 0;
    for (const auto& [each, _] : installations_) {
      if (each == token) break;
      ++place;
    }
    return 1000 * (place + 1) + static_cast<std::int64_t>(index);
  }

  // Guards the three maps; installationsAnswer and installationAnswer do not lock and rely on
  // answer holding it.
  mutable std::mutex mutex_;
  std::map<std::string, ServedRepository> repositories_;
  std::map<std::string, std::vector<std::vector<std::string>>> installations_;
  std::set<std::string> failingListings_;
};

}  // namespace qv::testing

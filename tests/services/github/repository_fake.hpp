#pragma once
// One repository, "acme/shop" (GitHub id 42) unless named otherwise, on a loopback GitHub: the head "c1" of its default
// branch "main", that commit's recursive tree in the order given, and its blobs by sha. A blob's
// sha is "s" and the place of its text among the distinct texts, so the order of the files
// given is the order of their shas ("s01", "s02", …). Requests are served on the server's own threads, blob
// reads counted while they are in flight; a test can answer chosen blobs with another status
// and hold blob reads until it lets them go.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "github/github_client.hpp"
#include "services/loopback_server.hpp"
#include "text/base64.hpp"

namespace qv::testing {

class FakeRepository {
 public:
  struct File {
    std::string path;
    std::string text;  // a link's text is its target
    bool isLink = false;
  };
  explicit FakeRepository(std::vector<File> files, bool truncated = false, std::string name = "shop")
      : name_(std::move(name)), prefix_("/repos/acme/" + name_) {
    for (auto& file : files) {
      const std::size_t place = shas_.size() + 1;
      auto [sha, isNew] = shas_.try_emplace(file.text, (place < 10 ? "s0" : "s") + std::to_string(place));
      if (isNew) blobs_[sha->second] = file.text;
      tree_.push_back({std::move(file), sha->second});
    }
    truncated_ = truncated;
    server_.server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      answer(request.path, response);
    });
  }
  ~FakeRepository() { release(); }

  std::string url() const { return server_.url(); }
  GitHubClient client() const { return GitHubClient(std::make_shared<CurlTransport>(), url(), url() + "/web"); }

  std::string shaOf(const std::string& text) const { return shas_.at(text); }
  // The repository id GitHub gives from now on.
  void setID(std::int64_t id) {
    std::lock_guard lock(mutex_);
    id_ = id;
  }
  // This blob is answered with `status` from now on.
  void failBlob(const std::string& sha, int status) {
    std::lock_guard lock(mutex_);
    failures_[sha] = status;
  }
  // Blob reads of these shas wait until `release`, or until `until` holds for the number of blob
  // reads in flight, or until `holdLimit` has passed; a wait that runs out counts in `heldTooLong`.
  void hold(std::vector<std::string> shas, std::function<bool(int inFlight)> until = nullptr) {
    std::lock_guard lock(mutex_);
    held_ = std::move(shas);
    holdUntil_ = std::move(until);
    released_ = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Waits until `count` blob reads have begun (or the hold limit passed).
  bool waitForBlobReads(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, holdLimit, [&] { return blobStarts() >= count; });
  }

  // "GET /repos/acme/shop/…" of every request, in the order they came.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // "start <sha>" and "end <sha>" of every blob read, in order.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int mostInFlight() const {
    std::lock_guard lock(mutex_);
    return mostInFlight_;
  }
  int heldTooLong() const {
    std::lock_guard lock(mutex_);
    return heldTooLong_;
  }

  static constexpr std::chrono::seconds holdLimit{10};

 private:
  struct Entry {
    File file;
    std::string sha;
  };

  std::size_t blobStarts() const {
    return static_cast<std::size_t>(std::ranges::count_if(events_, [](const auto& e) { return e.starts_with("start"); }));
  }

  void answer(const std::string& path, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    lines_.push_back("GET " + path);
    const std::string rest = path.starts_with(prefix_) ? path.substr(prefix_.size()) : "?";
    const auto json = [&](int status, std::string body) {
      response.status = status;
      response.set_content(std::move(body), "application/json");
    };
    if (rest.empty()) {
      return json(200, R"({"id":)" + std::to_string(id_) + R"(,"name":")" + name_ + R"(","full_name":"acme/)" +
                           name_ + R"(","owner":{"login":"acme"},"private":false,)"
                                   R"("default_branch":"main","archived":false})");
    }
    if (rest == "/branches/main") return json(200, R"({"name":"main","commit":{"sha":"c1"},"protected":false})");
    if (rest == "/git/commits/c1") return json(200, R"({"sha":"c1","tree":{"sha":"t1"}})");
    if (rest == "/git/trees/t1") return json(200, treeAnswer());
    const std::string blobs = "/git/blobs/";
    if (!rest.starts_with(blobs)) return json(404, R"({"message":"Not Found"})");

    const std::string sha = rest.substr(blobs.size());
    events_.push_back("start " + sha);
    mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
    if (holdUntil_ && holdUntil_(inFlight_)) released_ = true;
    changed_.notify_all();
    if (std::ranges::find(held_, sha) != held_.end()) {
      const bool let = changed_.wait_for(lock, holdLimit, [&] { return released_; });
      if (!let) ++heldTooLong_;
    }
    --inFlight_;
    events_.push_back("end " + sha);
    if (const auto failure = failures_.find(sha); failure != failures_.end()) {
      return json(failure->second, R"({"message":"Server Error"})");
    }
    const auto blob = blobs_.find(sha);
    if (blob == blobs_.end()) return json(404, R"({"message":"Not Found"})");
    json(200, R"({"sha":")" + sha + R"(","encoding":"base64","content":")" + text::base64Encoded(blob->second) + R"("})");
  }

  std::string treeAnswer() const {
    std::string entries;
    for (const auto& [file, sha] : tree_) {
      if (!entries.empty()) entries += ",";
      entries += R"({"path":")" + file.path + R"(","mode":")" + (file.isLink ? "120000" : "100644") +
                 R"(","type":"blob","sha":")" + sha + R"(","size":)" + std::to_string(file.text.size()) + "}";
    }
    return R"({"sha":"t1","tree":[)" + entries + R"(],"truncated":)" + (truncated_ ? "true" : "false") + "}";
  }

  std::string name_;
  std::string prefix_;
  std::map<std::string, std::string> shas_;   // by text
  std::map<std::string, std::string> blobs_;  // by sha
  std::vector<Entry> tree_;
  bool truncated_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t id_ = 42;
  std::map<std::string, int> failures_;
  std::vector<std::string> held_;
  std::function<bool(int)> holdUntil_;
  bool released_ = false;
  int inFlight_ = 0;
  int mostInFlight_ = 0;
  int heldTooLong_ = 0;
  std::vector<std::string> lines_;
  std::vector<std::string> events_;
  // Last, so that the server stops before anything it answers from goes.
  LoopbackServer server_;
};

}  // namespace qv::testing

#pragma once
// A loopback server that holds every GET until the test lets the answers go (or 10 seconds
// pass), then answers 200 with "[]": for seeing a request in flight end when it is cancelled.
// `cancelledRead` makes a call as a read of a read group and cancels it while held.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/read_group.hpp"

#include "services/loopback_server.hpp"

namespace qv::testing {

class HoldingServer {
 public:
  HoldingServer() {
    loopback_.server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      response.set_content("[]", "application/json");
    });
  }
  ~HoldingServer() { release(); }

  std::string url(const std::string& path = "") const { return loopback_.url(path); }
  // Waits until a request is being held.
  void waitForRequest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return arrived_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  LoopbackServer loopback_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

// What `call` gave when its read was cancelled while the server held its request.
template <class Call>
auto cancelledRead(HoldingServer& server, Call call) {
  std::optional<decltype(call())> seen;
  {
    ReadGroup<std::string> group;
    group.start([&](std::stop_token) -> std::expected<int, std::string> {
      seen = call();
      return 0;
    });
    server.waitForRequest();
    group.finish();
  }
  server.release();
  return seen;
}

}  // namespace qv::testing

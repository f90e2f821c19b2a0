#pragma once
// An answer a loopback server sends one byte at a time, with a pause before each, and a note of
// how the first such answer ended: cut short by the client going, or sent whole. Its handler
// holds the object, so it must outlive the server that uses it.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace qv::testing {

class TrickledAnswer {
 public:
  TrickledAnswer(std::string body, std::chrono::milliseconds pause) : body_(std::move(body)), pause_(pause) {}
  TrickledAnswer(const TrickledAnswer&) = delete;
  TrickledAnswer& operator=(const TrickledAnswer&) = delete;

  // The handler to give the server.
  auto handler() {
    return [this](const httplib::Request&, httplib::Response& response) {
      ++begun_;
      response.set_content_provider(body_.size(), "application/json",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(pause_);
                                      if (!sink.write(body_.data() + offset, 1)) {
                                        ended(true);
                                        return false;
                                      }
                                      if (offset + 1 == body_.size()) ended(false);
                                      return true;
                                    });
    };
  }

  // How many of these answers were begun.
  int begun() const { return begun_; }

  // Whether the first answer was cut short, once its sending has ended (none when it has not
  // ended within a minute).
  std::optional<bool> firstCutShort() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return cutShort_.has_value(); })) {
      return std::nullopt;
    }
    return cutShort_;
  }

 private:
  void ended(bool cutShort) {
    std::lock_guard lock(mutex_);
    if (!cutShort_) cutShort_ = cutShort;
    changed_.notify_all();
  }

  const std::string body_;
  const std::chrono::milliseconds pause_;
  std::atomic<int> begun_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bool> cutShort_;
};

}  // namespace qv::testing

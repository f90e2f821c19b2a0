#pragma once
// A stream of changes delivered to a handler, as a subscription.
//
// Why a handler and not a blocking queue: the consumers are Qt models living on the
// user-interface thread. A handler that posts each value to the model's thread (a queued
// invocation) is all such a model needs, while a blocking queue would park a pool thread for the
// whole life of the stream and need its own wake-up to stop. Values reach one stream one at a
// time and in the order they were fed; the handler runs on the feeding thread, so it should hand
// the value on and return quickly, and must not wait for another thread that is feeding or
// stopping this same stream.
//
// The stream ends when its `ChangeStream` is stopped or destroyed: the stop hook runs once, and
// after `stop()` returns the handler is never called again (a call already running on another
// thread is waited for; a handler may stop its own stream).

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qv {

template <class T>
class ChangeStream;

// The feeding end, kept by the implementation that produces the changes.
template <class T>
class ChangeFeed {
 public:
  explicit ChangeFeed(std::function<void(const T&)> handler) : handler_(std::move(handler)) {}

  // Hands one value to the handler unless the stream has ended.
  void yield(const T& value) {
    std::lock_guard lock(mutex_);
    if (open_ && handler_) handler_(value);
  }
  bool isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  friend class ChangeStream<T>;
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

  mutable std::recursive_mutex mutex_;  // recursive: a handler may stop its own stream
  std::function<void(const T&)> handler_;
  bool open_ = true;
};

// The consuming end: a move-only subscription.
template <class T>
class ChangeStream {
 public:
  ChangeStream() = default;
  ChangeStream(std::shared_ptr<ChangeFeed<T>> feed, std::function<void()> onStop)
      : feed_(std::move(feed)), onStop_(std::move(onStop)) {}
  ChangeStream(ChangeStream&& other) noexcept
      : feed_(std::exchange(other.feed_, nullptr)), onStop_(std::exchange(other.onStop_, nullptr)) {}
  ChangeStream& operator=(ChangeStream&& other) noexcept {
    if (this != &other) {
      stop();
      feed_ = std::exchange(other.feed_, nullptr);
      onStop_ = std::exchange(other.onStop_, nullptr);
    }
    return *this;
  }
  ChangeStream(const ChangeStream&) = delete;
  ChangeStream& operator=(const ChangeStream&) = delete;
  ~ChangeStream() { stop(); }

  // Ends the stream; calling it again does nothing.
  void stop() {
    if (!feed_) return;
    feed_->close();
    feed_.reset();
    if (auto hook = std::exchange(onStop_, nullptr)) hook();
  }
  bool isOpen() const { return feed_ && feed_->isOpen(); }

 private:
  std::shared_ptr<ChangeFeed<T>> feed_;
  std::function<void()> onStop_;
};

}  // namespace qv

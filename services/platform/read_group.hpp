#pragma once
// Reads that run at the same time, each on its own thread with a stop token, and end cleanly:
// `finish` walks them from the last started to the first, cancels and waits for every read still
// running, and lets the finished ones go. It runs on success, on failure and from the
// destructor, so a failure is handed on only once no read of the group runs any more. What a
// cancelled read gives, error or value, is dropped. Each read's token is also its thread's
// request token, so a cancellation ends a backend or GitHub request the read has in flight.

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "http/request_stop.hpp"

namespace qv {

template <class E>
class ReadGroup {
  struct Slot {
    std::atomic<bool> done = false;
    std::jthread thread;
    virtual ~Slot() = default;
    virtual void drop() = 0;
  };
  template <class T>
  struct TypedSlot final : Slot {
    std::optional<std::expected<T, E>> result;
    void drop() override { result.reset(); }
  };

 public:
  // Names one started read and the type it gives.
  template <class T>
  struct Read {
    std::size_t index = 0;
  };

  ReadGroup() = default;
  ReadGroup(const ReadGroup&) = delete;
  ReadGroup& operator=(const ReadGroup&) = delete;
  ~ReadGroup() { finish(); }

  template <class F, class R = std::invoke_result_t<F&, std::stop_token>>
  Read<typename R::value_type> start(F read) {
    using T = typename R::value_type;
    auto slot = std::make_unique<TypedSlot<T>>();
    TypedSlot<T>* raw = slot.get();
    slots_.push_back(std::move(slot));
    raw->thread = std::jthread([raw, read = std::move(read)](std::stop_token stop) mutable {
      const RequestStop::Scope requests(stop);
      raw->result.emplace(read(stop));
      raw->done = true;
    });
    return {slots_.size() - 1};
  }

  // Waits for the read and gives its result. Not for a read that `finish` already let go.
  template <class T>
  std::expected<T, E> await(Read<T> read) {
    auto& slot = static_cast<TypedSlot<T>&>(*slots_.at(read.index));
    if (slot.thread.joinable()) slot.thread.join();
    return std::move(*slot.result);
  }

  // Cancels and joins the reads still running, the last started first; joins the finished ones.
  void finish() {
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) {
      auto& current = **slot;
      if (!current.thread.joinable()) continue;
      const bool cancelled = !current.done;
      if (cancelled) current.thread.request_stop();
      current.thread.join();
      if (cancelled) current.drop();
    }
  }

 private:
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace qv

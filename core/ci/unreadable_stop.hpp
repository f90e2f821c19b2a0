#pragma once
// Inside the CI area, a reading that cannot be done unwinds the whole validation or rendering at
// once; the public operations catch it and return it as `JS::Unreadable`. Nothing is thrown out
// of the area.

#include <expected>
#include <type_traits>
#include <utility>

#include "ci/js_value.hpp"

namespace qv::CI::detail {

struct UnreadableStop {
  JS::Unreadable error;
};

// The value of a reading, or a stop with its reason.
template <class T>
T take(JS::Result<T> result) {
  if (!result) throw UnreadableStop{std::move(result.error())};
  return std::move(*result);
}

inline void take(JS::Result<void> result) {
  if (!result) throw UnreadableStop{std::move(result.error())};
}

[[noreturn]] inline void stop(std::string reason) { throw UnreadableStop{JS::Unreadable{std::move(reason)}}; }

// Runs a walk that may stop, turning a stop into the failure of the result.
template <class F>
auto guarded(F&& walk) -> JS::Result<std::invoke_result_t<F>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      walk();
      return {};
    } else {
      return walk();
    }
  } catch (UnreadableStop& stopped) {
    return std::unexpected(std::move(stopped.error));
  }
}

}  // namespace qv::CI::detail

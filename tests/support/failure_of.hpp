#pragma once
// The error of a result a test expects to fail, or none when it succeeded. Reading `error()` of
// a result that holds a value is undefined and can bring down the whole test program, so a change
// that makes a failing call succeed would take every later test's result with it; compared
// through this, it fails the one check.

#include <expected>
#include <optional>

namespace qv::test {

template <class T, class E>
std::optional<E> failureOf(const std::expected<T, E>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace qv::test

#pragma once
// Enumerations stored as fixed texts: one table of (case, text) pairs read both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace qv {

template <typename Kind, std::size_t N>
using RawNames = std::array<std::pair<Kind, std::string_view>, N>;

template <typename Kind, std::size_t N>
std::string_view rawName(const RawNames<Kind, N>& table, Kind kind) {
  for (const auto& [candidate, raw] : table) {
    if (candidate == kind) return raw;
  }
  return table.front().second;
}

// None for any text the table does not hold.
template <typename Kind, std::size_t N>
std::optional<Kind> fromRawName(const RawNames<Kind, N>& table, std::string_view text) {
  for (const auto& [kind, raw] : table) {
    if (raw == text) return kind;
  }
  return std::nullopt;
}

}  // namespace qv

/*
 * Sums a repository's per-language byte counts in 128-bit arithmetic and turns them into shares of
 * that sum, sorted largest first. `shares` uses the map overload of `totalBytes` as its
 * denominator.
 */
#include "catalog/languages.hpp"

#include <algorithm>

namespace qv::Languages {

double totalBytes(std::span<const std::int64_t> counts) {
  // A wider sum: counts near the 64-bit limit must not overflow.
  __extension__ typedef __int128 Wide;
  // `__int128` holds any sum of int64 counts here; for example, two counts of INT64_MAX give
  // 2^64−2 without overflow. Negative counts are summed as they are.
  Wide total = 0;
  for (const std::int64_t count : counts) total += count;
  return static_cast<double>(total);
}

double totalBytes(const ByteCounts& bytesByLanguage) {
  std::vector<std::int64_t> counts;
  counts.reserve(bytesByLanguage.size());
  for (const auto& [language, bytes] : bytesByLanguage) counts.push_back(bytes);
  return totalBytes(counts);
}

std::vector<std::pair<std::string, double>> shares(const ByteCounts& bytesByLanguage) {
  const double total = totalBytes(bytesByLanguage);
  // A zero or negative total gives no shares and avoids dividing by zero.
  if (total <= 0) return {};

  std::vector<std::pair<std::string, std::int64_t>> counts(bytesByLanguage.begin(), bytesByLanguage.end());
  // Ties are broken by name: {"C": 10, "Go": 30, "Rust": 10} gives Go 0.6, then C 0.2, then Rust
  // 0.2.
  std::ranges::stable_sort(counts, [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::pair<std::string, double>> result;
  result.reserve(counts.size());
  for (auto& [language, bytes] : counts) {
    result.emplace_back(std::move(language), static_cast<double>(bytes) / total);
  }
  return result;
}

}  // namespace qv::Languages

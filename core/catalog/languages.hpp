#pragma once
// A repository's languages as shares of its bytes, largest first.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qv::Languages {

// Byte counts per language name, as a repository's languages arrive.
using ByteCounts = std::map<std::string, std::int64_t>;

// The sum of the counts, exact however large, as a double.
double totalBytes(std::span<const std::int64_t> counts);
double totalBytes(const ByteCounts& bytesByLanguage);

// One pair per language with its count over the total, by count (largest first), then by
// name; empty when the total is not positive. Shares are not rounded.
std::vector<std::pair<std::string, double>> shares(const ByteCounts& bytesByLanguage);

}  // namespace qv::Languages

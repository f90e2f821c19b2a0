#include "kit/language_summary.hpp"

#include <algorithm>
#include <cmath>

namespace qv {

int percentage(double share) { return std::max(1, static_cast<int>(std::round(share * 100))); }

std::optional<std::string> languageSummaryText(const std::optional<Languages::ByteCounts>& languages) {
  if (!languages) return std::nullopt;
  std::string line;
  for (const auto& [name, share] : Languages::shares(*languages)) {
    if (share < 0.05) continue;
    if (!line.empty()) line += " \u00B7 ";
    line += name + " " + std::to_string(percentage(share)) + "%";
  }
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace qv

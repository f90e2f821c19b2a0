#pragma once
// The one line that sums up a repository's languages: each language with at least 5% of the
// bytes, largest first (equal counts by name), as its name, a space, its percentage rounded
// half away from zero and "%", joined by " · ". The shares are not scaled up again, so the
// percentages need not add up to 100.

#include <optional>
#include <string>

#include "catalog/languages.hpp"

namespace qv {

// None when no language reaches 5% or nothing was counted; an absent map counts as empty.
std::optional<std::string> languageSummaryText(const std::optional<Languages::ByteCounts>& languages);

// A share of 0 to 1 as a whole percentage, rounded half away from zero and at least 1.
int percentage(double share);

}  // namespace qv

#pragma once
// Whole numbers written as text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::text {

// An optional "+" or "-" and one or more ASCII digits, nothing else, within a signed 64-bit
// integer ("007" reads as 7); none otherwise.
std::optional<std::int64_t> signedDecimal(std::string_view text);

}  // namespace qv::text

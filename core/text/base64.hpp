#pragma once
// Standard Base64 (the alphabet with "+" and "/", "=" padding).

#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

// The bytes in Base64 with padding and without line breaks.
std::string base64Encoded(std::string_view bytes);

// The bytes that Base64 text stands for. Every character outside the alphabet and "=" (line
// breaks, spaces) is skipped; what remains must be whole groups of four with padding only at
// the end, else none.
std::optional<std::string> base64Decoded(std::string_view text);

// The bytes of exactly one canonical Base64 text, else none: only the alphabet, a length that is
// a multiple of four, "=" only as the padding of the last group, and unused bits of that group
// zero. Nothing is skipped, so a line break or a missing "=" fails.
std::optional<std::string> base64DecodedStrictly(std::string_view text);

}  // namespace qv::text

#pragma once
// UTF-8 byte-level helpers. Texts in the system are std::string holding UTF-8, and offsets
// into them count bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// Appends the UTF-8 encoding of one Unicode scalar value.
void appendUtf8(std::string& out, char32_t scalar);

// Appends `bytes`, replacing each ill-formed UTF-8 sequence with U+FFFD (the maximal-subpart
// rule of the Unicode standard, as ICU and most decoders apply it).
void appendSanitizedUtf8(std::string& out, std::string_view bytes);

// True when every byte is below 0x80.
bool isAscii(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace qv::text

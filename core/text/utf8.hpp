#pragma once
// UTF-8 byte-level helpers. Texts in the system are std::string holding UTF-8, and offsets
// into them count bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// Appends the UTF-8 encoding of one Unicode scalar value.
void appendUtf8(std::string& out, char32_t scalar);

// Writes the UTF-8 encoding of one Unicode scalar value (one to four bytes) at `into` and
// says how many bytes it took.
inline std::size_t encodeUtf8(char32_t c, char* into) {
  if (c < 0x80) {
    into[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    into[0] = static_cast<char>(0xC0 | (c >> 6));
    into[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    into[0] = static_cast<char>(0xE0 | (c >> 12));
    into[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    into[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  into[0] = static_cast<char>(0xF0 | (c >> 18));
  into[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  into[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  into[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends `bytes`, replacing each ill-formed UTF-8 sequence with U+FFFD (the maximal-subpart
// rule of the Unicode standard, as ICU and most decoders apply it).
void appendSanitizedUtf8(std::string& out, std::string_view bytes);

// True when every byte is below 0x80.
bool isAscii(std::string_view bytes);

// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace qv::text

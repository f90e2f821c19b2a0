#include "text/base64.hpp"

#include <array>
#include <cstdint>

namespace qv::text {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int padding = 64;
constexpr int skipped = -1;

// The six-bit value of each character, `padding` for "=", `skipped` for the rest.
constexpr std::array<std::int8_t, 256> decodingTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(skipped);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  table['='] = padding;
  return table;
}

constexpr std::array<std::int8_t, 256> table = decodingTable();

}  // namespace

std::string base64Encoded(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += alphabet[group >> 6 & 63];
    out += alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += rest == 2 ? alphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int filled = 0;   // characters of the current group
  int padded = 0;   // "=" seen; only more "=" may follow
  for (const char c : text) {
    const int value = table[static_cast<unsigned char>(c)];
    if (value == skipped) continue;
    if (value == padding) {
      // "=" stands only in the last two places of a group that holds at least two characters.
      if (filled < 2) return std::nullopt;
      ++padded;
      ++filled;
    } else {
      if (padded > 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
      ++filled;
    }
    if (filled == 4) {
      if (padded == 0) {
        out += static_cast<char>(group >> 16 & 0xFF);
        out += static_cast<char>(group >> 8 & 0xFF);
        out += static_cast<char>(group & 0xFF);
      } else if (padded == 1) {
        out += static_cast<char>(group >> 10 & 0xFF);
        out += static_cast<char>(group >> 2 & 0xFF);
      } else {
        out += static_cast<char>(group >> 4 & 0xFF);
      }
      group = 0;
      filled = 0;
      // After a padded group the text is complete: any further character fails above.
    }
  }
  if (filled != 0) return std::nullopt;
  return out;
}

std::optional<std::string> base64DecodedStrictly(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t padded = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const std::string_view body = text.substr(0, text.size() - padded);
  std::uint32_t last = 0;
  for (const char c : body) {
    const int value = table[static_cast<unsigned char>(c)];
    if (value == skipped || value == padding) return std::nullopt;
    last = static_cast<std::uint32_t>(value);
  }
  // The last character before the padding carries 4 (one "=") or 2 (two) unused bits.
  if ((padded == 1 && (last & 0x3) != 0) || (padded == 2 && (last & 0xF) != 0)) return std::nullopt;
  return base64Decoded(text);
}

}  // namespace qv::text

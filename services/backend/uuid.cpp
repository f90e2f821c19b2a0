/*
 * Converts UUIDs between 16 bytes and their 36-character hyphenated text, and makes new random
 * ones. Parsing accepts hex digits in either case. The text is always written in lowercase, so
 * parsing and then writing a UUID gives lowercase text. Random UUIDs take their bytes from
 * OpenSSL, fall back to std::random_device when that fails, and then get the version-4 and variant
 * bits.
 */
#include "backend/uuid.hpp"

#include <openssl/rand.h>

#include <random>

namespace qv {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character gives -1, and parse then rejects the whole text.
  return -1;
}

}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Hyphens must sit at positions 8, 13, 18 and 23, which gives the 8-4-4-4-12 grouping. Each
    // other pair of characters makes one of the 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return UUID(bytes);
}

UUID UUID::random() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // OpenSSL's generator failing is next to impossible; the kernel's source is the fallback.
    std::random_device device;
    // Only the lowest byte of each 32-bit draw is kept.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  // These two steps set the version nibble to 4 and the top bits of byte 8 to binary 10. For
  // example, 0xAB becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return UUID(bytes);
}

std::string UUID::text() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // A hyphen goes before bytes 4, 6, 8 and 10, giving the same grouping that parse expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes_[i] >> 4]);
    out.push_back(digits[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace qv

#pragma once
// A 128-bit identifier, read from its 36-character text in either letter case and written in
// lower case (the form the hosted backend's database writes).

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class UUID {
 public:
  UUID() = default;  // all zero bits
  explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Accepts exactly 8-4-4-4-12 hexadecimal digits with hyphens.
  static std::optional<UUID> parse(std::string_view text);
  // A fresh random (version 4) identifier from the system's random source.
  static UUID random();

  std::string text() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace qv

template <>
struct std::hash<qv::UUID> {
  std::size_t operator()(const qv::UUID& id) const noexcept {
    std::uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) high = (high << 8) | id.bytes()[i];
    for (int i = 8; i < 16; ++i) low = (low << 8) | id.bytes()[i];
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
  }
};

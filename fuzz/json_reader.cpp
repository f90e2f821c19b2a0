// Any byte string either reads or fails with exactly one error of a known reason; a text that
// reads gives back the same value when its value is read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_locations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = qv::JSONLocations::parse(text);
  if (!root) {
    const auto& error = root.error();
    if (error.kind == qv::JSONFileError::Case::invalidJSON && (error.reason.empty() || error.offset > size)) std::abort();
    return 0;
  }
  if (root->range.end > size || root->range.start > root->range.end) std::abort();
  const auto value = root->value();
  auto again = qv::JSONValue::parse(text);
  if (!again || !(*again == value)) std::abort();
  return 0;
}

// Completion answers any text and any cursor: never a crash, and every completion has choices
// and a range inside the text that holds the cursor. The first two bytes choose the cursor
// (from one before the text to one past its end); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_completion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto choice = static_cast<std::int64_t>(data[0] | (data[1] << 8));
  const std::int64_t cursor = choice % static_cast<std::int64_t>(text.size() + 3) - 1;
  for (const auto file : {qv::LayerFile::user, qv::LayerFile::project}) {
    const qv::SettingsCompletion completion{qv::SettingsCatalog::shared(), file};
    const auto result = completion.complete(text, cursor);
    if (!result) continue;
    const auto at = static_cast<std::size_t>(cursor);
    if (cursor < 0 || result->choices.empty() || result->range.start > at || result->range.end < at ||
        result->range.end > text.size()) {
      std::abort();
    }
  }
  return 0;
}

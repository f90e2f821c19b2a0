// The validator answers any settings object without failing, and the device report of the same
// text leaves out exactly the strings that the validator calls secrets, in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/device_report.hpp"
#include "settings/settings_validator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qv::DeviceReport report = qv::DeviceReport::fromText(text);
  const auto object = qv::JSONObject::parse(text);
  if (object.has_value() != (report.state == qv::DeviceReport::State::read)) std::abort();
  if (!object) return 0;
  const qv::SettingsValidator validator(qv::SettingsCatalog::shared());
  for (const auto file : {qv::LayerFile::user, qv::LayerFile::organization}) {
    std::vector<qv::KeyPath> secrets;
    for (const auto& finding : validator.validate(*object, file)) {
      if (finding.problem == qv::Finding::Problem::looksLikeASecret) secrets.push_back(finding.path);
    }
    if (secrets != report.leftOut) std::abort();
  }
  return 0;
}

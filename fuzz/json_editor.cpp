// Any text that reads is rewritten to itself when its value is unchanged, and an edited value
// (chosen from the input's own bytes) is written so that the new text reads back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_locations.hpp"
#include "text/utf8.hpp"

namespace {

// Walks down the value along choices taken from `choices` and changes what it finds there.
void edit(qv::JSONValue& target, std::string_view choices, std::size_t step) {
  const unsigned choice = step < choices.size() ? static_cast<unsigned char>(choices[step]) : step;
  if (auto* object = target.ifObject()) {
    if (!object->members.empty() && choice % 4 != 0) {
      edit(object->members[choice % object->members.size()].value, choices, step + 1);
    } else if (!object->members.empty() && choice % 8 == 0) {
      object->members.erase(object->members.begin() + static_cast<long>(choice % object->members.size()));
    } else {
      object->setValue(qv::JSONValue::Array{choice, "fuzz\t\u00e9", qv::JSONObject{{"k", nullptr}}}, "new");
    }
  } else if (auto* items = target.ifArray()) {
    if (!items->empty() && choice % 3 == 0) {
      edit((*items)[choice % items->size()], choices, step + 1);
    } else if (!items->empty() && choice % 3 == 1) {
      items->erase(items->begin() + static_cast<long>(choice % items->size()));
    } else {
      items->insert(items->begin() + static_cast<long>(items->empty() ? 0 : choice % items->size()),
                    choice % 2 ? qv::JSONValue(qv::JSONObject{{"x", true}}) : qv::JSONValue(choice));
    }
  } else {
    target = choice % 2 ? qv::JSONValue(std::string(choice % 90, 'x')) : qv::JSONValue(qv::JSONObject{});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto locations = qv::JSONLocations::fromText(text);
  if (!locations) return 0;
  const qv::JSONValue original = locations->root.value();
  if (qv::text::isValidUtf8(text) && locations->rewriteText(text, original) != text) std::abort();

  qv::JSONValue changed = original;
  edit(changed, text.substr(size / 2), 0);
  const std::string edited = locations->rewriteText(text, changed);
  auto reread = qv::JSONValue::parse(edited);
  if (!reread || !(*reread == changed)) std::abort();
  return 0;
}

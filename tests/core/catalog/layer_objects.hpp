#pragma once
// Layer objects for the choice tests, written as JSON texts.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv::fixtures {

inline JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

inline std::vector<JSONObject> layers(std::initializer_list<const char*> texts) {
  std::vector<JSONObject> out;
  for (const char* text : texts) out.push_back(object(text));
  return out;
}

}  // namespace qv::fixtures

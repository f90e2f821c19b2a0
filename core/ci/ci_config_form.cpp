/*
 * Turns edits made in the CI configuration form into changes of the configuration object, and
 * reads field texts back out of it. Readers render members as texts through text(). Writers parse
 * field texts through lines() and numberOrText(), then store the result by key or by path, passing
 * none to remove a member. End-to-end suites are addressed by an index that counts only object
 * items, so the readers and writers of suites agree through suitePosition. formatText turns the
 * edited object back into the file's text.
 */
#include "ci/ci_config_form.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "text/unicode_text.hpp"

namespace qv::CIConfigForm {

namespace {

// A two-key path such as {"stages", "unit"} or {"deploy", "url"}; the keys are copied into
// strings, so the path does not depend on the views passed in.
KeyPath path(std::string_view first, std::string_view second) { return {std::string(first), std::string(second)}; }

// Removes the value at the path only when there is one: removing an absent member must not
// take an empty parent object away with it.
void removeIfPresent(const KeyPath& at, JSONObject& config) {
  if (config.getValueAtPath(at)) config.setValueAtPath(at, std::nullopt);
}

// A number when the text has JSON number syntax, else the text.
JSONValue numberOrText(std::string_view text) {
  // So "15" is stored as a number, while "15m" stays the text "15m".
  if (auto number = JSONNumber::fromText(text)) return JSONValue(std::move(*number));
  return JSONValue(text);
}

// Where the shown suite `index` stands among the items of an "e2e" list: the position of its
// index-th object item.
std::optional<std::size_t> suitePosition(const JSONValue::Array& items, std::size_t index) {
  std::size_t objects = 0;
  for (std::size_t position = 0; position < items.size(); ++position) {
    if (!items[position].isObject()) continue;
    // With the items [text, {A}, 3, {B}], index 0 gives position 1 and index 1 gives position 3;
    // index 2 matches nothing and gives none.
    if (objects++ == index) return position;
  }
  return std::nullopt;
}

}  // namespace

std::string formatText(const JSONObject& config, std::optional<std::string_view> textRead,
                       std::optional<std::int64_t> width) {
  // An explicit width wins, then the width inferred from the text last read, then the default.
  std::int64_t printWidth = CIPrintWidth::defaultWidth;
  if (width) {
    printWidth = *width;
  } else if (textRead) {
    // When bounds gives nothing for the text read, the default width stays.
    if (const auto layout = CIPrintWidth::bounds(*textRead)) printWidth = layout->preferredWidth();
  }
  // Far beyond any line, yet safe from overflow when the writer subtracts indents.
  constexpr std::int64_t limit = std::numeric_limits<int>::max() / 2;
  // The width is clamped before the narrowing cast, so a 64-bit width such as 2^40 becomes the
  // limit instead of wrapping, and a large negative width becomes -limit.
  const int formatWidth = static_cast<int>(std::clamp(printWidth, -limit, limit));
  return JSONValue(config).format("  ", "\n", 0, static_cast<int>(CIPrintWidth::defaultWidth), formatWidth) + "\n";
}

std::string text(const JSONValue* value) {
  // A null pointer and any value that is neither text nor a list give "", so the field shows
  // empty.
  if (!value) return {};
  if (const auto* string = value->ifString()) return *string;
  if (!value->isArray()) return {};
  std::string result;
  bool first = true;
  // Only string items are joined, so ["a", 3, "b"] shows as "a\nb".
  for (const std::string& item : value->stringItems()) {
    if (!first) result += '\n';
    result += item;
    first = false;
  }
  return result;
}

std::optional<JSONValue> lines(std::string_view fieldText) {
  JSONValue::Array items;
  // A line of only spaces survives nonEmptyLines and is dropped after trimming: "  a \n \n\tb"
  // gives ["a", "b"], while a text of blanks gives none, so callers remove the member.
  for (const std::string_view line : text::nonEmptyLines(fieldText)) {
    const std::string_view trimmed = text::trimSpacesAndTabs(line);
    if (!trimmed.empty()) items.emplace_back(trimmed);
  }
  if (items.empty()) return std::nullopt;
  return JSONValue(std::move(items));
}

bool isTextOrTextList(const JSONValue* value) {
  // A list holding any non-string item is refused, because text() would skip that item and lines()
  // would write the list back without it.
  if (!value || value->isString()) return true;
  const auto* items = value->ifArray();
  return items && std::all_of(items->begin(), items->end(), [](const JSONValue& item) { return item.isString(); });
}

// ---- Stages ----

bool isStageOn(std::string_view stage, const JSONObject& config) {
  const auto steps = config.getValueAtPath(path("stages", stage));
  const auto* items = steps ? steps->ifArray() : nullptr;
  // An absent stage, or steps of any type other than a list, count as on; only an empty list is
  // off.
  return !items || !items->empty();
}

void setStage(std::string_view stage, bool on, std::optional<JSONValue::Array> steps, JSONObject& config) {
  const KeyPath at = path("stages", stage);
  if (!on) {
    // Switching off writes [] whatever the stage held.
    config.setValueAtPath(at, JSONValue(JSONValue::Array{}));
    return;
  }
  // An early return, so steps the stage already has are never replaced by the given ones.
  if (isStageOn(stage, config)) return;
  // An absent stage runs its default steps.
  config.setValueAtPath(at, steps ? std::optional<JSONValue>(JSONValue(std::move(*steps))) : std::nullopt);
}

void setSchedule(std::string_view cronLines, JSONObject& config) {
  std::optional<JSONValue> schedule = lines(cronLines);
  // Two cron lines give a list of two texts, while one line gives the plain text. The front item
  // is copied into a new value before the assignment replaces schedule.
  if (schedule && schedule->ifArray()->size() == 1) schedule = JSONValue(schedule->ifArray()->front());
  config.setValue(std::move(schedule), "schedule");
}

// ---- Time-outs and handoffs ----

std::string timeout(std::string_view stage, const JSONObject& config) {
  const auto minutes = config.getValueAtPath(path("timeouts", stage));
  const auto* number = minutes ? minutes->ifNumber() : nullptr;
  // A text time-out such as "15m", stored for validation to refuse, shows as "".
  return number ? number->text.str() : std::string();
}

void setTimeout(std::string_view stage, std::string_view fieldText, JSONObject& config) {
  const std::string_view trimmed = text::trimSpacesAndTabs(fieldText);
  const KeyPath at = path("timeouts", stage);
  if (trimmed.empty()) {
    removeIfPresent(at, config);
  } else {
    config.setValueAtPath(at, numberOrText(trimmed));
  }
}

void setHandoffs(bool on, JSONObject& config) {
  // Switching off removes "handoffs" instead of writing false.
  config.setValue(on ? std::optional<JSONValue>(true) : std::nullopt, "handoffs");
}

// ---- Areas ----

std::vector<AreaRow> areas(const JSONObject& config) {
  std::vector<AreaRow> rows;
  const JSONValue* value = config.getValue("areas");
  // A missing or non-object "areas" yields no rows.
  if (const JSONObject* object = value ? value->ifObject() : nullptr) {
    for (const auto& member : object->members) rows.push_back({member.key, text(&member.value)});
  }
  return rows;
}

void setAreaPaths(std::string_view area, std::string_view paths, JSONObject& config) {
  const JSONValue* value = config.getValue("areas");
  // A copy of the object is edited and stored whole; a non-object "areas" is replaced by a fresh
  // object that holds only this area.
  JSONObject object = value && value->isObject() ? *value->ifObject() : JSONObject();
  // A blank paths text stores [] so that the area keeps its row.
  object.setValue(lines(paths).value_or(JSONValue(JSONValue::Array{})), area);
  config.setValue(JSONValue(std::move(object)), "areas");
}

void renameArea(std::string_view oldName, std::string_view newName, JSONObject& config) {
  if (text::canonicallyEqual(oldName, newName)) return;
  const JSONValue* value = config.getValue("areas");
  const JSONObject* object = value ? value->ifObject() : nullptr;
  // A taken new name would give two members with one key, so the rename is refused; a missing or
  // non-object "areas" has nothing to rename.
  if (!object || object->getValue(newName)) return;
  std::vector<JSONObject::Member> members = object->members;
  for (auto& member : members) {
    // Each key canonically equal to the old name is renamed where it stands, so member order is
    // kept.
    if (text::canonicallyEqual(member.key, oldName)) member.key = std::string(newName);
  }
  config.setValue(JSONValue(JSONObject(std::move(members))), "areas");
}

void removeArea(std::string_view area, JSONObject& config) { removeIfPresent(path("areas", area), config); }

// ---- End-to-end suites ----

std::vector<JSONObject> e2eSuites(const JSONObject& config) {
  std::vector<JSONObject> suites;
  const JSONValue* value = config.getValue("e2e");
  if (!value) return suites;
  // A single object is one suite; in a list only object items count, which is the same counting
  // suitePosition does.
  if (const auto* suite = value->ifObject()) suites.push_back(*suite);
  if (const auto* items = value->ifArray()) {
    for (const JSONValue& item : *items) {
      if (const auto* suite = item.ifObject()) suites.push_back(*suite);
    }
  }
  return suites;
}

std::string e2eSuiteValue(std::string_view key, std::size_t index, const JSONObject& config) {
  const auto suites = e2eSuites(config);
  return index < suites.size() ? text(suites[index].getValue(key)) : std::string();
}

void setE2ESuiteValue(std::string_view key, std::size_t index, std::string_view fieldText, JSONObject& config) {
  JSONValue* value = config.getValue("e2e");
  if (!value) return;
  // A single object answers only to index 0; in a list the shown index is mapped to the real
  // position. A text, number or Boolean "e2e" is never edited.
  if (auto* suite = value->ifObject(); suite && index == 0) {
    setSuiteValue(key, fieldText, *suite);
  } else if (auto* items = value->ifArray()) {
    if (const auto position = suitePosition(*items, index)) setSuiteValue(key, fieldText, *(*items)[*position].ifObject());
  }
}

void setSuiteValue(std::string_view key, std::string_view fieldText, JSONObject& suite) {
  const std::string_view trimmed = text::trimSpacesAndTabs(fieldText);
  std::optional<JSONValue> value;
  // Multi-line keys take the untrimmed text, since lines() trims each line itself. For every other
  // key a blank text removes the key, "args" stores the trimmed text, and "shardTests" becomes a
  // number when it reads as one.
  if (key == "output" || key == "areas") {
    value = lines(fieldText);
  } else if (trimmed.empty()) {
    value = std::nullopt;
  } else if (key == "args") {
    value = JSONValue(trimmed);
  } else if (key == "shardTests") {
    value = numberOrText(trimmed);
  } else {
    value = JSONValue(fieldText);  // names, folders and commands keep their spaces
  }
  suite.setValue(std::move(value), key);
}

void addE2ESuite(JSONObject& config) {
  JSONValue* value = config.getValue("e2e");
  // A missing or null "e2e" becomes one empty suite object, not a list.
  if (!value || value->isNull()) {
    config.setValue(JSONValue(JSONObject()), "e2e");
  } else if (auto* items = value->ifArray()) {
    // An existing list grows by an empty object at its end.
    items->emplace_back(JSONObject());
  } else if (value->isObject()) {
    *value = JSONValue(JSONValue::Array{std::move(*value), JSONValue(JSONObject())});
  }
}

void removeE2ESuite(std::size_t index, JSONObject& config) {
  JSONValue* value = config.getValue("e2e");
  if (!value) return;
  // A single suite object is removed only for index 0; any other index matches nothing.
  if (value->isObject()) {
    if (index == 0) config.setValue(std::nullopt, "e2e");
    return;
  }
  auto* items = value->ifArray();
  if (!items) return;
  const auto position = suitePosition(*items, index);
  if (!position) return;
  // Erasing at the real position leaves the non-object items in place.
  items->erase(items->begin() + static_cast<std::ptrdiff_t>(*position));
  // Non-object items left behind keep the list; only an empty list removes "e2e".
  if (items->empty()) config.setValue(std::nullopt, "e2e");
}

// ---- Deploy ----

std::string deployValue(std::string_view key, const JSONObject& config) {
  const auto value = config.getValueAtPath(path("deploy", key));
  // value lives until the return, so the pointer into it stays valid during the call to text().
  return text(value ? &*value : nullptr);
}

void setDeployValue(std::string_view key, std::string_view fieldText, JSONObject& config) {
  std::optional<JSONValue> value;
  // "pages" goes through lines(); other keys store the trimmed text. A blank text leaves value
  // empty, so the key is removed.
  if (key == "pages") {
    value = lines(fieldText);
  } else if (const std::string_view trimmed = text::trimSpacesAndTabs(fieldText); !trimmed.empty()) {
    value = JSONValue(trimmed);
  }
  const KeyPath at = path("deploy", key);
  if (value) {
    config.setValueAtPath(at, std::move(value));
  } else {
    removeIfPresent(at, config);
  }
}

}  // namespace qv::CIConfigForm

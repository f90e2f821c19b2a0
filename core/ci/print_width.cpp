/*
 * Reads prettier and EditorConfig texts into a print width, and measures the arrays of a JSON text
 * to bound the widths its layout allows. The readers turn each configuration into a Setting or an
 * integer, and width() combines them, with a stated prettier width winning. collectLists records
 * each array's one-line column count and whether its source holds a line feed. bounds() folds
 * those records into a range that preferredWidth picks from, and widthChangesLayout measures a
 * freshly formatted object the same way.
 */
#include "ci/print_width.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "json/json_writer.hpp"
#include "text/integer_text.hpp"
#include "text/unicode_text.hpp"

namespace qv::CIPrintWidth {

namespace {


// When `separator` is absent, find gives npos, which is clamped to the size, so the whole text
// comes back.
std::string_view beforeFirst(std::string_view text, char separator) {
  return text.substr(0, std::min(text.find(separator), text.size()));
}

// The lists of a parsed document; none when the text is not JSON.
std::optional<std::vector<List>> documentLists(std::string_view text) {
  // Parsed with locations so that collectLists can cut each array's source range out of `text`;
  // level 0 and isLast true give the root no indent and no comma.
  const auto root = JSONLocations::parse(text);
  if (!root) return std::nullopt;
  std::vector<List> lists;
  collectLists(*root, 0, "", true, lists, text);
  return lists;
}

}  // namespace

bool isPrettierConfigName(std::string_view fileName) {
  return fileName == ".prettierrc" || fileName.starts_with(".prettierrc.") || fileName.starts_with("prettier.config.");
}

Setting readOptions(const JSONValue& options) {
  const JSONObject* object = options.ifObject();
  if (!object) return Setting::unknown();
  // Checked before the top-level width, so an override with options.printWidth makes the setting
  // unknown even when printWidth is also set at the top.
  if (const JSONValue* overrides = object->getValue("overrides")) {
    if (const auto* items = overrides->ifArray()) {
      static const KeyPath widthPath = {"options", "printWidth"};
      for (const JSONValue& item : *items) {
        if (const auto* override_ = item.ifObject(); override_ && override_->getValueAtPath(widthPath)) {
          return Setting::unknown();
        }
      }
    }
  }
  const JSONValue* width = object->getValue("printWidth");
  if (!width) return Setting::silent();
  // A string such as "80" is not a number and ends as unknown.
  if (const JSONNumber* number = width->ifNumber()) {
    if (const auto value = text::signedDecimal(number->text)) return Setting::states(*value);
  }
  return Setting::unknown();
}

std::optional<Setting> readPackageJSON(std::string_view text) {
  const auto document = JSONValue::parse(text);
  // An object without a "prettier" member gives none, so width() then takes the EditorConfig width
  // alone.
  if (!document || !document->isObject()) return Setting::unknown();
  const JSONValue* prettier = document->ifObject()->getValue("prettier");
  if (!prettier) return std::nullopt;
  return readOptions(*prettier);
}

Setting readPrettierConfig(std::string_view text) {
  // Only text that does not parse as JSON is read as key: value lines.
  if (const auto document = JSONValue::parse(text)) return readOptions(*document);
  const auto keyLines = text::nonEmptyLines(text);
  if (keyLines.empty()) return Setting::unknown();
  std::optional<std::int64_t> found;
  bool sawColon = false;
  // Example: `printWidth: 100 # wide` leaves `printWidth: 100 ` once the comment is cut, and
  // yields 100; a second printWidth line or a non-integer value makes the result unknown.
  for (const std::string_view line : keyLines) {
    const std::string_view part = beforeFirst(line, '#');
    if (text::trimSpacesAndTabs(part).empty()) continue;
    const std::size_t colon = part.find(':');
    if (colon != std::string_view::npos) sawColon = true;
    if (part.find("printWidth") == std::string_view::npos) continue;
    // An indented key belongs to an enclosing one, such as an override.
    if (part.front() == ' ') return Setting::unknown();
    // A line that mentions printWidth under another key, such as `printWidthX: 1`, or has no colon
    // may still hide a width.
    if (colon == std::string_view::npos || text::trimSpacesAndTabs(part.substr(0, colon)) != "printWidth") {
      return Setting::unknown();
    }
    const auto value = text::signedDecimal(text::trimSpacesAndTabs(part.substr(colon + 1)));
    if (!value || found) return Setting::unknown();
    found = value;
  }
  // Text with no colon on any line is not taken as key: value data; otherwise a missing printWidth
  // is silent.
  if (!sawColon) return Setting::unknown();
  return found ? Setting::states(*found) : Setting::silent();
}

std::optional<std::int64_t> readEditorConfig(std::string_view text) {
  // A section other than [*] and [*.json] turns counting off, and a later matching line overwrites
  // `width`, even with none. Example: `[*]`, `max_line_length = 100`, `[*.md]`, `max_line_length =
  // 120` gives 100.
  bool counting = false;
  std::optional<std::int64_t> width;
  for (const std::string_view rawLine : text::nonEmptyLines(text)) {
    const std::string_view line = text::trimSpacesAndTabs(rawLine);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      counting = line == "[*]" || line == "[*.json]";
      continue;
    }
    if (!counting) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::lowercased(text::trimSpacesAndTabs(line.substr(0, equals))) != "max_line_length") continue;
    width = text::signedDecimal(text::trimSpacesAndTabs(line.substr(equals + 1)));
  }
  return width;
}

std::optional<std::int64_t> width(std::optional<Setting> prettier, std::optional<std::int64_t> editorConfig) {
  if (!prettier) return editorConfig;
  switch (prettier->kind) {
    case Setting::Case::states:
      return prettier->width;
    case Setting::Case::unknown:
      return std::nullopt;
    case Setting::Case::silent:
      return editorConfig.value_or(defaultWidth);
  }
  return std::nullopt;
}

void collectLists(const JSONNode& node, std::int64_t level, std::string_view prefix, bool isLast,
                  std::vector<List>& lists, std::string_view bytes) {
  if (const auto* members = node.members()) {
    for (std::size_t i = 0; i < members->size(); ++i) {
      const auto& member = (*members)[i];
      collectLists(member.value, level + 1, quoteJSONString(member.key) + ": ", i + 1 == members->size(), lists,
                   bytes);
    }
    return;
  }
  const auto* elements = node.elements();
  if (!elements) return;
  std::vector<JSONValue> values;
  values.reserve(elements->size());
  for (const JSONNode& element : *elements) values.push_back(element.value());
  // With no width limit, this is the array's full one-line text; an array this gives none for is
  // not recorded, but its elements are still visited.
  if (const auto line = JSONValue::formatArrayOnOneLine(values, std::numeric_limits<int>::max())) {
    // Example: at level 1, key files (prefix `"files": `, 9 columns) with a 10-column array that
    // is not last measures 2 + 9 + 10 + 1 = 22.
    const std::int64_t length =
        displayWidth("  ") * level + displayWidth(prefix) + displayWidth(*line) + (isLast ? 0 : 1);
    const std::string_view text = bytes.substr(node.range.start, node.range.length());
    lists.push_back({length, text.find('\n') == std::string_view::npos});
  }
  for (std::size_t i = 0; i < elements->size(); ++i) {
    collectLists((*elements)[i], level + 1, "", i + 1 == elements->size(), lists, bytes);
  }
}

std::optional<Bounds> bounds(std::string_view text) {
  const auto lists = documentLists(text);
  if (!lists) return std::nullopt;
  Bounds result;
  for (const List& list : *lists) {
    if (list.isOneLine) {
      result.atLeast = std::max(result.atLeast, list.length);
    } else if (!result.below || list.length < *result.below) {
      result.below = list.length;
    }
  }
  return result;
}

bool Bounds::contains(std::int64_t width) const { return width >= atLeast && (!below || width < *below); }

std::vector<std::int64_t> Bounds::candidates() const {
  std::vector<std::int64_t> result;
  for (const std::int64_t width : commonWidths) {
    if (contains(width)) result.push_back(width);
  }
  return result;
}

std::int64_t Bounds::preferredWidth() const {
  if (atLeast <= defaultWidth && (!below || *below >= defaultWidth + 1)) return defaultWidth;
  if (const auto widths = candidates(); !widths.empty()) return widths.front();
  // A one-line list longer than a broken one: no width explains the layout.
  if (below && atLeast >= *below) return defaultWidth;
  // Without below, either the first branch returned or atLeast exceeds 0, so the last line always
  // has below. Example: atLeast 85 with below 95 gives 85; atLeast 0 with below 70 gives 69.
  if (atLeast > 0) return atLeast;
  return *below - 1;
}

}  // namespace qv::CIPrintWidth

namespace qv::CIConfigForm {

bool widthChangesLayout(const JSONObject& config, std::optional<std::string_view> textRead,
                        std::optional<std::int64_t> recordedWidth) {
  using namespace CIPrintWidth;
  if (recordedWidth) return false;
  // An absent or unreadable text gives empty bounds, which contain all three common widths.
  const Bounds layout = (textRead ? bounds(*textRead) : std::nullopt).value_or(Bounds{});
  const auto widths = layout.candidates();
  if (widths.size() < 2) return false;
  const int width = static_cast<int>(defaultWidth);
  const std::string text = JSONValue(config).format("  ", "\n", 0, width, width) + "\n";
  const auto lists = documentLists(text).value_or(std::vector<List>{});
  return std::any_of(lists.begin(), lists.end(), [&](const List& list) {
    // A list longer than the smallest candidate but no longer than the largest fits on one line at
    // one candidate and breaks at another. Example: candidates 80 and 120 with a list of 95 give
    // true.
    return widths.front() < list.length && list.length <= widths.back();
  });
}

}  // namespace qv::CIConfigForm

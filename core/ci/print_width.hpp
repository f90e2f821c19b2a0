#pragma once
// The print width a repository formats its JSON files with, so that `.github/ci.json` is
// written the way the repository's prettier would leave it. The width comes from the prettier
// settings (in `package.json` or a prettier configuration file) and `.editorconfig`; when it
// cannot be told, the line breaks of the current `.github/ci.json` narrow it down. Texts come
// in as arguments: nothing here reads a file.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "json/json_locations.hpp"
#include "json/json_value.hpp"

namespace qv::CIPrintWidth {

// What one prettier configuration says of the print width.
struct Setting {
  enum class Case {
    states,   // the configuration states `width`, taken as written (0 and negatives pass)
    silent,   // readable, but sets no width: prettier's default or the EditorConfig width applies
    unknown,  // the width cannot be told from it
  };
  Case kind = Case::unknown;
  std::int64_t width = 0;  // only for `states`

  static Setting states(std::int64_t width) { return {Case::states, width}; }
  static Setting silent() { return {Case::silent, 0}; }
  static Setting unknown() { return {Case::unknown, 0}; }
  friend bool operator==(const Setting&, const Setting&) = default;
};

inline constexpr std::int64_t defaultWidth = 80;
inline constexpr std::array<std::int64_t, 3> commonWidths = {80, 100, 120};
// In the order the root of a repository is searched for them.
inline constexpr std::array<std::string_view, 4> prettierFiles = {".prettierrc", ".prettierrc.json",
                                                                  ".prettierrc.yml", ".prettierrc.yaml"};

// The widths an existing layout allows: every list on one line fits `atLeast`; the shortest
// broken list (`below`) did not fit.
struct Bounds {
  std::int64_t atLeast = 0;
  std::optional<std::int64_t> below;

  bool contains(std::int64_t width) const;
  // The common widths inside the bounds, smallest first.
  std::vector<std::int64_t> candidates() const;
  // The width that keeps the current layout, preferring a common width.
  std::int64_t preferredWidth() const;

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// One array of a JSON text.
struct List {
  // Columns of the array's line when written on one line at its place: indent, key, the
  // one-line text and the comma that follows it.
  std::int64_t length = 0;
  bool isOneLine = false;  // its text in the document holds no line feed
  friend bool operator==(const List&, const List&) = default;
};

// ".prettierrc", or a name beginning ".prettierrc." or "prettier.config.".
bool isPrettierConfigName(std::string_view fileName);

// None when the document has no "prettier" member; `unknown` when the text is not a JSON
// object.
std::optional<Setting> readPackageJSON(std::string_view text);
// A JSON document, else YAML-like "key: value" lines of which only a top-level "printWidth"
// is read; anything that may hide a width is `unknown`.
Setting readPrettierConfig(std::string_view text);
// Prettier options as a JSON value. An override that sets a width makes it `unknown`, whatever
// files it is for.
Setting readOptions(const JSONValue& options);
// The last "max_line_length" of a "[*]" or "[*.json]" section; none when there is none or the
// last one is not an integer.
std::optional<std::int64_t> readEditorConfig(std::string_view text);
// A stated width wins; a silent configuration takes the EditorConfig width or the default;
// without prettier settings only the EditorConfig width counts.
std::optional<std::int64_t> width(std::optional<Setting> prettier, std::optional<std::int64_t> editorConfig);

// None when the text is not JSON. A document without lists gives atLeast 0 and no below.
std::optional<Bounds> bounds(std::string_view text);
// Appends a record for every array under `node` that can stand on one line, depth first in file
// order, an array before the arrays inside it. `bytes` is the document `node` was read from.
void collectLists(const JSONNode& node, std::int64_t level, std::string_view prefix, bool isLast,
                  std::vector<List>& lists, std::string_view bytes);

}  // namespace qv::CIPrintWidth

namespace qv::CIConfigForm {

// Whether the ci.json object, written at width 80, could be laid out differently under another
// width the repository may use: only when no width was recorded and at least two common widths
// fit the layout of the text last read (all three without a readable text).
bool widthChangesLayout(const JSONObject& config, std::optional<std::string_view> textRead,
                        std::optional<std::int64_t> recordedWidth);

}  // namespace qv::CIConfigForm

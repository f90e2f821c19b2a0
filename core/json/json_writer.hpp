#pragma once
// The house style of JSON text: one member or element per line, indented by a unit, arrays of
// plain values on one line when that line fits the print width. `JSONValue::format`,
// `formatDefault` and `formatArrayOnOneLine` are declared with the values; these are the
// text helpers they share with the format-preserving editor.

#include <optional>
#include <string>
#include <string_view>

#include "json/json_locations.hpp"

namespace qv {

// Columns a text takes: one per user-perceived character, two for a tab.
int displayWidth(std::string_view text);

// The text as a JSON string literal, quotes included. Only the JSON escapes are used; "/",
// U+007F, U+2028 and every other non-ASCII character are written as they are.
std::string quoteJSONString(std::string_view text);

// A JSON value as one line without any white space between tokens, members in their order.
std::string compactJSON(const JSONValue& value);

// Where a container's first member key or first item begins; none for a scalar or an empty
// container.
std::optional<std::size_t> firstChildStart(const JSONNode& node);

// The run of spaces and tabs that indents the first member or item of a non-empty container,
// when that child starts its own line; none otherwise.
std::optional<std::string> detectIndentation(std::string_view bytes, const JSONNode& node);

}  // namespace qv

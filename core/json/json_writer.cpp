/*
 * Turns JSON values into text in two shapes: a formatted layout, where appendFormatted hands
 * scalars to appendScalar, arrays to appendArray and objects to appendObject, and a compact one
 * from compactJSON. Each formatted call gets a level, which sets its indentation, and a room,
 * which is the number of columns left on its line. An array of scalars goes on one line only when
 * oneLineArray's text fits that room, and every other container gets one line per child. Both
 * shapes quote strings through appendQuoted, and room is measured with displayWidth.
 */
#include "json/json_writer.hpp"

#include <algorithm>

#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

constexpr std::string_view kDefaultIndent = "  ";
constexpr int kDefaultWidth = 80;

// The layout settings shared by one formatting call. width is the full line width, and each
// level's room is derived from it.
struct Style {
  std::string_view indent;
  std::string_view newline;
  int width;
  int indentWidth;  // displayWidth(indent), counted once
};

void appendRepeated(std::string& out, std::string_view unit, int times) {
  for (int i = 0; i < times; ++i) out += unit;
}

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only bytes below 0x20, the quote and the backslash end a run.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (byte) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  // Copies the run after the last escaped byte, or the whole text when nothing needed escaping.
  out.append(text.substr(run));
  out.push_back('"');
}

// A bool, number, string or null as written; false for arrays and objects.
bool appendScalar(std::string& out, const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean: out += *value.ifBool() ? "true" : "false"; return true;
    case JSONValue::Kind::number: out += value.ifNumber()->text; return true;
    case JSONValue::Kind::string: appendQuoted(out, *value.ifString()); return true;
    case JSONValue::Kind::null: out += "null"; return true;
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return false;
  }
  // Reached only for a kind outside the six listed.
  return false;
}

// Builds the array as one line, like "[a, b]", and returns it only when its display width is at
// most room. An empty array gives none, so the caller writes "[]" itself.
std::optional<std::string> oneLineArray(std::span<const JSONValue> elements, int room) {
  if (elements.empty()) return std::nullopt;
  // Refused before anything is written: a nested container never goes on one line.
  for (const auto& element : elements) {
    if (element.isArray() || element.isObject()) return std::nullopt;
  }
  std::string text = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) text += ", ";
    appendScalar(text, elements[i]);
  }
  text.push_back(']');
  // E.g. "[1, 2]" takes 6 columns, so with room 5 the caller falls back to one element per line.
  if (displayWidth(text) > room) return std::nullopt;
  return text;
}

void appendFormatted(std::string& out, const JSONValue& value, const Style& style, int level, int room);

// The closing line of a multi-line container at `level`.
void appendClose(std::string& out, const Style& style, int level, char bracket) {
  out += style.newline;
  appendRepeated(out, style.indent, level);
  out.push_back(bracket);
}

void appendArray(std::string& out, const JSONValue::Array& elements, const Style& style, int level, int room) {
  if (auto line = oneLineArray(elements, room)) {
    out += *line;
    return;
  }
  // Reached only for an empty array, since oneLineArray refuses one.
  if (elements.empty()) {
    out += "[]";
    return;
  }
  // The room of a child comes from its own line only, never from the parent's room.
  const int lineRoom = style.width - style.indentWidth * (level + 1);
  out.push_back('[');
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool last = i + 1 == elements.size();
    // The comma ends the previous child's line, which is why non-last children get one column
    // less.
    if (i) out.push_back(',');
    out += style.newline;
    appendRepeated(out, style.indent, level + 1);
    appendFormatted(out, elements[i], style, level + 1, lineRoom - (last ? 0 : 1));
  }
  appendClose(out, style, level, ']');
}

// Objects are never written on one line, so they take no room.
void appendObject(std::string& out, const JSONObject& object, const Style& style, int level) {
  if (object.isEmpty()) {
    out += "{}";
    return;
  }
  // The room is the same as an array child's, less the quoted key and ": " written before the
  // value.
  const int lineRoom = style.width - style.indentWidth * (level + 1);
  out.push_back('{');
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    const auto& member = object.members[i];
    const bool last = i + 1 == object.members.size();
    if (i) out.push_back(',');
    out += style.newline;
    appendRepeated(out, style.indent, level + 1);
    const std::size_t prefixStart = out.size();
    appendQuoted(out, member.key);
    out += ": ";
    // The prefix is measured from what was written, so the key's escapes count. E.g. key ab gives
    // a 6-column prefix, leaving 78 − 6 − 1 = 71 columns for a non-last value at level 0.
    const int prefixWidth = displayWidth(std::string_view(out).substr(prefixStart));
    appendFormatted(out, member.value, style, level + 1, lineRoom - prefixWidth - (last ? 0 : 1));
  }
  appendClose(out, style, level, '}');
}

// Anything that is neither a scalar nor an array is taken as an object.
void appendFormatted(std::string& out, const JSONValue& value, const Style& style, int level, int room) {
  if (appendScalar(out, value)) return;
  if (const auto* elements = value.ifArray()) {
    appendArray(out, *elements, style, level, room);
  } else {
    appendObject(out, *value.ifObject(), style, level);
  }
}

// Built once per process. indentWidth 2 is the displayWidth of the two-space default indent.
const Style& defaultStyle() {
  static const Style style{kDefaultIndent, "\n", kDefaultWidth, 2};
  return style;
}

// Cuts text to at most limit user-perceived characters and ends it with an ellipsis when cut.
// limit must be at least 1. Because the byte count bounds the character count, short texts skip
// the grapheme scan. E.g. "abcdef" with limit 3 keeps starts[2] = 2 bytes, "ab", plus the
// ellipsis, which makes three characters.
std::string truncatedToGraphemes(std::string text, int limit) {
  if (static_cast<std::size_t>(limit) >= text.size()) {
    // Fewer bytes than the limit means fewer characters too.
    return text;
  }
  const auto starts = text::graphemeStarts(text);
  if (starts.size() <= static_cast<std::size_t>(limit)) return text;
  text.resize(starts[static_cast<std::size_t>(limit) - 1]);
  text += "\u2026";
  return text;
}

}  // namespace

int displayWidth(std::string_view text) {
  if (text::isAscii(text)) {
    // Every ASCII character is one cluster except CR LF, which is one; a tab takes two.
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') continue;
      width += text[i] == '\t' ? 2 : 1;
    }
    return width;
  }
  int width = 0;
  // Outside ASCII, each grapheme cluster counts one, or two when it begins with a tab.
  for (const std::size_t start : text::graphemeStarts(text)) width += text[start] == '\t' ? 2 : 1;
  return width;
}

std::string quoteJSONString(std::string_view text) {
  std::string out;
  // The two extra bytes are for the quotes; escapes can still grow the string.
  out.reserve(text.size() + 2);
  appendQuoted(out, text);
  return out;
}

// Items are tried before members, and a member's start is its key's position.
std::optional<std::size_t> firstChildStart(const JSONNode& node) {
  if (const auto* elements = node.elements(); elements && !elements->empty()) return elements->front().range.start;
  if (const auto* members = node.members(); members && !members->empty()) return members->front().keyRange.start;
  return std::nullopt;
}

std::optional<std::string> detectIndentation(std::string_view bytes, const JSONNode& node) {
  const auto first = firstChildStart(node);
  if (!first) return std::nullopt;
  // Clamped so that a range past the end of the bytes cannot index beyond them.
  const std::size_t start = std::min(*first, bytes.size());
  std::size_t i = start;
  while (i > 0 && (bytes[i - 1] == ' ' || bytes[i - 1] == '\t')) --i;
  // Gives none when the child follows other text on its line, when no spaces or tabs precede it,
  // or when the run reaches the first byte. E.g. in "{\n  \"a\": 1}" the key is at 4, the run goes
  // back to 2 and a newline sits at 1, so the result is "  ".
  if (i == start || i == 0 || bytes[i - 1] != '\n') return std::nullopt;
  return std::string(bytes.substr(i, start - i));
}

std::string JSONValue::format(std::string_view indent, std::string_view newline, int level, int room, int width) const {
  // The indent's width is counted once here and reused at every level.
  const Style style{indent, newline, width, displayWidth(indent)};
  std::string out;
  // room limits only this value's own line; children take their room from width.
  appendFormatted(out, *this, style, level, room);
  return out;
}

std::string JSONValue::formatDefault() const {
  std::string out;
  appendFormatted(out, *this, defaultStyle(), 0, kDefaultWidth);
  return out;
}

std::string JSONObject::formatDefault() const {
  std::string out;
  // Goes straight to appendObject, so a non-empty object always spans several lines.
  appendObject(out, *this, defaultStyle(), 0);
  return out;
}

std::optional<std::string> JSONValue::formatArrayOnOneLine(std::span<const JSONValue> elements, int room) {
  return oneLineArray(elements, room);
}

// Builds a one-line preview. Each array element is previewed to at most 24 characters, an object
// shows only its keys, unquoted, and a scalar is written as JSON. The whole text is then cut to
// limit characters, and never to fewer than one.
std::string JSONValue::shortText(int limit) const {
  limit = std::max(limit, 1);
  std::string full;
  if (const auto* items = ifArray()) {
    full = "[";
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i) full += ", ";
      full += (*items)[i].shortText(24);
    }
    full += "]";
  } else if (const auto* object = ifObject()) {
    if (object->isEmpty()) {
      full = "{}";
    } else {
      full = "{ ";
      for (std::size_t i = 0; i < object->members.size(); ++i) {
        if (i) full += ", ";
        full += object->members[i].key;
      }
      full += " }";
    }
  } else {
    appendScalar(full, *this);
  }
  return truncatedToGraphemes(std::move(full), limit);
}

std::string compactJSON(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::boolean: return *value.ifBool() ? "true" : "false";
    case JSONValue::Kind::number: return value.ifNumber()->text;
    case JSONValue::Kind::string: return quoteJSONString(*value.ifString());
    case JSONValue::Kind::array: {
      std::string out = "[";
      for (const JSONValue& element : *value.ifArray()) {
        // A comma is written once the buffer holds more than the opening bracket.
        if (out.size() > 1) out += ',';
        out += compactJSON(element);
      }
      return out + "]";
    }
    case JSONValue::Kind::object: {
      std::string out = "{";
      for (const auto& member : value.ifObject()->members) {
        if (out.size() > 1) out += ',';
        out += quoteJSONString(member.key) + ":" + compactJSON(member.value);
      }
      return out + "}";
    }
  }
  // Reached only for a kind outside the six listed.
  return "null";
}

}  // namespace qv

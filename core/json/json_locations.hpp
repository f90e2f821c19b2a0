#pragma once
// The located JSON reader: strict JSON read into a tree in which every value carries the UTF-8
// byte range it occupies and every object member the range of its quoted key.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_error.hpp"
#include "json/json_value.hpp"

namespace qv {

// Byte offsets into a text, start included and end excluded.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t length() const { return end - start; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct JSONMemberNode;

struct JSONNode {
  using Elements = std::vector<JSONNode>;
  using Members = std::vector<JSONMemberNode>;
  // bool, number, string (decoded), array, object, null; the order matches JSONValue::Kind.
  using Kind = std::variant<bool, JSONNumber, std::string, Elements, Members, std::nullptr_t>;

  Kind kind;
  ByteRange range;

  const Elements* elements() const { return std::get_if<Elements>(&kind); }
  const Members* members() const { return std::get_if<Members>(&kind); }
  const std::string* string() const { return std::get_if<std::string>(&kind); }

  // The value held, ranges dropped.
  JSONValue value() const&;
  JSONValue value() &&;

  // The range of a list element, or of an object member's quoted key, named by a path of
  // member keys and decimal list indexes; none for the empty path or a path that leads nowhere.
  std::optional<ByteRange> rangeAtPath(std::span<const std::string> path) const;

  // Whether the node already holds exactly this value with its members in the same order
  // (numbers by value, strings after unescaping).
  bool matches(const JSONValue& value) const;
};

struct JSONMemberNode {
  std::string key;     // decoded
  ByteRange keyRange;  // from the opening quote to just past the closing one
  JSONNode value;
};

struct JSONLocations {
  JSONNode root;

  // Reads UTF-8 bytes into the root node; the first problem is the one error.
  static std::expected<JSONNode, JSONFileError> parse(std::string_view bytes);
  static std::expected<JSONLocations, JSONFileError> fromText(std::string_view text);

  // The text of the document holding `value`, changing as little of `bytes` (the text these
  // locations were read from) as it can: unchanged stretches are copied byte for byte and
  // changed values are written in the document's own indentation and line ending
  // (json_editor.cpp).
  std::string rewriteText(std::string_view bytes, const JSONValue& value) const;
};

}  // namespace qv

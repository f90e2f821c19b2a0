#pragma once
// The located JSON reader: strict JSON read into a tree in which every value carries the UTF-8
// byte range it occupies and every object member the range of its quoted key.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

// A range as the located tree holds it: 32-bit offsets (the reader refuses texts of 4 GiB and
// more), read wherever a ByteRange is wanted.
struct JSONRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::size_t length() const { return end - start; }
  operator ByteRange() const { return {start, end}; }
  friend bool operator==(const JSONRange&, const JSONRange&) = default;
};

// The nodes of one array or object, side by side in the document's storage.
template <class Node>
class JSONNodeList {
 public:
  using value_type = Node;
  using const_iterator = const Node*;
  using iterator = const Node*;

  const Node* begin() const { return static_cast<const Node*>(data_); }
  const Node* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Node& operator[](std::size_t i) const { return begin()[i]; }
  const Node& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("JSONNodeList::at");
    return begin()[i];
  }
  const Node& front() const { return begin()[0]; }
  const Node& back() const { return begin()[size_ - 1]; }

 private:
  friend class JSONNode;
  // The same members in the same order as a node's body, whose place a list shares.
  const void* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint8_t kind_ = 0;
  std::uint8_t flags_ = 0;
};

struct JSONMemberNode;

// A located value. The tree of one read lives in storage that the root node returned by the
// reader owns (copies of the root share it); every other node, and every decoded key and
// string, is a view that stays valid while a root of its tree does. Numbers and strings
// without escapes point back into the text read, which must outlive the tree.
class JSONNode {
 public:
  using Elements = JSONNodeList<JSONNode>;
  using Members = JSONNodeList<JSONMemberNode>;

  JSONRange range;

  // The boolean false at no range.
  JSONNode() : body_{} {}
  JSONNode(const JSONNode& other) noexcept;
  JSONNode(JSONNode&& other) noexcept;
  JSONNode& operator=(const JSONNode& other) noexcept;
  JSONNode& operator=(JSONNode&& other) noexcept;
  ~JSONNode() {
    if (body_.flags_ & kOwnsDocument) release();
  }

  JSONValue::Kind kind() const { return static_cast<JSONValue::Kind>(body_.kind_); }
  const Elements* elements() const;
  const Members* members() const;
  // The decoded text of a string node.
  std::optional<std::string_view> string() const;
  std::optional<bool> boolean() const;
  // The text of a number node, exactly as written.
  std::optional<std::string_view> numberText() const;

  // The value held, ranges dropped.
  JSONValue value() const&;
  JSONValue value() &&;

  // The range of a list element, or of an object member's quoted key, named by a path of
  // member keys and decimal list indexes; none for the empty path or a path that leads nowhere.
  std::optional<ByteRange> rangeAtPath(std::span<const std::string> path) const;

  // Whether the node already holds exactly this value with its members in the same order
  // (numbers by value, strings after unescaping).
  bool matches(const JSONValue& value) const;

 private:
  template <bool kLocated>
  friend class JSONTreeBuilder;
  static constexpr std::uint8_t kTrue = 1;          // a boolean's value
  static constexpr std::uint8_t kOwnsDocument = 2;  // a root holding its tree's storage
  static constexpr std::uint8_t kAsciiKey = 4;      // on a member's value: its key is ASCII

  struct Body {
    // A string's or number's bytes, the nodes of an array or object, or for a root that owns
    // its tree, the tree's storage.
    const void* data_;
    std::uint32_t size_;  // bytes of a string or number, nodes of an array or object
    std::uint8_t kind_;   // a JSONValue::Kind
    std::uint8_t flags_;
  };

  // Itself, or for a root that owns its tree, the tree's own root node.
  const JSONNode& plain() const;
  void retain() const;
  void release();

  // One body read three ways: the members up to `flags_` are the same in each.
  union {
    Body body_;
    Elements elements_;
    Members members_;
  };
};

struct JSONMemberNode {
  std::string_view key;  // decoded
  JSONRange keyRange;    // from the opening quote to just past the closing one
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

#pragma once
// The ordered JSON value model. Objects keep their members in insertion order and numbers keep
// the exact text they were written with; equality compares numbers by value, texts under
// canonical equivalence and objects without regard to member order.
//
// Every value, text and list is one 16-byte cell. Short texts stand in the cell itself; longer
// texts and the items of lists are in a block of the heap (a list's owned by its cell alone, a
// text's shared by its copies, as texts never change), or, for values read from a text, in the
// few large chunks of that document, which are shared: copying such a value takes a reference
// to its document, and a list is copied out of the document into a block of its own the first
// time it is changed. Which references that leaves valid is said at `JSONList`.

#include <atomic>
#include <compare>
#include <concepts>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <new>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_error.hpp"

namespace qv {

// A list of member keys naming a value inside nested objects.
using KeyPath = std::vector<std::string>;

// The keys joined by "." without escaping.
std::string keyPathText(std::span<const std::string> path);
// The same keys in the same order, each compared as Unicode text.
bool sameKeyPath(std::span<const std::string> a, std::span<const std::string> b);

class JSONValue;
struct JSONObject;

namespace json_cells {

// What a value, text or list is made of: a payload (the first eight bytes, or a pointer to a
// block) and what kind of payload it is.
struct Cell {
  union {
    const void* data = nullptr;  // a payload outside the cell
    bool boolean;                // a boolean value
    char text[8];                // a text of at most eight bytes
  };
  std::uint32_t size = 0;  // bytes of a text, items of a list
  std::uint8_t kind = 5;   // a JSONValue::Kind; null
  std::uint8_t flags = 0;
  std::uint8_t shift = 0;  // a payload in a document: its chunk's size and alignment, as a power of two
  std::uint8_t unused = 0;
};
static_assert(sizeof(Cell) == 16);

enum Flag : std::uint8_t {
  kInline = 1,    // the text stands in the cell
  kHeap = 2,      // the payload is a heap block: a list's, which the cell owns alone, or a text's, shared by its copies
  kDocument = 4,  // the payload is in a document's chunk; the cell holds a reference to it
  kBorrowed = 8,  // the cell itself is in a document's chunk and holds no reference of its own
};
constexpr std::size_t kInlineBytes = sizeof(Cell::text);
constexpr std::uint8_t kArrayKind = 3;
constexpr std::uint8_t kObjectKind = 4;

inline std::string_view textOf(const Cell& cell) noexcept {
  if (cell.flags & kInline) return {cell.text, cell.size};
  return {static_cast<const char*>(cell.data), cell.size};
}
// The cell's payload becomes a copy of the text (the kind is left as it is).
void setText(Cell& cell, std::string_view text);
// Copies a list's heap payload; takes a reference to a text's heap block or to a document.
void copy(Cell& to, const Cell& from);
// Gives back what the cell holds; it is left empty, of the same kind.
void destroy(Cell& cell) noexcept;
// How many items a list's payload has room for without moving.
std::size_t capacity(const Cell& cell) noexcept;
// Makes a list's payload a heap block of its own with room for `items` items of `stride`
// cells each, moving or copying the items there.
void ownList(Cell& cell, std::size_t items, std::size_t stride);

}  // namespace json_cells

// The part every value, text and list shares: one cell and what copying, moving and dropping
// it means. A value hands out its cell as the case it holds (`ifString`, `ifArray`, ...), so
// these classes may alias one another.
class [[gnu::may_alias]] JSONCell {
 public:
  JSONCell() noexcept = default;
  JSONCell(const JSONCell& other) { copyFrom(other); }
  JSONCell(JSONCell&& other) noexcept { takeFrom(other); }
  JSONCell& operator=(const JSONCell& other) {
    if (this != &other) {
      JSONCell copied(other);
      replaceWith(copied);
    }
    return *this;
  }
  JSONCell& operator=(JSONCell&& other) noexcept {
    if (this != &other) {
      // Taken first: the other may be an item of this one.
      JSONCell taken(std::move(other));
      replaceWith(taken);
    }
    return *this;
  }
  ~JSONCell() {
    if (cell_.flags & (json_cells::kHeap | json_cells::kDocument)) json_cells::destroy(cell_);
  }

 protected:
  explicit JSONCell(std::uint8_t kind) noexcept { cell_.kind = kind; }

  void copyFrom(const JSONCell& other) {
    if (other.cell_.flags & (json_cells::kHeap | json_cells::kDocument)) {
      json_cells::copy(cell_, other.cell_);
    } else {
      cell_ = other.cell_;
    }
  }
  void takeFrom(JSONCell& other) noexcept {
    if (other.cell_.flags & json_cells::kBorrowed) {
      json_cells::copy(cell_, other.cell_);  // a reference to the document, which cannot fail
      return;
    }
    cell_ = other.cell_;
    if (cell_.flags & (json_cells::kHeap | json_cells::kDocument)) {
      other.cell_.data = nullptr;
      other.cell_.size = 0;
      other.cell_.flags = 0;
    }
  }
  // Drops this cell's payload and takes the other's, leaving the other empty.
  void replaceWith(JSONCell& other) noexcept {
    json_cells::destroy(cell_);
    cell_ = other.cell_;
    other.cell_ = json_cells::Cell{};
  }

  json_cells::Cell cell_;

  friend class JSONValue;
  friend class JSONValueBuilder;
  template <bool kLocated>
  friend class JSONTreeBuilder;
};

// A text: a string value, a member's key or a number's text. Reads like a std::string_view
// and turns into a std::string where one is wanted.
class [[gnu::may_alias]] JSONString : public JSONCell {
 public:
  using value_type = char;
  using size_type = std::size_t;
  using const_iterator = const char*;
  using iterator = const char*;
  static constexpr size_type npos = std::string_view::npos;

  JSONString() noexcept : JSONCell(2) {}
  JSONString(std::string_view text) : JSONCell(2) { json_cells::setText(cell_, text); }
  JSONString(const std::string& text) : JSONString(std::string_view(text)) {}
  JSONString(const char* text) : JSONString(std::string_view(text)) {}

  std::string_view view() const noexcept { return json_cells::textOf(cell_); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return view().data(); }
  size_type size() const noexcept { return cell_.size; }
  size_type length() const noexcept { return cell_.size; }
  bool empty() const noexcept { return cell_.size == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  const char* cbegin() const noexcept { return begin(); }
  const char* cend() const noexcept { return end(); }
  char operator[](size_type i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }

  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  bool contains(std::string_view s) const noexcept { return view().find(s) != npos; }
  bool contains(char c) const noexcept { return view().find(c) != npos; }
  size_type find(std::string_view s, size_type pos = 0) const noexcept { return view().find(s, pos); }
  size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
  size_type rfind(std::string_view s, size_type pos = npos) const noexcept { return view().rfind(s, pos); }
  size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
  size_type find_first_of(std::string_view s, size_type pos = 0) const noexcept { return view().find_first_of(s, pos); }
  size_type find_first_not_of(std::string_view s, size_type pos = 0) const noexcept {
    return view().find_first_not_of(s, pos);
  }
  size_type find_last_of(std::string_view s, size_type pos = npos) const noexcept { return view().find_last_of(s, pos); }
  size_type find_last_not_of(std::string_view s, size_type pos = npos) const noexcept {
    return view().find_last_not_of(s, pos);
  }
  std::string substr(size_type pos = 0, size_type count = npos) const { return std::string(view().substr(pos, count)); }
  int compare(std::string_view other) const noexcept { return view().compare(other); }

  friend bool operator==(const JSONString& a, const JSONString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const JSONString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const JSONString& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const JSONString& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const JSONString& a, const JSONString& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const JSONString& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const JSONString& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JSONString& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const JSONString& a, std::string_view b) { return std::string(a.view()).append(b); }
  friend std::string operator+(const JSONString& a, const char* b) { return std::string(a.view()).append(b); }
  friend std::string operator+(const JSONString& a, const std::string& b) { return std::string(a.view()).append(b); }
  friend std::string operator+(const JSONString& a, const JSONString& b) { return std::string(a.view()).append(b.view()); }
  friend std::string operator+(const JSONString& a, char b) { return std::string(a.view()) + b; }
  friend std::string operator+(std::string_view a, const JSONString& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const char* a, const JSONString& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const std::string& a, const JSONString& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(char a, const JSONString& b) { return std::string(1, a).append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const JSONString& text);
};

struct [[gnu::may_alias]] JSONNumber {
  JSONString text;  // exactly as written; always passes `isValid`

  // None when the text fails the JSON number syntax.
  static std::optional<JSONNumber> fromText(std::string_view text);
  static JSONNumber fromInteger(std::int64_t value);
  static bool isValid(std::string_view text);

  // Equal texts; else equal as decimals (38 digits, exponent -128..127); else equal as doubles.
  friend bool operator==(const JSONNumber& a, const JSONNumber& b);
};

// The items of an array or the members of an object, side by side; used like a std::vector.
//
// References and pointers to items and members, and to the texts in them, stay valid as a
// vector's do, for a list read from a text as for one built by hand: across every change that
// leaves the list's size as it is (replacing a value, renaming a key, changing a value nested in
// another item, a lookup through a non-const object); only a change of size (adding, inserting,
// erasing, resizing, clearing, or a `reserve` that moves the items) may end them. They show the
// item as it now is, with one exception:
//
// A list read from a text shares its items with its document and with every copy of it. The
// first non-const access to such a list (the non-const `data`, `begin`, `end`, `rbegin`, `rend`,
// `[]`, `at`, `front` and `back`, every change, and the non-const `JSONObject::getValue`,
// `setValue`, `setValueAtPath` and `modifyValueAtPath`, which go through them) copies its items
// out into a block of its own. References taken into its items before that access stay valid,
// but keep showing the items as they were: a later change of an item through the list is not
// seen through them. The list keeps its document alive for them until its items move (a change
// of size that outgrows the block, a growing `reserve`) or the list goes. References into the
// long texts and nested lists of its items are not affected, since the copied items still share
// those: a nested list detaches references into its own items at its own first non-const access.
// References taken after that access follow the vector's rule.
template <class Item, std::uint8_t kListKind>
class [[gnu::may_alias]] JSONList : public JSONCell {
 public:
  using value_type = Item;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Item&;
  using const_reference = const Item&;
  using pointer = Item*;
  using const_pointer = const Item*;
  using iterator = Item*;
  using const_iterator = const Item*;
  using reverse_iterator = std::reverse_iterator<Item*>;
  using const_reverse_iterator = std::reverse_iterator<const Item*>;

  JSONList() noexcept : JSONCell(kListKind) {}
  JSONList(std::initializer_list<Item> items) : JSONList() { append(items.begin(), items.end()); }
  template <std::input_iterator It>
  JSONList(It first, It last) : JSONList() {
    append(first, last);
  }
  JSONList(const std::vector<Item>& items) : JSONList() { append(items.begin(), items.end()); }
  JSONList(std::vector<Item>&& items) : JSONList() {
    append(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }

  size_type size() const noexcept { return cell_.size; }
  bool empty() const noexcept { return cell_.size == 0; }
  size_type capacity() const noexcept { return json_cells::capacity(cell_); }

  const Item* data() const noexcept { return static_cast<const Item*>(cell_.data); }
  const Item* begin() const noexcept { return data(); }
  const Item* end() const noexcept { return data() + size(); }
  const Item* cbegin() const noexcept { return begin(); }
  const Item* cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const Item& operator[](size_type i) const noexcept { return data()[i]; }
  const Item& at(size_type i) const {
    if (i >= size()) throw std::out_of_range("JSONList::at");
    return data()[i];
  }
  const Item& front() const noexcept { return data()[0]; }
  const Item& back() const noexcept { return data()[size() - 1]; }
  operator std::span<const Item>() const noexcept { return {data(), size()}; }
  operator std::vector<Item>() const { return std::vector<Item>(begin(), end()); }

  // Changing access: the list's payload becomes its own first.
  Item* data() { return own(); }
  Item* begin() { return own(); }
  Item* end() { return own() + size(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  Item& operator[](size_type i) { return own()[i]; }
  Item& at(size_type i) {
    if (i >= size()) throw std::out_of_range("JSONList::at");
    return own()[i];
  }
  Item& front() { return own()[0]; }
  Item& back() { return own()[size() - 1]; }

  void reserve(size_type items) {
    if (items > capacity() || !(cell_.flags & json_cells::kHeap)) json_cells::ownList(cell_, std::max(items, size()), stride());
  }
  void push_back(const Item& item) { emplace_back(item); }
  void push_back(Item&& item) { emplace_back(std::move(item)); }
  template <class... Args>
  Item& emplace_back(Args&&... args) {
    // Made first: the arguments may be items of this list.
    Item made(std::forward<Args>(args)...);
    if (!(cell_.flags & json_cells::kHeap) || size() == capacity()) {
      json_cells::ownList(cell_, std::max<size_type>(4, size() * 2), stride());
    }
    Item* placed = ::new (static_cast<void*>(const_cast<Item*>(data()) + size())) Item(std::move(made));
    ++cell_.size;
    return *placed;
  }
  iterator insert(const_iterator position, Item item) {
    const auto index = static_cast<difference_type>(position - cbegin());
    push_back(std::move(item));
    std::rotate(begin() + index, end() - 1, end());
    return begin() + index;
  }
  template <std::input_iterator It>
  iterator insert(const_iterator position, It first, It last) {
    const auto index = static_cast<difference_type>(position - cbegin());
    const auto old = static_cast<difference_type>(size());
    append(first, last);
    std::rotate(begin() + index, begin() + old, end());
    return begin() + index;
  }
  iterator insert(const_iterator position, std::initializer_list<Item> items) {
    return insert(position, items.begin(), items.end());
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = static_cast<size_type>(first - cbegin());
    const auto to = static_cast<size_type>(last - cbegin());
    if (from == to) return begin() + from;
    Item* items = own();
    std::move(items + to, items + size(), items + from);
    std::destroy(items + size() - (to - from), items + size());
    cell_.size -= static_cast<std::uint32_t>(to - from);
    return items + from;
  }
  void pop_back() { erase(cend() - 1); }
  void clear() noexcept { json_cells::destroy(cell_); }
  void resize(size_type items) {
    if (items < size()) erase(cbegin() + items, cend());
    while (size() < items) emplace_back();
  }

  // Removes the items the predicate picks, keeping the others in order; the count removed.
  template <class Predicate>
  friend size_type erase_if(JSONList& list, Predicate picks) {
    const size_type before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), picks), list.end());
    return before - list.size();
  }

  friend bool operator==(const JSONList& a, const JSONList& b)
    requires std::equality_comparable<Item>
  {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr std::size_t stride() { return sizeof(Item) / sizeof(json_cells::Cell); }

  Item* own() {
    if (!(cell_.flags & json_cells::kHeap) && cell_.size) json_cells::ownList(cell_, size(), stride());
    return static_cast<Item*>(const_cast<void*>(cell_.data));
  }

  template <class It>
  void append(It first, It last) {
    if constexpr (std::forward_iterator<It>) reserve(size() + static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
};

struct [[gnu::may_alias]] JSONObject {
  struct Member;
  using Members = JSONList<Member, json_cells::kObjectKind>;
  Members members;  // unique keys, in order of first insertion

  JSONObject() = default;
  // Later members with a key already given replace the value and keep the first position.
  explicit JSONObject(std::vector<Member> list);
  JSONObject(std::initializer_list<std::pair<std::string, JSONValue>> pairs);

  // The value of the first member with an equal key, or null when there is none.
  const JSONValue* getValue(std::string_view key) const;
  JSONValue* getValue(std::string_view key);
  // Replaces in place, appends a new member, or (with none) removes the member.
  void setValue(std::optional<JSONValue> value, std::string_view key);

  std::vector<std::string> keys() const;
  bool isEmpty() const { return members.empty(); }
  // The string elements of the member's array (`JSONValue::stringItems`); empty when absent.
  std::vector<std::string> stringList(std::string_view key) const;

  // Key paths go through objects only. The empty path reads the object itself.
  std::optional<JSONValue> getValueAtPath(std::span<const std::string> path) const;
  // Sets, or with none removes, creating missing parents when setting and removing every
  // object a removal leaves empty, upward. A removal never creates parents.
  void setValueAtPath(std::span<const std::string> path, std::optional<JSONValue> value);
  void modifyValueAtPath(std::span<const std::string> path,
                         const std::function<void(std::optional<JSONValue>&)>& change);

  // Reads a text whose top-level value must be an object.
  static std::expected<JSONObject, JSONFileError> parse(std::string_view text);

  // The writer's text with the default style (json_writer.cpp).
  std::string formatDefault() const;

  friend bool operator==(const JSONObject& a, const JSONObject& b);
};

class [[gnu::may_alias]] JSONValue : public JSONCell {
 public:
  using Array = JSONList<JSONValue, json_cells::kArrayKind>;
  enum class Kind { boolean, number, string, array, object, null };

  JSONValue() noexcept = default;
  JSONValue(std::nullptr_t) noexcept {}
  JSONValue(bool value) noexcept : JSONCell(0) { cell_.boolean = value; }
  JSONValue(JSONNumber value) noexcept : JSONCell(std::move(value.text)) { cell_.kind = 1; }
  JSONValue(JSONString value) noexcept : JSONCell(std::move(value)) { cell_.kind = 2; }
  JSONValue(const std::string& value) : JSONValue(JSONString(value)) {}
  JSONValue(std::string_view value) : JSONValue(JSONString(value)) {}
  JSONValue(const char* value) : JSONValue(JSONString(value)) {}
  JSONValue(Array value) noexcept : JSONCell(std::move(value)) { cell_.kind = json_cells::kArrayKind; }
  JSONValue(JSONObject value) noexcept;
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JSONValue(T value);

  Kind kind() const { return static_cast<Kind>(cell_.kind); }
  bool isNull() const { return kind() == Kind::null; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isNumber() const { return kind() == Kind::number; }
  bool isString() const { return kind() == Kind::string; }
  bool isArray() const { return kind() == Kind::array; }
  bool isObject() const { return kind() == Kind::object; }

  // The payload of one case, or null when the value is of another case.
  const bool* ifBool() const { return isBool() ? &cell_.boolean : nullptr; }
  const JSONNumber* ifNumber() const { return isNumber() ? reinterpret_cast<const JSONNumber*>(this) : nullptr; }
  const JSONString* ifString() const { return isString() ? reinterpret_cast<const JSONString*>(this) : nullptr; }
  const Array* ifArray() const { return isArray() ? reinterpret_cast<const Array*>(this) : nullptr; }
  Array* ifArray() { return isArray() ? reinterpret_cast<Array*>(this) : nullptr; }
  const JSONObject* ifObject() const { return isObject() ? reinterpret_cast<const JSONObject*>(this) : nullptr; }
  JSONObject* ifObject() { return isObject() ? reinterpret_cast<JSONObject*>(this) : nullptr; }

  // Reads a text of any top-level value.
  static std::expected<JSONValue, JSONFileError> parse(std::string_view text);

  // For an array, its string elements in order (other elements skipped); else empty.
  std::vector<std::string> stringItems() const;

  // Writing in the house style (json_writer.cpp): `room` is the columns left on the first
  // line, `width` the print width; no line break after the last line.
  std::string format(std::string_view indent, std::string_view newline, int level, int room, int width) const;
  // Two-space indent, "\n", level 0, room and width 80.
  std::string formatDefault() const;
  // The one-line text of an array of plain values when it fits the room; none otherwise.
  static std::optional<std::string> formatArrayOnOneLine(std::span<const JSONValue> elements, int room);
  // A one-line text of at most `limit` user-perceived characters, cut with "…".
  std::string shortText(int limit) const;

  friend bool operator==(const JSONValue& a, const JSONValue& b);
};
static_assert(sizeof(JSONValue) == sizeof(json_cells::Cell));

// A hash that agrees with `==`, for finding values among many: equal values hash alike.
// Numbers hash their double (numbers equal as decimals are the same double), texts their
// canonical form, objects their members in any order.
struct JSONValueHash {
  std::size_t operator()(const JSONValue& value) const;
};

struct JSONObject::Member {
  JSONString key;
  JSONValue value;
};
static_assert(sizeof(JSONObject) == sizeof(json_cells::Cell));
static_assert(sizeof(JSONObject::Member) == 2 * sizeof(json_cells::Cell));

inline JSONValue::JSONValue(JSONObject value) noexcept : JSONCell(std::move(value.members)) {
  cell_.kind = json_cells::kObjectKind;
}
template <std::integral T>
  requires(!std::same_as<T, bool>)
inline JSONValue::JSONValue(T value) : JSONValue(JSONNumber::fromInteger(static_cast<std::int64_t>(value))) {}

inline JSONObject::JSONObject(std::initializer_list<std::pair<std::string, JSONValue>> pairs) {
  for (const auto& [key, value] : pairs) setValue(value, key);
}

}  // namespace qv

template <>
struct std::hash<qv::JSONString> {
  std::size_t operator()(const qv::JSONString& text) const noexcept { return std::hash<std::string_view>{}(text.view()); }
};

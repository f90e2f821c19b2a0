#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "json/json_locations.hpp"
#include "text/integer_text.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

constexpr int kMaxDepth = 64;

// Ends reading at the first problem; caught at the entry point and never leaves this file.
struct ReadFailure {
  JSONFileError error;
};

// Bytes that end a run of plain string bytes: control characters, '"', '\\' and, to note
// that the run needs UTF-8 checking, every byte of 0x80 and above.
constexpr std::array<std::uint8_t, 256> kStringStop = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int b = 0x80; b < 0x100; ++b) table[b] = 2;
  return table;
}();

constexpr std::array<bool, 256> kNumberByte = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("+-.eE0123456789")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Hash of a key under canonical equivalence: ASCII keys hash their bytes, others their NFD form.
std::size_t keyHash(std::string_view key) { return text::CanonicalHash{}(key); }

// The keys of the object being read, which lie on the reader's member stack from `base` on.
// Short objects compare keys directly; past that an open-addressing table of member indexes
// keyed by hash keeps the check near-linear without copying any key.
class KeySet {
 public:
  explicit KeySet(std::size_t base) : base_(base) {}

  // False when the key of member `top` (on `stack`) was already among the members before it.
  bool insertLast(const JSONNode::Members& stack) {
    const std::size_t count = stack.size() - base_;
    const std::string& key = stack.back().key;
    if (slots_.empty()) {
      for (std::size_t i = base_; i + 1 < stack.size(); ++i) {
        if (text::canonicallyEqual(stack[i].key, key)) return false;
      }
      if (count <= kShortObject) return true;
      rebuild(stack, count * 4, count);
      return true;
    }
    if (count * 2 > slots_.size()) rebuild(stack, slots_.size() * 2, count - 1);
    return place(stack, stack.size() - 1 - base_, keyHash(key), true);
  }

 private:
  static constexpr std::size_t kShortObject = 8;

  // Places the first `count` members of the object, known to be distinct.
  void rebuild(const JSONNode::Members& stack, std::size_t capacity, std::size_t count) {
    std::size_t size = 16;
    while (size < capacity) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t i = 0; i < count; ++i) place(stack, i, keyHash(stack[base_ + i].key), false);
  }

  // Returns false when `check` is set and an equal key is already present.
  bool place(const JSONNode::Members& stack, std::size_t index, std::size_t hash, bool check) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
        return true;
      }
      if (check) {
        const std::string& existing = stack[base_ + slots_[slot] - 1].key;
        if (text::canonicallyEqual(existing, stack[base_ + index].key)) return false;
      }
    }
  }

  std::size_t base_;
  std::vector<std::uint32_t> slots_;
};

class Reader {
 public:
  Reader(std::string_view bytes, JSONNode::Elements& elementStack, JSONNode::Members& memberStack)
      : s_(bytes), n_(bytes.size()), elementStack_(elementStack), memberStack_(memberStack) {}

  JSONNode document() {
    skipWhitespace();
    JSONNode root = value();
    skipWhitespace();
    if (pos_ != n_) fail("text after the end of the document", pos_);
    return root;
  }

 private:
  [[noreturn]] void fail(const char* reason, std::size_t at) {
    throw ReadFailure{JSONFileError::invalidJSON(at, reason)};
  }

  unsigned char byte() const { return static_cast<unsigned char>(s_[pos_]); }

  void skipWhitespace() {
    while (pos_ < n_) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  JSONNode value() {
    if (pos_ >= n_) fail("unexpected end of text", pos_);
    switch (s_[pos_]) {
      case '"': {
        const std::size_t start = pos_;
        std::string decoded = string();
        return JSONNode{std::move(decoded), {start, pos_}};
      }
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number();
      case '[': return array();
      case '{': return object();
      case 't': return word("true", JSONNode::Kind(true));
      case 'f': return word("false", JSONNode::Kind(false));
      case 'n': return word("null", JSONNode::Kind(nullptr));
      default: fail("unexpected character", pos_);
    }
  }

  JSONNode word(std::string_view expected, JSONNode::Kind kind) {
    const std::size_t start = pos_;
    for (char c : expected) {
      if (pos_ >= n_ || s_[pos_] != c) {
        throw ReadFailure{JSONFileError::invalidJSON(pos_, "expected " + std::string(expected))};
      }
      ++pos_;
    }
    return JSONNode{std::move(kind), {start, pos_}};
  }

  JSONNode number() {
    const std::size_t start = pos_;
    while (pos_ < n_ && kNumberByte[byte()]) ++pos_;
    const std::string_view text = s_.substr(start, pos_ - start);
    if (!JSONNumber::isValid(text)) fail("not a valid number", start);
    return JSONNode{JSONNumber{std::string(text)}, {start, pos_}};
  }

  void enter(std::size_t at) {
    if (++depth_ > kMaxDepth) fail("nested too deeply", at);
  }

  // After an element or member value: true at ",", false at the closing byte.
  bool nextOrClose(char close) {
    skipWhitespace();
    if (pos_ >= n_) fail("unexpected end of text", pos_);
    if (s_[pos_] == ',') {
      ++pos_;
      return true;
    }
    if (s_[pos_] == close) {
      ++pos_;
      return false;
    }
    fail("expected , or the end of the list", pos_);
  }

  JSONNode array() {
    const std::size_t start = pos_;
    enter(start);
    ++pos_;
    skipWhitespace();
    // Elements gather on a stack shared by all levels and move into a list of exact size at
    // the end, so a long array costs no repeated regrowth.
    const std::size_t base = elementStack_.size();
    if (pos_ < n_ && s_[pos_] == ']') {
      ++pos_;
    } else {
      do {
        skipWhitespace();
        elementStack_.push_back(value());
      } while (nextOrClose(']'));
    }
    --depth_;
    JSONNode::Elements elements(std::make_move_iterator(elementStack_.begin() + static_cast<std::ptrdiff_t>(base)),
                                std::make_move_iterator(elementStack_.end()));
    elementStack_.resize(base);
    return JSONNode{std::move(elements), {start, pos_}};
  }

  JSONNode object() {
    const std::size_t start = pos_;
    enter(start);
    ++pos_;
    skipWhitespace();
    const std::size_t base = memberStack_.size();
    if (pos_ < n_ && s_[pos_] == '}') {
      ++pos_;
    } else {
      KeySet seen(base);
      do {
        skipWhitespace();
        if (pos_ >= n_ || s_[pos_] != '"') fail("expected a key", pos_);
        const std::size_t keyStart = pos_;
        std::string key = string();
        memberStack_.push_back(JSONMemberNode{std::move(key), {keyStart, pos_}, JSONNode{}});
        // The duplicate check comes before the ":" is looked for.
        if (!seen.insertLast(memberStack_)) throw ReadFailure{JSONFileError::duplicateKey(memberStack_.back().key)};
        skipWhitespace();
        if (pos_ >= n_ || s_[pos_] != ':') fail("expected : after a key", pos_);
        ++pos_;
        skipWhitespace();
        JSONNode member = value();
        memberStack_.back().value = std::move(member);
      } while (nextOrClose('}'));
    }
    --depth_;
    JSONNode::Members members(std::make_move_iterator(memberStack_.begin() + static_cast<std::ptrdiff_t>(base)),
                              std::make_move_iterator(memberStack_.end()));
    memberStack_.resize(base);
    return JSONNode{std::move(members), {start, pos_}};
  }

  // The position is at the opening quote; ends just past the closing one.
  std::string string() {
    ++pos_;
    std::string out;
    std::size_t runStart = pos_;
    bool runHasHighBytes = false;
    auto flushRun = [&](std::size_t end) {
      const std::string_view run = s_.substr(runStart, end - runStart);
      if (runHasHighBytes) {
        text::appendSanitizedUtf8(out, run);
      } else {
        out.append(run);
      }
      runHasHighBytes = false;
    };
    while (true) {
      while (pos_ < n_) {
        const std::uint8_t kind = kStringStop[byte()];
        if (kind == 0) {
          ++pos_;
        } else if (kind == 2) {
          runHasHighBytes = true;
          ++pos_;
        } else {
          break;
        }
      }
      if (pos_ >= n_) fail("text ends inside a string", n_);
      const char c = s_[pos_];
      if (c == '"') {
        flushRun(pos_);
        ++pos_;
        return out;
      }
      if (c != '\\') fail("control character inside a string", pos_);
      flushRun(pos_);
      ++pos_;
      escape(out);
      runStart = pos_;
    }
  }

  void escape(std::string& out) {
    if (pos_ >= n_) fail("text ends inside a string", n_);
    const char c = s_[pos_++];
    switch (c) {
      case '"': out.push_back('"'); return;
      case '/': out.push_back('/'); return;
      case '\\': out.push_back('\\'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'u': break;
      default: fail("unknown escape", pos_ - 1);
    }
    const char32_t first = hex4();
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (pos_ + 1 >= n_ || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') fail("half of a surrogate pair", pos_);
      pos_ += 2;
      const char32_t second = hex4();
      if (second < 0xDC00 || second > 0xDFFF) fail("half of a surrogate pair", pos_);
      text::appendUtf8(out, 0x10000 + (first - 0xD800) * 0x400 + (second - 0xDC00));
      return;
    }
    if (first >= 0xDC00 && first <= 0xDFFF) fail("half of a surrogate pair", pos_);
    text::appendUtf8(out, first);
  }

  char32_t hex4() {
    char32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= n_) fail("expected four hexadecimal digits", pos_);
      const char c = s_[pos_];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else fail("expected four hexadecimal digits", pos_);
      value = value * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return value;
  }

  std::string_view s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Working stacks of the values being gathered, shared by all levels of one read.
  JSONNode::Elements& elementStack_;
  JSONNode::Members& memberStack_;
};

// Moves out of the node when `Move`, else copies.
template <bool Move>
JSONValue toValue(std::conditional_t<Move, JSONNode&, const JSONNode&> node) {
  auto pass = [](auto& x) -> decltype(auto) {
    if constexpr (Move) return std::move(x);
    else return std::as_const(x);
  };
  switch (node.kind.index()) {
    case 0: return JSONValue(std::get<bool>(node.kind));
    case 1: return JSONValue(pass(std::get<JSONNumber>(node.kind)));
    case 2: return JSONValue(pass(std::get<std::string>(node.kind)));
    case 3: {
      auto& elements = std::get<JSONNode::Elements>(node.kind);
      JSONValue::Array array;
      array.reserve(elements.size());
      for (auto& element : elements) array.push_back(toValue<Move>(element));
      return JSONValue(std::move(array));
    }
    case 4: {
      auto& members = std::get<JSONNode::Members>(node.kind);
      // The reader refuses repeated keys, so members append in text order without a search.
      JSONObject object;
      object.members.reserve(members.size());
      for (auto& member : members) object.members.push_back({pass(member.key), toValue<Move>(member.value)});
      return JSONValue(std::move(object));
    }
    default: return JSONValue(nullptr);
  }
}

}  // namespace

std::expected<JSONNode, JSONFileError> JSONLocations::parse(std::string_view bytes) {
  JSONNode::Elements elementStack;
  JSONNode::Members memberStack;
  try {
    return Reader(bytes, elementStack, memberStack).document();
  } catch (ReadFailure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

std::expected<JSONLocations, JSONFileError> JSONLocations::fromText(std::string_view text) {
  auto root = parse(text);
  if (!root) return std::unexpected(std::move(root.error()));
  return JSONLocations{std::move(*root)};
}

JSONValue JSONNode::value() const& { return toValue<false>(*this); }
JSONValue JSONNode::value() && { return toValue<true>(*this); }

std::optional<ByteRange> JSONNode::rangeAtPath(std::span<const std::string> path) const {
  if (path.empty()) return std::nullopt;
  const JSONNode* current = this;
  ByteRange found;
  for (const auto& key : path) {
    if (const auto* elements = current->elements()) {
      const auto index = text::signedDecimal(key);
      if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= elements->size()) return std::nullopt;
      current = &(*elements)[static_cast<std::size_t>(*index)];
      found = current->range;
    } else if (const auto* members = current->members()) {
      const auto it = std::find_if(members->begin(), members->end(),
                                   [&](const JSONMemberNode& m) { return text::canonicallyEqual(m.key, key); });
      if (it == members->end()) return std::nullopt;
      current = &it->value;
      found = it->keyRange;
    } else {
      return std::nullopt;
    }
  }
  return found;
}

std::expected<JSONValue, JSONFileError> JSONValue::parse(std::string_view text) {
  auto root = JSONLocations::parse(text);
  if (!root) return std::unexpected(std::move(root.error()));
  return std::move(*root).value();
}

std::expected<JSONObject, JSONFileError> JSONObject::parse(std::string_view text) {
  auto value = JSONValue::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (auto* object = value->ifObject()) return std::move(*object);
  return std::unexpected(JSONFileError::notAnObject());
}

}  // namespace qv

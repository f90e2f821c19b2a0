#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "json/json_locations.hpp"
#include "text/integer_text.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

constexpr int kMaxDepth = 64;
// Ranges are 32-bit offsets; a text must end before the last of them.
constexpr std::size_t kMaxLength = 0xFFFFFFFFu;

// Ends reading at the first problem; caught at the entry point and never leaves this file.
struct ReadFailure {
  JSONFileError error;
};

constexpr std::array<bool, 256> kNumberByte = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("+-.eE0123456789")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

constexpr std::array<bool, 256> kWhitespace = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view(" \t\n\r")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Eight bytes at a time: the high bit of each byte of the result that is a quote, a backslash,
// a control character or 0x80 and above. The lowest such bit marks the first of them exactly.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t stringStops(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w) | w;
}

// Storage of one tree: blocks of nodes, lists and decoded texts, freed all at once. Blocks
// grow with the text, so a document takes a few allocations whatever its node count.
class Storage {
 public:
  explicit Storage(std::size_t textLength) : blockSize_(std::max<std::size_t>(textLength / 32, 1024)) {
    firstSize_ = std::max<std::size_t>(textLength / 2, 256);
  }
  Storage(Storage&& other) noexcept
      : head_(std::exchange(other.head_, nullptr)), next_(other.next_), end_(other.end_),
        firstSize_(other.firstSize_), blockSize_(other.blockSize_) {}
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage() {
    while (head_) ::operator delete(std::exchange(head_, head_->next));
  }

  bool empty() const { return head_ == nullptr; }

  // Room for `bytes`, aligned for nodes.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > static_cast<std::size_t>(end_ - next_)) {
      if (head_ && bytes > blockSize_ / 2) return ownBlock(bytes);
      grow(bytes);
    }
    void* at = next_;
    next_ += bytes;
    return at;
  }

 private:
  struct Block {
    Block* next;
    std::max_align_t align[1];
  };

  // A long list gets a block of its own, and the room left in the current one stays in use.
  void* ownBlock(std::size_t bytes) {
    auto* block = static_cast<Block*>(::operator new(bytes + offsetof(Block, align)));
    block->next = head_->next;
    head_->next = block;
    return block->align;
  }

  void grow(std::size_t bytes) {
    const std::size_t wanted = head_ ? blockSize_ : firstSize_;
    const std::size_t size = std::max(bytes, wanted) + offsetof(Block, align);
    auto* block = static_cast<Block*>(::operator new(size));
    block->next = head_;
    head_ = block;
    next_ = reinterpret_cast<char*>(block->align);
    end_ = reinterpret_cast<char*>(block) + size;
  }

  Block* head_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t firstSize_;
  std::size_t blockSize_;
};

}  // namespace

struct JSONDocument {
  explicit JSONDocument(Storage storage) : storage(std::move(storage)) {}
  std::atomic<std::size_t> references{1};
  Storage storage;
  JSONNode root;  // its tree's own root, owning nothing
};

// Reads one text into a tree. Elements and members gather on working stacks shared by all
// levels (and kept between the reads of a thread) and move into the document's storage as one
// list when their array or object closes.
class JSONTreeBuilder {
 public:
  JSONTreeBuilder(std::string_view bytes, Storage& storage)
      : s_(bytes.data()), n_(bytes.size()), storage_(storage), scratch_(scratch()) {}

  JSONNode document() {
    if (n_ > kMaxLength) fail("text too long", kMaxLength);
    // A read that failed may have left nodes behind.
    scratch_.elements.clear();
    scratch_.members.clear();
    skipWhitespace();
    JSONNode root = value();
    skipWhitespace();
    if (pos_ != n_) fail("text after the end of the document", pos_);
    return root;
  }

  // The root, owning the document's storage when there is any.
  static JSONNode own(JSONNode root, Storage storage) {
    if (storage.empty()) return root;
    auto* document = new JSONDocument(std::move(storage));
    document->root = root;
    JSONNode owner;
    owner.range = root.range;
    owner.body_ = {document, 0, root.body_.kind_, static_cast<std::uint8_t>(root.body_.flags_ | JSONNode::kOwnsDocument)};
    return owner;
  }

 private:
  struct Scratch {
    std::vector<JSONNode> elements;
    std::vector<JSONMemberNode> members;
    std::string decoded;
  };

  static Scratch& scratch() {
    thread_local Scratch kept;
    return kept;
  }

  [[noreturn]] static void fail(const char* reason, std::size_t at) {
    throw ReadFailure{JSONFileError::invalidJSON(at, reason)};
  }

  static JSONNode node(JSONValue::Kind kind, const void* data, std::size_t size, std::uint8_t flags, std::size_t start,
                       std::size_t end) {
    JSONNode made;
    made.range = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
    made.body_ = {data, static_cast<std::uint32_t>(size), static_cast<std::uint8_t>(kind), flags};
    return made;
  }

  void skipWhitespace() {
    while (pos_ < n_ && kWhitespace[static_cast<unsigned char>(s_[pos_])]) ++pos_;
  }

  JSONNode value() {
    if (pos_ >= n_) fail("unexpected end of text", pos_);
    switch (s_[pos_]) {
      case '"': {
        const std::size_t start = pos_;
        bool ascii = false;
        const std::string_view text = string(ascii);
        return node(JSONValue::Kind::string, text.data(), text.size(), 0, start, pos_);
      }
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number();
      case '[': return array();
      case '{': return object();
      case 't': return word("true", JSONValue::Kind::boolean, JSONNode::kTrue);
      case 'f': return word("false", JSONValue::Kind::boolean, 0);
      case 'n': return word("null", JSONValue::Kind::null, 0);
      default: fail("unexpected character", pos_);
    }
  }

  JSONNode word(std::string_view expected, JSONValue::Kind kind, std::uint8_t flags) {
    const std::size_t start = pos_;
    for (char c : expected) {
      if (pos_ >= n_ || s_[pos_] != c) {
        throw ReadFailure{JSONFileError::invalidJSON(pos_, "expected " + std::string(expected))};
      }
      ++pos_;
    }
    return node(kind, nullptr, 0, flags, start, pos_);
  }

  // One pass along the number syntax. The reader takes every byte of "+-.eE0123456789" that
  // follows, so a number stopped by one of them is not valid either.
  JSONNode number() {
    const std::size_t start = pos_;
    const char* p = s_ + pos_;
    const char* const end = s_ + n_;
    bool valid = true;
    if (*p == '-') ++p;
    if (p < end && *p == '0') {
      ++p;
    } else if (p < end && *p >= '1' && *p <= '9') {
      while (++p < end && isDigit(*p)) {
      }
    } else {
      valid = false;
    }
    if (valid && p < end && *p == '.') {
      if (++p < end && isDigit(*p)) {
        while (++p < end && isDigit(*p)) {
        }
      } else {
        valid = false;
      }
    }
    if (valid && p < end && (*p == 'e' || *p == 'E')) {
      if (++p < end && (*p == '+' || *p == '-')) ++p;
      if (p < end && isDigit(*p)) {
        while (++p < end && isDigit(*p)) {
        }
      } else {
        valid = false;
      }
    }
    if (!valid || (p < end && kNumberByte[static_cast<unsigned char>(*p)])) fail("not a valid number", start);
    pos_ = static_cast<std::size_t>(p - s_);
    return node(JSONValue::Kind::number, s_ + start, pos_ - start, 0, start, pos_);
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

  // The nodes from `base` on leave the stack for one list in the storage.
  template <class Node>
  const Node* store(std::vector<Node>& stack, std::size_t base) {
    const std::size_t count = stack.size() - base;
    if (count == 0) return nullptr;
    auto* list = static_cast<Node*>(storage_.allocate(count * sizeof(Node)));
    std::uninitialized_move(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), list);
    stack.resize(base);
    return list;
  }

  JSONNode array() {
    const std::size_t start = pos_;
    enter(start);
    ++pos_;
    skipWhitespace();
    auto& stack = scratch_.elements;
    const std::size_t base = stack.size();
    if (pos_ < n_ && s_[pos_] == ']') {
      ++pos_;
    } else {
      do {
        skipWhitespace();
        stack.push_back(value());
      } while (nextOrClose(']'));
    }
    --depth_;
    const std::size_t count = stack.size() - base;
    return node(JSONValue::Kind::array, store(stack, base), count, 0, start, pos_);
  }

  JSONNode object() {
    const std::size_t start = pos_;
    enter(start);
    ++pos_;
    skipWhitespace();
    auto& stack = scratch_.members;
    const std::size_t base = stack.size();
    if (pos_ < n_ && s_[pos_] == '}') {
      ++pos_;
    } else {
      KeySet seen(base);
      do {
        skipWhitespace();
        if (pos_ >= n_ || s_[pos_] != '"') fail("expected a key", pos_);
        const std::size_t keyStart = pos_;
        bool ascii = false;
        const std::string_view key = string(ascii);
        stack.push_back(JSONMemberNode{key, {static_cast<std::uint32_t>(keyStart), static_cast<std::uint32_t>(pos_)}, {}});
        // The duplicate check comes before the ":" is looked for.
        if (!seen.insertLast(stack, ascii)) throw ReadFailure{JSONFileError::duplicateKey(std::string(key))};
        skipWhitespace();
        if (pos_ >= n_ || s_[pos_] != ':') fail("expected : after a key", pos_);
        ++pos_;
        skipWhitespace();
        JSONNode member = value();
        if (ascii) member.body_.flags_ |= JSONNode::kAsciiKey;
        stack.back().value = std::move(member);
      } while (nextOrClose('}'));
    }
    --depth_;
    const std::size_t count = stack.size() - base;
    return node(JSONValue::Kind::object, store(stack, base), count, 0, start, pos_);
  }

  // The keys of the object being read, which lie on the member stack from `base` on. Short
  // objects compare keys directly; past that an open-addressing table of member indexes and
  // key hashes keeps the check near-linear without copying any key, and only keys of equal
  // hash are compared. Keys known to be ASCII compare and hash as bytes.
  class KeySet {
   public:
    explicit KeySet(std::size_t base) : base_(base) {}

    // False when the key of the last member (ASCII or not as `ascii` says) was already among
    // the members before it.
    bool insertLast(const std::vector<JSONMemberNode>& stack, bool ascii) {
      const std::size_t count = stack.size() - base_;
      const std::string_view key = stack.back().key;
      if (slots_.empty()) {
        for (std::size_t i = base_; i + 1 < stack.size(); ++i) {
          if (sameKey(stack[i], key, ascii)) return false;
        }
        if (count <= kShortObject) return true;
        slots_.assign(32, Slot{});  // up to 16 keys
        for (std::size_t i = 0; i < count; ++i) {
          const JSONMemberNode& member = stack[base_ + i];
          place(Slot{static_cast<std::uint32_t>(i + 1), hash(member.key, keyIsAscii(member))});
        }
        return true;
      }
      if (count * 4 > slots_.size() * 3) grow();
      const Slot added{static_cast<std::uint32_t>(count), hash(key, ascii)};
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t at = added.hash & mask;; at = (at + 1) & mask) {
        const Slot slot = slots_[at];
        if (slot.index == 0) {
          slots_[at] = added;
          return true;
        }
        if (slot.hash == added.hash && sameKey(stack[base_ + slot.index - 1], key, ascii)) return false;
      }
    }

   private:
    static constexpr std::size_t kShortObject = 8;

    struct Slot {
      std::uint32_t index = 0;  // the member's place in the object from 1; 0 for a free slot
      std::uint32_t hash = 0;
    };

    static bool keyIsAscii(const JSONMemberNode& member) { return (member.value.body_.flags_ & JSONNode::kAsciiKey) != 0; }

    static bool sameKey(const JSONMemberNode& member, std::string_view key, bool ascii) {
      if (ascii && keyIsAscii(member)) return member.key == key;
      return text::canonicallyEqual(member.key, key);
    }

    // Non-ASCII keys hash their canonical form, so that equivalent keys hash alike.
    static std::uint32_t hash(std::string_view key, bool ascii) {
      if (!ascii) return bytesHash(text::canonicalKey(key));
      return bytesHash(key);
    }

    // A multiply-and-fold hash over eight bytes at a time: keys are short.
    static std::uint32_t bytesHash(std::string_view bytes) {
      constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
      std::uint64_t h = bytes.size() * kMultiplier;
      std::size_t i = 0;
      for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
      }
      if (i < bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, bytes.size() - i);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
      }
      h *= kMultiplier;
      return static_cast<std::uint32_t>(h >> 32);
    }

    // Places a slot of a key known to be distinct.
    void place(Slot added) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = added.hash & mask;
      while (slots_[at].index != 0) at = (at + 1) & mask;
      slots_[at] = added;
    }

    void grow() {
      std::vector<Slot> old(slots_.size() * 2);
      old.swap(slots_);
      for (const Slot& slot : old) {
        if (slot.index != 0) place(slot);
      }
    }

    std::size_t base_;
    std::vector<Slot> slots_;
  };

  // The position is at the opening quote; ends just past the closing one. The decoded text is
  // the string's own bytes when it holds no escape and valid UTF-8, else a copy in the storage.
  std::string_view string(bool& ascii) {
    const std::size_t open = pos_;
    std::size_t p = pos_ + 1;
    bool high = false;
    while (true) {
      while (p + 8 <= n_) {
        std::uint64_t word;
        std::memcpy(&word, s_ + p, 8);
        const std::uint64_t stops = stringStops(word) & kHighs;
        if (stops) {
          p += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
          break;
        }
        p += 8;
      }
      if (p >= n_) fail("text ends inside a string", n_);
      const auto c = static_cast<unsigned char>(s_[p]);
      if (c == '"') break;
      if (c == '\\') return escapedString(open, p, high, ascii);
      if (c < 0x20) fail("control character inside a string", p);
      high = high || c >= 0x80;
      ++p;
    }
    pos_ = p + 1;
    const std::string_view text(s_ + open + 1, p - open - 1);
    ascii = !high;
    if (!high || text::isValidUtf8(text)) return text;
    std::string& out = scratch_.decoded;
    out.clear();
    text::appendSanitizedUtf8(out, text);
    return keep(out);
  }

  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    auto* copy = static_cast<char*>(storage_.allocate(text.size()));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  // A string with escapes, decoded by runs between them; `backslash` is its first escape, and
  // `high` tells whether the bytes before it hold any of 0x80 and above.
  std::string_view escapedString(std::size_t open, std::size_t backslash, bool high, bool& ascii) {
    std::string& out = scratch_.decoded;
    out.clear();
    std::size_t runStart = open + 1;
    bool runHasHighBytes = high;
    auto flushRun = [&](std::size_t end) {
      const std::string_view run(s_ + runStart, end - runStart);
      if (runHasHighBytes) {
        text::appendSanitizedUtf8(out, run);
      } else {
        out.append(run);
      }
      runHasHighBytes = false;
    };
    pos_ = backslash;
    while (true) {
      while (pos_ < n_) {
        const auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        runHasHighBytes = runHasHighBytes || c >= 0x80;
        ++pos_;
      }
      if (pos_ >= n_) fail("text ends inside a string", n_);
      const char c = s_[pos_];
      if (c == '"') {
        flushRun(pos_);
        ++pos_;
        ascii = text::isAscii(out);
        return keep(out);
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

  const char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  Storage& storage_;
  Scratch& scratch_;
};

namespace {

JSONValue toValue(const JSONNode& node) {
  switch (node.kind()) {
    case JSONValue::Kind::boolean: return JSONValue(*node.boolean());
    case JSONValue::Kind::number: return JSONValue(JSONNumber{std::string(*node.numberText())});
    case JSONValue::Kind::string: return JSONValue(*node.string());
    case JSONValue::Kind::array: {
      const auto& elements = *node.elements();
      JSONValue::Array array;
      array.reserve(elements.size());
      for (const auto& element : elements) array.push_back(toValue(element));
      return JSONValue(std::move(array));
    }
    case JSONValue::Kind::object: {
      const auto& members = *node.members();
      // The reader refuses repeated keys, so members append in text order without a search.
      JSONObject object;
      object.members.reserve(members.size());
      for (const auto& member : members) object.members.push_back({std::string(member.key), toValue(member.value)});
      return JSONValue(std::move(object));
    }
    case JSONValue::Kind::null: break;
  }
  return JSONValue(nullptr);
}

}  // namespace

JSONNode::JSONNode(const JSONNode& other) noexcept : range(other.range), body_(other.body_) { retain(); }

JSONNode::JSONNode(JSONNode&& other) noexcept : range(other.range), body_(other.body_) {
  other.body_.flags_ &= static_cast<std::uint8_t>(~kOwnsDocument);
}

JSONNode& JSONNode::operator=(const JSONNode& other) noexcept {
  if (this != &other) {
    other.retain();
    release();
    range = other.range;
    body_ = other.body_;
  }
  return *this;
}

JSONNode& JSONNode::operator=(JSONNode&& other) noexcept {
  if (this != &other) {
    release();
    range = other.range;
    body_ = other.body_;
    other.body_.flags_ &= static_cast<std::uint8_t>(~kOwnsDocument);
  }
  return *this;
}

void JSONNode::retain() const {
  if (body_.flags_ & kOwnsDocument) {
    static_cast<JSONDocument*>(const_cast<void*>(body_.data_))->references.fetch_add(1, std::memory_order_relaxed);
  }
}

void JSONNode::release() {
  if (!(body_.flags_ & kOwnsDocument)) return;
  auto* document = static_cast<JSONDocument*>(const_cast<void*>(body_.data_));
  body_.flags_ &= static_cast<std::uint8_t>(~kOwnsDocument);
  if (document->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete document;
}

const JSONNode& JSONNode::plain() const {
  if (body_.flags_ & kOwnsDocument) return static_cast<const JSONDocument*>(body_.data_)->root;
  return *this;
}

const JSONNode::Elements* JSONNode::elements() const {
  const JSONNode& node = plain();
  return node.kind() == JSONValue::Kind::array ? &node.elements_ : nullptr;
}

const JSONNode::Members* JSONNode::members() const {
  const JSONNode& node = plain();
  return node.kind() == JSONValue::Kind::object ? &node.members_ : nullptr;
}

std::optional<std::string_view> JSONNode::string() const {
  if (kind() != JSONValue::Kind::string) return std::nullopt;
  const JSONNode& node = plain();
  return std::string_view(static_cast<const char*>(node.body_.data_), node.body_.size_);
}

std::optional<bool> JSONNode::boolean() const {
  if (kind() != JSONValue::Kind::boolean) return std::nullopt;
  return (body_.flags_ & kTrue) != 0;
}

std::optional<std::string_view> JSONNode::numberText() const {
  if (kind() != JSONValue::Kind::number) return std::nullopt;
  const JSONNode& node = plain();
  return std::string_view(static_cast<const char*>(node.body_.data_), node.body_.size_);
}

std::expected<JSONNode, JSONFileError> JSONLocations::parse(std::string_view bytes) {
  Storage storage(bytes.size());
  try {
    JSONNode root = JSONTreeBuilder(bytes, storage).document();
    return JSONTreeBuilder::own(std::move(root), std::move(storage));
  } catch (ReadFailure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

std::expected<JSONLocations, JSONFileError> JSONLocations::fromText(std::string_view text) {
  auto root = parse(text);
  if (!root) return std::unexpected(std::move(root.error()));
  return JSONLocations{std::move(*root)};
}

JSONValue JSONNode::value() const& { return toValue(*this); }
JSONValue JSONNode::value() && { return toValue(*this); }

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

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "json/json_document_chunks.hpp"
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

// The bytes at `at` read as one unsigned word, wherever they stand.
template <class Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Past the decimal digits from `p` on, eight bytes at a time. A byte is a digit when its high
// half is 3 both as it is and with 6 added; a carry out of the adding only reaches bytes
// after a non-digit, so the lowest byte marked is the first non-digit exactly.
inline const char* skipDigits(const char* p, const char* end) {
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0ULL;
  constexpr std::uint64_t kThrees = 0x3030303030303030ULL;
  while (end - p >= 8) {
    const auto w = load<std::uint64_t>(p);
    const std::uint64_t notDigits = ((w & kHighHalves) ^ kThrees) | (((w + 0x0606060606060606ULL) & kHighHalves) ^ kThrees);
    if (notDigits) return p + std::countr_zero(notDigits) / 8;
    p += 8;
  }
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// Eight bytes at a time: the high bit of each byte of the result that is a quote, a backslash
// or a control character. The lowest such bit marks the first of them exactly (borrows only
// reach the bytes after it); bytes of 0x80 and above are never marked.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t specialStringBytes(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w);
}

// Copies a text of more than eight bytes: up to 32 with fixed-size, overlapping moves, which
// most numbers and short strings are, instead of a call to memcpy for each.
inline void copyText(char* to, const char* from, std::size_t size) {
  if (size <= 16) {
    const auto head = load<std::uint64_t>(from);
    const auto tail = load<std::uint64_t>(from + size - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size <= 32) {
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + size - 16, tail, 16);
  } else {
    std::memcpy(to, from, size);
  }
}

// Makes `cell` hold a text of a value read into a document (`borrowed` when the cell is in the
// document too): in the cell itself when short, else in the document, copied there unless
// `keptShift` tells the chunk it was decoded into already.
void placeText(json_cells::Cell& cell, std::string_view text, json_cells::DocumentChunks& chunks, std::uint8_t borrowed,
               std::optional<std::uint8_t> keptShift = std::nullopt) {
  cell.size = static_cast<std::uint32_t>(text.size());
  if (text.size() <= json_cells::kInlineBytes) {
    std::memcpy(cell.text, text.data(), text.size());
    cell.flags = json_cells::kInline;
    return;
  }
  if (keptShift) {
    cell.data = text.data();
    cell.shift = *keptShift;
  } else {
    char* copy = chunks.text(text.size(), cell.shift);
    copyText(copy, text.data(), text.size());
    cell.data = copy;
  }
  cell.flags = json_cells::kDocument | borrowed;
}

// Working memory above this size is given back once it has served, so that a one-off read
// leaves nothing behind; below it, it stays with the thread for the next read. Stacks above it
// are mappings of their own rather than blocks of the C heap, which copies a growing block
// instead of moving its pages once freed blocks have raised the size it maps blocks from.
constexpr std::size_t kKeptBytes = 64 * 1024;

// Memory mapped directly: whole pages, given back to the system when unmapped.
struct Mapping {
  void* data = nullptr;
  std::size_t bytes = 0;

  static std::size_t pages(std::size_t bytes) {
    static const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + pageSize - 1) / pageSize * pageSize;
  }
};

// A std::vector's memory handed back when it grew past what a thread keeps.
template <class Vector>
void giveBackIfLarge(Vector& vector) {
  if (vector.capacity() * sizeof(typename Vector::value_type) > kKeptBytes) Vector().swap(vector);
}

// Storage of one tree: blocks of nodes, lists and decoded texts, freed all at once. Blocks
// grow with the text, so a document takes a few allocations whatever its node count.
class Storage {
 public:
  explicit Storage(std::size_t textLength) : blockSize_(std::max<std::size_t>(textLength / 32, 1024)) {
    firstSize_ = std::max<std::size_t>(textLength / 2, 256);
  }
  Storage(Storage&& other) noexcept
      : head_(std::exchange(other.head_, nullptr)), adopted_(std::exchange(other.adopted_, nullptr)),
        next_(other.next_), end_(other.end_), firstSize_(other.firstSize_), blockSize_(other.blockSize_) {}
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage() {
    // The list of adopted blocks lives in the storage's own blocks, so it goes first.
    for (Adopted* adopted = adopted_; adopted; adopted = adopted->next) ::munmap(adopted->mapping.data, adopted->mapping.bytes);
    while (head_) ::operator delete(std::exchange(head_, head_->next));
  }

  bool empty() const { return head_ == nullptr; }

  // Takes over the mapping that `release` hands over, to be unmapped with the storage.
  template <class Release>
  void* adopt(Release release) {
    auto* adopted = static_cast<Adopted*>(allocate(sizeof(Adopted)));
    *adopted = {adopted_, release()};
    adopted_ = adopted;
    return adopted->mapping.data;
  }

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

  struct Adopted {
    Adopted* next;
    Mapping mapping;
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
  Adopted* adopted_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t firstSize_;
  std::size_t blockSize_;
};

// A working stack of nodes: a block of the C heap while it is small, a mapping of its own once
// it is large, which grows by moving its pages instead of copying them into a second block and
// which a tree's storage can take over whole, so that a long list is never held twice. Nodes on
// the stacks own no document, so their bytes move as they stand.
template <class Node>
class NodeStack {
 public:
  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() { freeBlock(); }

  std::size_t size() const { return size_; }
  Node* data() { return data_; }
  Node& operator[](std::size_t i) { return data_[i]; }
  const Node& operator[](std::size_t i) const { return data_[i]; }
  Node& back() { return data_[size_ - 1]; }
  const Node& back() const { return data_[size_ - 1]; }

  Node& emplace_back() {
    if (size_ == capacity_) reserve(std::max<std::size_t>(capacity_ * 2, 64));
    return *::new (static_cast<void*>(data_ + size_++)) Node();
  }

  // Drops the nodes from `size` on.
  void resize(std::size_t size) {
    std::destroy(data_ + size, data_ + size_);
    size_ = size;
  }

  // Whether the stack is a mapping, which `release` can hand over.
  bool mapped() const { return isMapped(capacity_); }

  // Hands over the mapping, cut to the nodes it holds; the first `keep` nodes go on in a block
  // of their own.
  Mapping release(std::size_t keep) {
    NodeStack rest;
    rest.reserve(std::max<std::size_t>(keep * 2, 64));
    std::memcpy(static_cast<void*>(rest.data_), static_cast<const void*>(data_), keep * sizeof(Node));
    const Mapping handed{data_, Mapping::pages(size_ * sizeof(Node))};
    const std::size_t mappedBytes = Mapping::pages(capacity_ * sizeof(Node));
    if (handed.bytes < mappedBytes) ::munmap(static_cast<char*>(handed.data) + handed.bytes, mappedBytes - handed.bytes);
    data_ = std::exchange(rest.data_, nullptr);
    capacity_ = std::exchange(rest.capacity_, 0);
    size_ = keep;
    return handed;
  }

  void giveBackIfLarge() {
    if (capacity_ * sizeof(Node) <= kKeptBytes) return;
    resize(0);
    freeBlock();
  }

 private:
  static bool isMapped(std::size_t capacity) { return capacity * sizeof(Node) > kKeptBytes; }

  void reserve(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(Node);
    void* grown = nullptr;
    if (!isMapped(capacity)) {
      grown = std::realloc(static_cast<void*>(data_), bytes);
      if (!grown) throw std::bad_alloc();
    } else if (mapped()) {
      grown = ::mremap(data_, Mapping::pages(capacity_ * sizeof(Node)), Mapping::pages(bytes), MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) throw std::bad_alloc();
    } else {
      grown = ::mmap(nullptr, Mapping::pages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown == MAP_FAILED) throw std::bad_alloc();
      if (size_) std::memcpy(grown, static_cast<const void*>(data_), size_ * sizeof(Node));
      std::free(data_);
    }
    data_ = static_cast<Node*>(grown);
    capacity_ = capacity;
  }

  void freeBlock() {
    if (mapped()) {
      ::munmap(data_, Mapping::pages(capacity_ * sizeof(Node)));
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
  }

  Node* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A member as the value reader keeps it: its key's cell (whose spare byte tells whether the
// key is ASCII) and its value's.
struct ValueMember {
  json_cells::Cell key;
  json_cells::Cell value;
};

}  // namespace

struct JSONDocument {
  explicit JSONDocument(Storage storage) : storage(std::move(storage)) {}
  std::atomic<std::size_t> references{1};
  Storage storage;
  JSONNode root;  // its tree's own root, owning nothing
};

// Reads one text into a tree: a located tree of nodes with their ranges (`kLocated`), or the
// cells of a value, in the chunks of its document. Elements and members gather on working
// stacks shared by all levels and move into the document's storage as one list when their
// array or object closes; in a located tree a long list stays in the stack's block, which the
// storage takes over. Small stacks are kept between the reads of a thread, large ones given
// back when the read ends. A value's texts are copied into its document.
template <bool kLocated>
class JSONTreeBuilder {
  using Node = std::conditional_t<kLocated, JSONNode, json_cells::Cell>;
  using Member = std::conditional_t<kLocated, JSONMemberNode, ValueMember>;
  using TreeStorage = std::conditional_t<kLocated, Storage, json_cells::DocumentChunks>;

 public:
  JSONTreeBuilder(std::string_view bytes, TreeStorage& storage)
      : s_(bytes.data()), n_(bytes.size()), storage_(storage), scratch_(scratch()) {
    if constexpr (!kLocated) storage_.followRead(&pos_, n_);
  }

  Node document() {
    if (n_ > kMaxLength) fail("text too long", kMaxLength);
    // A read that failed may have left nodes behind.
    scratch_.elements.resize(0);
    scratch_.members.resize(0);
    skipWhitespace();
    const std::size_t start = pos_;
    const Body read = value();
    const std::size_t end = pos_;
    skipWhitespace();
    if (pos_ != n_) fail("text after the end of the document", pos_);
    if constexpr (kLocated) {
      JSONNode root;
      root.range = range(start, end);
      root.body_ = read;
      return root;
    } else {
      return read;
    }
  }

  // The root, owning the document's storage when there is any.
  static JSONNode own(JSONNode root, Storage storage)
    requires kLocated
  {
    if (storage.empty()) return root;
    auto* document = new JSONDocument(std::move(storage));
    document->root = root;
    JSONNode owner;
    owner.range = root.range;
    owner.body_ = {document, 0, root.body_.kind_, static_cast<std::uint8_t>(root.body_.flags_ | JSONNode::kOwnsDocument)};
    return owner;
  }

 private:
  struct KeySlot {
    std::uint32_t index = 0;  // the member's place in its object from 1; 0 for a free slot
    std::uint32_t hash = 0;
  };

  struct Scratch {
    NodeStack<Node> elements;
    NodeStack<Member> members;
    std::vector<KeySlot> keySlots;
    std::vector<std::uint32_t> keyHashes;
    std::string decoded;
  };

  static Scratch& scratch() {
    thread_local Scratch kept;
    return kept;
  }

 public:
  // Gives back whatever working memory grew large in this thread's read.
  static void giveBackScratch() {
    Scratch& kept = scratch();
    kept.elements.giveBackIfLarge();
    kept.members.giveBackIfLarge();
    giveBackIfLarge(kept.keySlots);
    giveBackIfLarge(kept.keyHashes);
    giveBackIfLarge(kept.decoded);
  }

 private:
  [[noreturn]] static void fail(const char* reason, std::size_t at) {
    throw ReadFailure{JSONFileError::invalidJSON(at, reason)};
  }

  // The parsing functions hand back a value's body, which fits in two registers, and leave
  // its range to the caller: a whole node returned through memory and copied at once stalls
  // the copy on the narrower writes that made it.
  using Body = std::conditional_t<kLocated, JSONNode::Body, json_cells::Cell>;

  static Body body(JSONValue::Kind kind, const void* data, std::size_t size, std::uint8_t flags = 0) {
    Body made{};
    if constexpr (kLocated) {
      made = {data, static_cast<std::uint32_t>(size), static_cast<std::uint8_t>(kind), flags};
    } else {
      made.data = data;
      made.size = static_cast<std::uint32_t>(size);
      made.kind = static_cast<std::uint8_t>(kind);
      made.flags = flags;
    }
    return made;
  }

  // A string's or number's text: in a value, short ones stand in the cell and others point
  // into the document: at the decoded copy already made there (`textKept_`, in the chunk
  // `textShift_` tells), or at a copy made now.
  Body textBody(JSONValue::Kind kind, std::string_view text) {
    if constexpr (kLocated) {
      return body(kind, text.data(), text.size());
    } else {
      Body made = body(kind, nullptr, 0);
      placeText(made, text, storage_, json_cells::kBorrowed, textKept_ ? std::optional(textShift_) : std::nullopt);
      return made;
    }
  }

  // An array's or object's list, stored in the chunk `shift` tells.
  static Body listBody(JSONValue::Kind kind, const void* list, std::size_t count, std::uint8_t shift) {
    if constexpr (kLocated) {
      return body(kind, list, count);
    } else {
      Body made = body(kind, list, count, count ? json_cells::kDocument | json_cells::kBorrowed : 0);
      made.shift = count ? shift : 0;
      return made;
    }
  }

  static JSONRange range(std::size_t start, std::size_t end) {
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
  }

  void skipWhitespace() {
    while (pos_ < n_ && kWhitespace[static_cast<unsigned char>(s_[pos_])]) ++pos_;
  }

  Body value() {
    if (pos_ >= n_) fail("unexpected end of text", pos_);
    switch (s_[pos_]) {
      case '"': {
        bool ascii = false;
        const std::string_view text = string(ascii);
        return textBody(JSONValue::Kind::string, text);
      }
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number();
      case '[': return array();
      case '{': return object();
      case 't': return word("true", JSONValue::Kind::boolean, true);
      case 'f': return word("false", JSONValue::Kind::boolean, false);
      case 'n': return word("null", JSONValue::Kind::null, false);
      default: fail("unexpected character", pos_);
    }
  }

  Body word(std::string_view expected, JSONValue::Kind kind, bool truth) {
    for (char c : expected) {
      if (pos_ >= n_ || s_[pos_] != c) {
        throw ReadFailure{JSONFileError::invalidJSON(pos_, "expected " + std::string(expected))};
      }
      ++pos_;
    }
    if constexpr (kLocated) {
      return body(kind, nullptr, 0, truth ? JSONNode::kTrue : 0);
    } else {
      Body made = body(kind, nullptr, 0);
      made.boolean = truth;
      return made;
    }
  }

  // One pass along the number syntax. The reader takes every byte of "+-.eE0123456789" that
  // follows, so a number stopped by one of them is not valid either.
  Body number() {
    const std::size_t start = pos_;
    const char* p = s_ + pos_;
    const char* const end = s_ + n_;
    bool valid = true;
    if (*p == '-') ++p;
    if (p < end && *p == '0') {
      ++p;
    } else if (p < end && *p >= '1' && *p <= '9') {
      p = skipDigits(p + 1, end);
    } else {
      valid = false;
    }
    if (valid && p < end && *p == '.') {
      if (++p < end && isDigit(*p)) {
        p = skipDigits(p + 1, end);
      } else {
        valid = false;
      }
    }
    if (valid && p < end && (*p == 'e' || *p == 'E')) {
      if (++p < end && (*p == '+' || *p == '-')) ++p;
      if (p < end && isDigit(*p)) {
        p = skipDigits(p + 1, end);
      } else {
        valid = false;
      }
    }
    if (!valid || (p < end && kNumberByte[static_cast<unsigned char>(*p)])) fail("not a valid number", start);
    pos_ = static_cast<std::size_t>(p - s_);
    textKept_ = false;
    return textBody(JSONValue::Kind::number, std::string_view(s_ + start, pos_ - start));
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

  // The nodes from `base` on leave the stack for one list in the storage. A long list that
  // fills most of its stack stays where it is: the storage takes the stack's block, and the
  // few nodes below it go on in a new one.
  template <class Item>
  const Item* store(NodeStack<Item>& stack, std::size_t base, std::uint8_t& shift) {
    const std::size_t count = stack.size() - base;
    if (count == 0) return nullptr;
    Item* list = nullptr;
    if constexpr (kLocated) {
      if (stack.mapped() && count * sizeof(Item) > kKeptBytes && base * 8 <= count) {
        return static_cast<Item*>(storage_.adopt([&] { return stack.release(base); })) + base;
      }
      list = static_cast<Item*>(storage_.allocate(count * sizeof(Item)));
    } else {
      list = reinterpret_cast<Item*>(storage_.cells(count * sizeof(Item) / sizeof(json_cells::Cell), shift));
    }
    std::uninitialized_move(stack.data() + base, stack.data() + stack.size(), list);
    stack.resize(base);
    return list;
  }

  Body array() {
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
        const std::size_t elementStart = pos_;
        const Body element = value();
        Node& stored = stack.emplace_back();
        if constexpr (kLocated) {
          stored.range = range(elementStart, pos_);
          stored.body_ = element;
        } else {
          stored = element;
        }
      } while (nextOrClose(']'));
    }
    --depth_;
    const std::size_t count = stack.size() - base;
    std::uint8_t shift = 0;
    const Node* list = store(stack, base, shift);
    return listBody(JSONValue::Kind::array, list, count, shift);
  }

  Body object() {
    const std::size_t start = pos_;
    enter(start);
    ++pos_;
    skipWhitespace();
    auto& stack = scratch_.members;
    const std::size_t base = stack.size();
    std::size_t count = 0;
    if (pos_ < n_ && s_[pos_] == '}') {
      ++pos_;
    } else {
      // A short object's keys are compared as they come, so a repeated key is the error even
      // when the text goes wrong after it. A longer object's keys are checked all at once when
      // it closes, or when reading fails inside it: its keys so far all stand before the
      // failure, so a repeat among them is the first problem of the text.
      try {
        do {
          skipWhitespace();
          if (pos_ >= n_ || s_[pos_] != '"') fail("expected a key", pos_);
          const std::size_t keyStart = pos_;
          bool ascii = false;
          const std::string_view key = string(ascii);
          const std::uint8_t keyFlag = ascii ? JSONNode::kAsciiKey : 0;
          Member& member = stack.emplace_back();
          if constexpr (kLocated) {
            member.key = key;
            member.keyRange = range(keyStart, pos_);
            member.value.body_.flags_ = keyFlag;  // read by a check of the keys if the value fails
          } else {
            member.key = textBody(JSONValue::Kind::string, key);
            member.key.unused = ascii;
          }
          if (++count <= kShortObject && repeatsEarlierKey(stack, base)) {
            throw ReadFailure{JSONFileError::duplicateKey(std::string(key))};
          }
          skipWhitespace();
          if (pos_ >= n_ || s_[pos_] != ':') fail("expected : after a key", pos_);
          ++pos_;
          skipWhitespace();
          const std::size_t valueStart = pos_;
          const Body read = value();
          Node& stored = stack[base + count - 1].value;
          if constexpr (kLocated) {
            stored.range = range(valueStart, pos_);
            stored.body_ = read;
            stored.body_.flags_ |= keyFlag;
          } else {
            stored = read;
          }
        } while (nextOrClose('}'));
      } catch (ReadFailure&) {
        if (count > kShortObject) failAtRepeatedKey(stack, base, count);
        throw;
      }
      if (count > kShortObject) failAtRepeatedKey(stack, base, count);
    }
    --depth_;
    std::uint8_t shift = 0;
    const Member* list = store(stack, base, shift);
    return listBody(JSONValue::Kind::object, list, count, shift);
  }

  static constexpr std::size_t kShortObject = 8;

  static bool keyIsAscii(const Member& member) {
    if constexpr (kLocated) {
      return (member.value.body_.flags_ & JSONNode::kAsciiKey) != 0;
    } else {
      return member.key.unused != 0;
    }
  }

  static std::string_view keyOf(const Member& member) {
    if constexpr (kLocated) {
      return member.key;
    } else {
      return json_cells::textOf(member.key);
    }
  }

  // Keys known to be ASCII compare as bytes; others by their canonical form.
  static bool sameKey(const Member& a, const Member& b) {
    if (keyIsAscii(a) && keyIsAscii(b)) return keyOf(a) == keyOf(b);
    return text::canonicallyEqual(keyOf(a), keyOf(b));
  }

  // Whether the key of the member on top of the stack stands among the members from `base` on.
  static bool repeatsEarlierKey(const NodeStack<Member>& stack, std::size_t base) {
    const Member& last = stack.back();
    for (std::size_t i = base; i + 1 < stack.size(); ++i) {
      if (sameKey(stack[i], last)) return true;
    }
    return false;
  }

  // Fails with the first of the `count` keys from `base` on that repeats a key before it. An
  // open-addressing table of member indexes and key hashes, sized once for all the keys, keeps
  // the check linear without copying any key; only keys of equal hash are compared.
  // The hashes come first, so that each insertion can ask for the slot of one a few places
  // ahead: in a table larger than the caches that hides most of the wait for memory.
  void failAtRepeatedKey(const NodeStack<Member>& stack, std::size_t base, std::size_t count) {
    auto& hashes = scratch_.keyHashes;
    hashes.resize(count);
    for (std::size_t i = 0; i < count; ++i) hashes[i] = keyHash(stack[base + i]);
    auto& slots = scratch_.keySlots;
    slots.assign(std::bit_ceil(count * 2), KeySlot{});
    const std::size_t mask = slots.size() - 1;
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) __builtin_prefetch(&slots[hashes[i + kAhead] & mask], 1);
      const Member& member = stack[base + i];
      const KeySlot added{static_cast<std::uint32_t>(i + 1), hashes[i]};
      for (std::size_t at = added.hash & mask;; at = (at + 1) & mask) {
        const KeySlot slot = slots[at];
        if (slot.index == 0) {
          slots[at] = added;
          break;
        }
        if (slot.hash == added.hash && sameKey(stack[base + slot.index - 1], member)) {
          throw ReadFailure{JSONFileError::duplicateKey(std::string(keyOf(member)))};
        }
      }
    }
    // A long object's table would otherwise stay beside the tree for the rest of the read.
    giveBackIfLarge(slots);
    giveBackIfLarge(hashes);
  }

  // Non-ASCII keys hash their canonical form, so that equivalent keys hash alike.
  static std::uint32_t keyHash(const Member& member) {
    if (!keyIsAscii(member)) return bytesHash(text::canonicalKey(keyOf(member)));
    return bytesHash(keyOf(member));
  }

  // A multiply-and-fold hash over eight bytes at a time: keys are short.
  static std::uint32_t bytesHash(std::string_view bytes) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = bytes.size() * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      h = (h ^ load<std::uint64_t>(bytes.data() + i)) * kMultiplier;
      h ^= h >> 29;
    }
    if (i < bytes.size()) {
      h = (h ^ tailWord(bytes)) * kMultiplier;
      h ^= h >> 29;
    }
    h *= kMultiplier;
    return static_cast<std::uint32_t>(h >> 32);
  }

  // The last bytes of a text whose length is not a multiple of eight, read with fixed-size
  // loads (overlapping what came before); a copy of variable length would stall the read of
  // the word it wrote.
  static std::uint64_t tailWord(std::string_view bytes) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    if (size >= 8) return load<std::uint64_t>(data + size - 8);
    if (size >= 4) return load<std::uint32_t>(data) | (std::uint64_t{load<std::uint32_t>(data + size - 4)} << 32);
    return static_cast<unsigned char>(data[0]) | (static_cast<unsigned>(static_cast<unsigned char>(data[size / 2])) << 8) |
           (static_cast<unsigned>(static_cast<unsigned char>(data[size - 1])) << 16);
  }

  // From `p` to the next quote or backslash of a string; `high` is set when a byte of 0x80
  // and above stands before it. The text ending first or a control character fails.
  std::size_t quoteOrEscape(std::size_t p, bool& high) const {
    const std::size_t stop = stringStop(p, high);
    if (stop >= n_) fail("text ends inside a string", n_);
    if (s_[stop] != '"' && s_[stop] != '\\') fail("control character inside a string", stop);
    return stop;
  }

  // From `p` to the first quote, backslash or control character, or the end of the text;
  // `high` is set when a byte of 0x80 and above stands before it.
  std::size_t stringStop(std::size_t p, bool& high) const {
    while (p + 8 <= n_) {
      const auto word = load<std::uint64_t>(s_ + p);
      const std::uint64_t stops = specialStringBytes(word) & kHighs;
      if (stops) {
        const int bit = std::countr_zero(stops);  // the high bit of the first stop
        high = high || (word & kHighs & ((std::uint64_t{1} << bit) - 1)) != 0;
        return p + static_cast<std::size_t>(bit) / 8;
      }
      high = high || (word & kHighs) != 0;
      p += 8;
    }
    for (; p < n_; ++p) {
      const auto c = static_cast<unsigned char>(s_[p]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      high = high || c >= 0x80;
    }
    return p;
  }

  // The position is at the opening quote; ends just past the closing one. The decoded text is
  // the string's own bytes when it holds no escape and valid UTF-8, else a copy in the storage.
  std::string_view string(bool& ascii) {
    const std::size_t open = pos_;
    bool high = false;
    const std::size_t stop = quoteOrEscape(open + 1, high);
    if (s_[stop] == '\\') return escapedString(open, stop, high, ascii);
    pos_ = stop + 1;
    const std::string_view text(s_ + open + 1, stop - open - 1);
    ascii = !high;
    textKept_ = false;
    if (!high || text::isValidUtf8(text)) return text;
    std::string& out = scratch_.decoded;
    out.clear();
    text::appendSanitizedUtf8(out, text);
    return keep(out);
  }

  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* copy = nullptr;
    if constexpr (kLocated) {
      copy = static_cast<char*>(storage_.allocate(text.size()));
    } else {
      copy = storage_.text(text.size(), textShift_);
      textKept_ = true;
    }
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  // A string with escapes, decoded by runs between them; `backslash` is its first escape, and
  // `high` tells whether the bytes before it hold any of 0x80 and above. The decoded bytes
  // are written into the kept buffer directly, which grows only when a longer string comes.
  std::string_view escapedString(std::size_t open, std::size_t backslash, bool high, bool& ascii) {
    std::string& out = scratch_.decoded;
    std::size_t length = 0;
    bool allAscii = true;
    auto room = [&](std::size_t more) {
      if (length + more > out.size()) out.resize(std::max(out.size() * 2, length + more + 64));
      return out.data() + length;
    };
    std::size_t runStart = open + 1;
    std::size_t stop = backslash;
    bool runHigh = high;
    while (true) {
      const std::string_view run(s_ + runStart, stop - runStart);
      if (runHigh) allAscii = false;
      if (runHigh && !text::isValidUtf8(run)) {
        out.resize(length);
        text::appendSanitizedUtf8(out, run);
        length = out.size();
      } else {
        std::memcpy(room(run.size()), run.data(), run.size());
        length += run.size();
      }
      if (s_[stop] == '"') {
        pos_ = stop + 1;
        ascii = allAscii;
        return keep({out.data(), length});
      }
      pos_ = stop + 1;
      length += escape(room(4), allAscii);
      runStart = pos_;
      runHigh = false;
      stop = quoteOrEscape(pos_, runHigh);
    }
  }

  // Decodes the escape after a backslash into `into` (room for four bytes) and says how many
  // bytes it wrote; `allAscii` is cleared when the character is not ASCII.
  std::size_t escape(char* into, bool& allAscii) {
    if (pos_ >= n_) fail("text ends inside a string", n_);
    const char c = s_[pos_++];
    switch (c) {
      case '"': *into = '"'; return 1;
      case '/': *into = '/'; return 1;
      case '\\': *into = '\\'; return 1;
      case 'b': *into = '\b'; return 1;
      case 'f': *into = '\f'; return 1;
      case 'n': *into = '\n'; return 1;
      case 'r': *into = '\r'; return 1;
      case 't': *into = '\t'; return 1;
      case 'u': break;
      default: fail("unknown escape", pos_ - 1);
    }
    char32_t scalar = hex4();
    if (scalar >= 0xD800 && scalar <= 0xDBFF) {
      if (pos_ + 1 >= n_ || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') fail("half of a surrogate pair", pos_);
      pos_ += 2;
      const char32_t second = hex4();
      if (second < 0xDC00 || second > 0xDFFF) fail("half of a surrogate pair", pos_);
      scalar = 0x10000 + (scalar - 0xD800) * 0x400 + (second - 0xDC00);
    } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
      fail("half of a surrogate pair", pos_);
    }
    if (scalar >= 0x80) allAscii = false;
    return text::encodeUtf8(scalar, into);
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
  TreeStorage& storage_;
  Scratch& scratch_;
  // Whether the string just read was decoded into the document, and the chunk it stands in.
  bool textKept_ = false;
  std::uint8_t textShift_ = 0;
};

// Copies a located tree into a value. A value taken from a located tree is mostly about to be
// changed, so its lists are heap blocks of their own from the start; its texts go to the chunks
// of one document, which every cell holding one refers to.
class JSONValueBuilder {
 public:
  static JSONValue build(const JSONNode& node, std::size_t expectedBytes) {
    json_cells::DocumentChunks chunks(expectedBytes);
    JSONValue root;
    JSONValueBuilder{chunks}.fill(root.cell_, node);
    return root;
  }

 private:
  explicit JSONValueBuilder(json_cells::DocumentChunks& chunks) : chunks_(chunks) {}

  void text(json_cells::Cell& cell, std::string_view text) {
    placeText(cell, text, chunks_, 0);
    if (cell.flags & json_cells::kDocument) chunks_.addReference();
  }

  void fill(json_cells::Cell& cell, const JSONNode& node) {
    cell.kind = static_cast<std::uint8_t>(node.kind());
    switch (node.kind()) {
      case JSONValue::Kind::boolean: cell.boolean = *node.boolean(); return;
      case JSONValue::Kind::number: text(cell, *node.numberText()); return;
      case JSONValue::Kind::string: text(cell, *node.string()); return;
      case JSONValue::Kind::array: {
        const auto& elements = *node.elements();
        fillList(cell, elements.size(), 1, [&](json_cells::Cell* item, std::size_t i) { fill(*item, elements[i]); });
        return;
      }
      case JSONValue::Kind::object: {
        const auto& members = *node.members();
        fillList(cell, members.size(), 2, [&](json_cells::Cell* member, std::size_t i) {
          member[0].kind = static_cast<std::uint8_t>(JSONValue::Kind::string);
          text(member[0], members[i].key);
          fill(member[1], members[i].value);
        });
        return;
      }
      case JSONValue::Kind::null: return;
    }
  }

  // A list of `count` items of `stride` cells in a heap block of the cell's own. Each item is
  // counted before it is filled, so that whatever was made is freed if making the rest fails.
  template <class FillItem>
  static void fillList(json_cells::Cell& cell, std::size_t count, std::size_t stride, const FillItem& fillItem) {
    if (count == 0) return;
    json_cells::ownList(cell, count, stride);
    auto* cells = static_cast<json_cells::Cell*>(const_cast<void*>(cell.data));
    for (std::size_t i = 0; i < count; ++i) {
      json_cells::Cell* item = cells + i * stride;
      for (std::size_t k = 0; k < stride; ++k) ::new (static_cast<void*>(item + k)) json_cells::Cell();
      ++cell.size;
      fillItem(item, i);
    }
  }

  json_cells::DocumentChunks& chunks_;
};

namespace {

JSONValue toValue(const JSONNode& node) { return JSONValueBuilder::build(node, node.range.length()); }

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
  struct GiveBack {
    ~GiveBack() { JSONTreeBuilder<true>::giveBackScratch(); }
  } giveBack;
  try {
    JSONNode root = JSONTreeBuilder<true>(bytes, storage).document();
    return JSONTreeBuilder<true>::own(std::move(root), std::move(storage));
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
  // The text's copy and the cells, which take about as much again.
  json_cells::DocumentChunks chunks(2 * text.size());
  struct GiveBack {
    ~GiveBack() { JSONTreeBuilder<false>::giveBackScratch(); }
  } giveBack;
  try {
    JSONValue root;
    root.cell_ = JSONTreeBuilder<false>(text, chunks).document();
    root.cell_.flags &= static_cast<std::uint8_t>(~json_cells::kBorrowed);
    // A root that points into the document holds its one reference; else nothing refers to it.
    if (root.cell_.flags & json_cells::kDocument) chunks.addReference();
    return root;
  } catch (ReadFailure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

std::expected<JSONObject, JSONFileError> JSONObject::parse(std::string_view text) {
  auto value = JSONValue::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (auto* object = value->ifObject()) return std::move(*object);
  return std::unexpected(JSONFileError::notAnObject());
}

}  // namespace qv

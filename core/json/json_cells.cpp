#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <type_traits>

#include <sys/mman.h>

#include "json/json_document_chunks.hpp"
#include "json/json_value.hpp"

namespace qv::json_cells {

namespace {

// A heap payload: the block starts with its capacity, the items or bytes follow. A text never
// changes once made, so its copies share its block and count themselves.
struct HeapHeader {
  std::size_t capacity;  // items of a list, bytes of a text
  union {
    std::atomic<std::size_t> references;  // a text's: the cells that share it
    // A list's: the document its items were copied out of, whose reference the block holds
    // until it goes, so that references taken into the document's items stay valid; or null.
    DocumentChunks::Header* copiedFrom;
  };
};

HeapHeader* blockHeader(const void* payload) { return static_cast<HeapHeader*>(const_cast<void*>(payload)) - 1; }

HeapHeader* heapHeader(const Cell& cell) { return blockHeader(cell.data); }

std::size_t strideOf(const Cell& cell) { return cell.kind == kObjectKind ? 2 : 1; }

bool isList(const Cell& cell) { return cell.kind == kArrayKind || cell.kind == kObjectKind; }

Cell* cellsOf(const Cell& cell) { return static_cast<Cell*>(const_cast<void*>(cell.data)); }

// Room for `count` cells or bytes after a header; none are made.
template <class Unit>
Unit* heapBlock(std::size_t count, std::size_t capacity) {
  auto* header = ::new (::operator new(sizeof(HeapHeader) + count * sizeof(Unit))) HeapHeader{capacity, {1}};
  if constexpr (std::is_same_v<Unit, Cell>) header->copiedFrom = nullptr;
  return reinterpret_cast<Unit*>(header + 1);
}

void freeHeapBlock(const void* payload) {
  HeapHeader* header = blockHeader(payload);
  header->~HeapHeader();
  ::operator delete(header);
}

// Copies `count` cells into a fresh heap block; when one fails, the copies made and the block
// are given back.
void copyCells(Cell* block, const Cell* from, std::size_t count) {
  std::size_t made = 0;
  try {
    for (; made < count; ++made) {
      ::new (static_cast<void*>(block + made)) Cell();
      copy(block[made], from[made]);
    }
  } catch (...) {
    while (made > 0) destroy(block[--made]);
    freeHeapBlock(block);
    throw;
  }
}

}  // namespace

// ---- Document chunks ----

struct DocumentChunks::Header {
  Header* first;  // the document's first chunk, which counts the references
  Header* next;   // the next chunk of the document
  std::size_t bytes;
  std::atomic<std::size_t> references;
};

namespace {

constexpr std::size_t kSmallestChunk = 4096;
// Chunks grow to this size and no further (but for a list larger than half of it, which gets a
// chunk of its own): the heap then reuses their memory from one read to the next.
constexpr std::size_t kLargestChunk = 1024 * 1024;
// A large document's chunks are huge pages: in a program that has just started, taking fresh
// pages from the system is most of the cost of reading, and one huge page is taken at about
// the cost of a few small ones. Only chunks the document is expected to fill are made so, as
// a huge page is taken whole.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

using Header = DocumentChunks::Header;

// Huge pages for the whole huge pages among the first `bytes` of a chunk (aligned to its size).
void preferHugePages(void* chunk, std::size_t bytes) {
  if (const std::size_t whole = bytes / kHugePage * kHugePage) ::madvise(chunk, whole, MADV_HUGEPAGE);
}

void freeChunks(Header* chunk) {
  while (chunk) {
    Header* next = chunk->next;
    chunk->~Header();
    std::free(chunk);
    chunk = next;
  }
}

Header* chunkOf(const Cell& cell) {
  const auto mask = (std::uintptr_t{1} << cell.shift) - 1;
  return reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(cell.data) & ~mask);
}

void retain(const Cell& cell) { chunkOf(cell)->first->references.fetch_add(1, std::memory_order_relaxed); }

void releaseDocument(Header* first) {
  if (first->references.fetch_sub(1, std::memory_order_acq_rel) == 1) freeChunks(first);
}

void release(const Cell& cell) { releaseDocument(chunkOf(cell)->first); }

// Frees a list's heap block, and lets go of the document it was copied out of.
void freeListBlock(const void* payload) {
  Header* copiedFrom = blockHeader(payload)->copiedFrom;
  freeHeapBlock(payload);
  if (copiedFrom) releaseDocument(copiedFrom);
}

}  // namespace

DocumentChunks::DocumentChunks(std::size_t expectedBytes)
    : nextSize_(std::bit_ceil(std::clamp(expectedBytes + sizeof(Header), kSmallestChunk, kLargestChunk))),
      expectedBytes_(expectedBytes) {}

DocumentChunks::~DocumentChunks() {
  if (first_) releaseDocument(first_);
}

void DocumentChunks::followRead(const std::size_t* position, std::size_t inputBytes) {
  readPosition_ = position;
  inputBytes_ = inputBytes;
}

std::size_t DocumentChunks::expectedRest() const {
  // Once a chunk is full, the read so far tells; before, the expected size.
  if (current_ && readPosition_ && *readPosition_ > 0 && *readPosition_ <= inputBytes_) {
    const double perInputByte = static_cast<double>(handedOut_) / static_cast<double>(*readPosition_);
    return static_cast<std::size_t>(perInputByte * static_cast<double>(inputBytes_ - *readPosition_));
  }
  return expectedBytes_ > handedOut_ ? expectedBytes_ - handedOut_ : 0;
}

void DocumentChunks::addReference() {
  if (first_) first_->references.fetch_add(1, std::memory_order_relaxed);
}

DocumentChunks::Header* DocumentChunks::newChunk(std::size_t bytes, std::size_t filledBytes) {
  // From the C heap, which hands a freed chunk's memory to the next document read; pages of a
  // large chunk that are never written are never taken from the system.
  void* memory = std::aligned_alloc(bytes, bytes);
  if (!memory) throw std::bad_alloc();
  // Before anything is written there: a page range already begun in small pages stays so.
  preferHugePages(memory, filledBytes);
  // The first chunk counts the builder's own reference.
  auto* chunk = ::new (memory) Header{nullptr, nullptr, bytes, {first_ ? 0u : 1u}};
  if (!first_) {
    first_ = chunk;
  } else {
    // Linked after the first, which the cells reach through every chunk's `first`.
    chunk->next = first_->next;
    first_->next = chunk;
  }
  chunk->first = first_;
  return chunk;
}

void* DocumentChunks::allocate(std::size_t bytes, std::size_t alignment, std::uint8_t& shift) {
  auto aligned = [&](char* at) {
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + alignment - 1) & ~(alignment - 1));
  };
  if (!current_ || aligned(next_) + bytes > end_) {
    const std::size_t needed = bytes + sizeof(Header) + alignment;
    if (current_ && needed > nextSize_ / 2) {
      // A list larger than half a chunk gets a chunk of its own; the current one stays in use.
      Header* own = newChunk(std::bit_ceil(needed), needed);
      handedOut_ += bytes;
      shift = static_cast<std::uint8_t>(std::countr_zero(own->bytes));
      return aligned(reinterpret_cast<char*>(own + 1));
    }
    std::size_t size = std::max(nextSize_, std::bit_ceil(needed));
    const bool huge = size <= kHugePage && expectedRest() >= kHugePage;
    if (huge) size = kHugePage;
    current_ = newChunk(size, huge ? size : 0);
    nextSize_ = std::min(size * 2, kLargestChunk);
    next_ = reinterpret_cast<char*>(current_ + 1);
    end_ = reinterpret_cast<char*>(current_) + size;
  }
  char* at = aligned(next_);
  next_ = at + bytes;
  handedOut_ += bytes;
  shift = static_cast<std::uint8_t>(std::countr_zero(current_->bytes));
  return at;
}

Cell* DocumentChunks::cells(std::size_t count, std::uint8_t& shift) {
  return static_cast<Cell*>(allocate(count * sizeof(Cell), alignof(Cell), shift));
}

char* DocumentChunks::text(std::size_t bytes, std::uint8_t& shift) { return static_cast<char*>(allocate(bytes, 1, shift)); }

// ---- Cells ----

void setText(Cell& cell, std::string_view text) {
  destroy(cell);
  if (text.size() <= kInlineBytes) {
    std::memcpy(cell.text, text.data(), text.size());
    cell.flags = kInline;
  } else {
    char* bytes = heapBlock<char>(text.size(), text.size());
    std::memcpy(bytes, text.data(), text.size());
    cell.data = bytes;
    cell.flags = kHeap;
  }
  cell.size = static_cast<std::uint32_t>(text.size());
}

void copy(Cell& to, const Cell& from) {
  Cell made = from;
  made.flags &= static_cast<std::uint8_t>(~kBorrowed);
  if (from.flags & kDocument) {
    retain(from);
  } else if ((from.flags & kHeap) && isList(from)) {
    const std::size_t count = from.size * strideOf(from);
    Cell* cells = heapBlock<Cell>(count, from.size);
    copyCells(cells, cellsOf(from), count);
    made.data = cells;
  } else if (from.flags & kHeap) {
    heapHeader(from)->references.fetch_add(1, std::memory_order_relaxed);
  }
  to = made;
}

void destroy(Cell& cell) noexcept {
  if (!(cell.flags & kBorrowed)) {
    if (cell.flags & kDocument) {
      release(cell);
    } else if (cell.flags & kHeap) {
      if (isList(cell)) {
        Cell* cells = cellsOf(cell);
        const std::size_t count = cell.size * strideOf(cell);
        for (std::size_t i = 0; i < count; ++i) destroy(cells[i]);
        freeListBlock(cell.data);
      } else if (heapHeader(cell)->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        freeHeapBlock(cell.data);
      }
    }
  }
  const std::uint8_t kind = cell.kind;
  cell = Cell{};
  cell.kind = kind;
}

std::size_t capacity(const Cell& cell) noexcept { return (cell.flags & kHeap) ? heapHeader(cell)->capacity : cell.size; }

void ownList(Cell& cell, std::size_t items, std::size_t stride) {
  items = std::max<std::size_t>(items, cell.size);
  Cell* cells = heapBlock<Cell>(items * stride, items);
  const std::size_t count = cell.size * stride;
  if (cell.flags & kHeap) {
    // Cells hold nothing that points back at them, so they move as bytes. The items move, so
    // references into them go, as a vector's do when it grows.
    if (count) std::memcpy(static_cast<void*>(cells), cell.data, count * sizeof(Cell));
    freeListBlock(cell.data);
  } else if (count) {
    copyCells(cells, cellsOf(cell), count);
    // The document's items are still where references taken into them before this first
    // change point: the new block keeps the document (the cell's reference passes to it).
    if (cell.flags & kDocument) {
      if (cell.flags & kBorrowed) retain(cell);
      blockHeader(cells)->copiedFrom = chunkOf(cell)->first;
    }
  }
  cell.data = cells;
  cell.flags = kHeap;
  cell.shift = 0;
}

}  // namespace qv::json_cells

namespace qv {

std::ostream& operator<<(std::ostream& out, const JSONString& text) { return out << text.view(); }

}  // namespace qv

#pragma once
// The chunks a document read from a text keeps its texts and lists in: a few large blocks,
// each aligned to its own size, so that a cell pointing into one finds the block's header (and
// the document's reference count) from its pointer alone.

#include <cstddef>
#include <cstdint>

#include "json/json_value.hpp"

namespace qv::json_cells {

class DocumentChunks {
 public:
  // `expectedBytes` is what the whole document is expected to take; it sizes the first chunk.
  explicit DocumentChunks(std::size_t expectedBytes);
  DocumentChunks(const DocumentChunks&) = delete;
  DocumentChunks& operator=(const DocumentChunks&) = delete;
  // Gives up the builder's own reference: the chunks go unless cells outside them refer to them.
  ~DocumentChunks();

  // Room for `count` cells, or `bytes` of text; `shift` receives the chunk's size as a power
  // of two, for the cells that point there.
  Cell* cells(std::size_t count, std::uint8_t& shift);
  char* text(std::size_t bytes, std::uint8_t& shift);

  // Follows a read of `inputBytes` that has got to `*position`: what the rest of the document
  // will take is then foreseen from what its start took.
  void followRead(const std::size_t* position, std::size_t inputBytes);

  // For a cell outside the chunks that refers to them: the document lives as long as any does.
  void addReference();

  // At the start of every chunk.
  struct Header;

 private:
  void* allocate(std::size_t bytes, std::size_t alignment, std::uint8_t& shift);
  // A chunk whose first `filledBytes` are expected to be written.
  Header* newChunk(std::size_t bytes, std::size_t filledBytes);
  std::size_t expectedRest() const;

  Header* first_ = nullptr;
  Header* current_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t nextSize_;
  std::size_t expectedBytes_;
  std::size_t handedOut_ = 0;
  const std::size_t* readPosition_ = nullptr;
  std::size_t inputBytes_ = 0;
};

}  // namespace qv::json_cells

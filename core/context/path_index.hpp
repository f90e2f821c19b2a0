#pragma once
// The paths of a snapshot for the many "is there a file here" questions of a count. Nearly all
// of them ask for Markdown files (instruction files, rules, skills, imports), so those paths
// go into one small flat hash table, where a question costs a hash, a probe or two and one
// comparison however large the repository; the sorted path map would walk about twenty nodes
// spread over memory for each. Any other path is looked up in the map.

#include <cstdint>
#include <string_view>
#include <vector>

#include "context/context_records.hpp"

namespace qv::SessionContext {

class PathIndex {
 public:
  using Entry = PathSizes::value_type;

  // `sizes` must outlive the index.
  explicit PathIndex(const PathSizes& sizes);
  // `markdown` holds each entry of `sizes` whose path ends in ".md", once.
  PathIndex(const PathSizes& sizes, const std::vector<const Entry*>& markdown);

  // The map's entry of `path`, or null.
  const Entry* find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }

 private:
  // A slot holds the upper half of the path's hash and its entry (null: free), so most probes
  // that miss never touch a path.
  struct Slot {
    std::uint32_t tag = 0;
    const Entry* entry = nullptr;
  };
  const PathSizes* sizes_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace qv::SessionContext

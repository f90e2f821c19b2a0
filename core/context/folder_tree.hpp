#pragma once
// The folder tree of a context report: every file of the repository in its folder, sizes and
// file counts summed up the tree, and on each folder at or below the start folder the items
// that load once Claude works there.

#include <span>
#include <string_view>
#include <vector>

#include "context/context_records.hpp"

namespace qv::SessionContext {

// Path rules are attached to a folder when one of its own files matches their globs, the file
// named relative to the folder that holds the rule's ".claude"; other later items are attached
// to the folder they name.
ContextFolder folderTree(const PathSizes& sizes, std::string_view start, const std::vector<ContextItem>& later);
// The same over the entries of a path map in the map's order, for a count that has listed them
// already and so walks the map only once.
ContextFolder folderTreeOfEntries(std::span<const PathSizes::value_type* const> entries, std::string_view start,
                                 const std::vector<ContextItem>& later);

}  // namespace qv::SessionContext

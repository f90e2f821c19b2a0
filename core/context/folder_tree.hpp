#pragma once
// The folder tree of a context report: every file of the repository in its folder, sizes and
// file counts summed up the tree, and on each folder at or below the start folder the items
// that load once Claude works there.

#include <string_view>
#include <vector>

#include "context/context_records.hpp"

namespace qv::SessionContext {

// Path rules are attached to a folder when one of its own files matches their globs, the file
// named relative to the folder that holds the rule's ".claude"; other later items are attached
// to the folder they name.
ContextFolder folderTree(const PathSizes& sizes, std::string_view start, const std::vector<ContextItem>& later);

}  // namespace qv::SessionContext

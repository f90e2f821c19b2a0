#include "context/folder_tree.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "context/glob.hpp"
#include "context/text_lines.hpp"

namespace qv::SessionContext {

namespace {

// The nodes of one tree lie in one list and name their sub-folders by index, so that neither
// building nor dropping a tree of any depth recurses.
struct Node {
  std::int64_t bytes = 0;
  std::int64_t count = 0;
  std::size_t ownFiles = 0;  // files directly in the folder
  std::map<std::string, std::size_t, std::less<>> folders;  // piece name to node index
  std::vector<ContextFile> files;
  std::vector<std::size_t> rules;          // the path rules whose ".claude" is in this folder
  std::vector<const ContextItem*> items;   // the other later items of this folder
};

// The node of the folder whose path is exactly `folder`; none when the tree has no such folder.
std::optional<std::size_t> nodeOf(const std::vector<Node>& nodes, std::string_view folder) {
  std::size_t current = 0;
  std::string joined;
  for (const std::string_view piece : context::pathPieces(folder)) {
    const auto found = nodes[current].folders.find(piece);
    if (found == nodes[current].folders.end()) return std::nullopt;
    current = found->second;
    joined = context::joinFolder(joined, piece);
  }
  // A folder's path is its pieces joined by single slashes: another spelling names no folder.
  if (joined != folder) return std::nullopt;
  return current;
}

// A path rule ready to be matched: its item, the folder that holds its ".claude", its globs.
struct PreparedRule {
  const ContextItem* item;
  std::string base;
  std::vector<Glob> globs;
};

std::string ruleBase(std::string_view path) {
  const std::size_t at = path.find(".claude/");
  if (at == std::string_view::npos || at == 0) return {};
  std::string_view base = path.substr(0, at);
  if (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

class TreeBuilder {
 public:
  TreeBuilder(std::string_view start, const std::vector<ContextItem>& later) : start_(start) {
    // Rules of many folders often share their patterns: each pattern is compiled once.
    std::unordered_map<std::string, Glob> compiled;
    for (const ContextItem& item : later) {
      if (item.kind == ContextKind::pathRule) {
        PreparedRule rule{&item, ruleBase(item.path), {}};
        if (item.patterns) {
          for (const std::string& pattern : *item.patterns) {
            rule.globs.push_back(compiled.try_emplace(pattern, pattern).first->second);
          }
        }
        rules_.push_back(std::move(rule));
      } else if (item.folder) {
        items_.push_back(&item);
      }
    }
  }

  // The folders top-down from the root (node 0), with a list of work in place of recursion:
  // each folder's sub-folders are made in its list first and filled in later.
  ContextFolder tree(std::vector<Node>& nodes) const {
    attach(nodes);
    struct Work {
      std::size_t node;
      ContextFolder* folder;
      std::string path;
      std::vector<std::size_t> inScope;  // the rules of this folder's parents, in list order
    };
    ContextFolder root;
    std::vector<Work> work{{0, &root, "", {}}};
    while (!work.empty()) {
      Work next = std::move(work.back());
      work.pop_back();
      Node& node = nodes[next.node];
      fill(*next.folder, node, next.path, next.inScope);
      next.folder->folders.resize(node.folders.size());
      std::size_t index = 0;
      for (const auto& [piece, child] : node.folders) {
        work.push_back({child, &next.folder->folders[index++], context::joinFolder(next.path, piece), next.inScope});
      }
      next.folder->path = std::move(next.path);
    }
    return root;
  }

 private:
  // Each rule and item on the node of its folder, in list order, so no folder is looked up by
  // its path while the tree is made.
  void attach(std::vector<Node>& nodes) const {
    for (std::size_t index = 0; index < rules_.size(); ++index) {
      if (const auto node = nodeOf(nodes, rules_[index].base)) nodes[*node].rules.push_back(index);
    }
    for (const ContextItem* item : items_) {
      if (const auto node = nodeOf(nodes, *item->folder)) nodes[*node].items.push_back(item);
    }
  }

  // Everything of one folder but its sub-folders. `inScope` gains the rules of this folder.
  void fill(ContextFolder& result, Node& node, const std::string& path, std::vector<std::size_t>& inScope) const {
    if (!node.rules.empty()) {
      inScope.insert(inScope.end(), node.rules.begin(), node.rules.end());
      std::ranges::sort(inScope);
    }
    result.bytes = node.bytes;
    result.fileCount = node.count;
    // Already in path order: the files were added in the order of the sorted path map.
    result.files = std::move(node.files);
    if (path == start_ || context::isInsideFolder(path, start_)) {
      for (const ContextItem* item : node.items) result.later.push_back(*item);
      for (const std::size_t index : inScope) {
        if (matchesAnyFile(rules_[index], result.files)) result.later.push_back(*rules_[index].item);
      }
    }
  }

 private:
  static bool matchesAnyFile(const PreparedRule& rule, const std::vector<ContextFile>& files) {
    for (const ContextFile& file : files) {
      std::string_view name = file.path;  // named relative to the rule's base folder
      if (!rule.base.empty() && name.starts_with(rule.base) && name.size() > rule.base.size() &&
          name[rule.base.size()] == '/') {
        name.remove_prefix(rule.base.size() + 1);
      }
      for (const Glob& glob : rule.globs) {
        if (glob.matches(name)) return true;
      }
    }
    return false;
  }

  std::string_view start_;
  std::vector<PreparedRule> rules_;
  std::vector<const ContextItem*> items_;  // later items with a folder, in list order
};

}  // namespace

ContextFolder folderTree(const PathSizes& sizes, std::string_view start, const std::vector<ContextItem>& later) {
  std::vector<const PathSizes::value_type*> entries;
  entries.reserve(sizes.size());
  for (const auto& entry : sizes) entries.push_back(&entry);
  return folderTreeOfEntries(entries, start, later);
}

ContextFolder folderTreeOfEntries(std::span<const PathSizes::value_type* const> entries, std::string_view start,
                                 const std::vector<ContextItem>& later) {
  std::vector<Node> nodes(1);
  // The folder node of each file: the files are put in their folders once every folder knows
  // how many it holds, so no file list grows and moves on the way.
  std::vector<std::uint32_t> homes;
  homes.reserve(entries.size());
  // Paths come sorted, so the files of one folder mostly follow each other: the nodes from the
  // root down to the last file's folder are kept and looked up again only when the folder changes.
  std::optional<std::string_view> lastFolder;
  std::vector<std::size_t> chain;
  for (const PathSizes::value_type* entry : entries) {
    const auto& [path, size] = *entry;
    nodes[0].bytes += size;
    ++nodes[0].count;
    // The folder is all before the last piece of the path; empty pieces name no folder.
    std::string_view folder = path;
    while (folder.ends_with('/')) folder.remove_suffix(1);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    if (folder != lastFolder) {
      chain.clear();
      std::size_t current = 0;
      for (const std::string_view piece : context::pathPieces(folder)) {
        auto found = nodes[current].folders.find(piece);
        if (found == nodes[current].folders.end()) {
          found = nodes[current].folders.emplace(std::string(piece), nodes.size()).first;
          nodes.emplace_back();
        }
        current = found->second;
        chain.push_back(current);
      }
      lastFolder = folder;
    }
    for (const std::size_t node : chain) {
      nodes[node].bytes += size;
      ++nodes[node].count;
    }
    const std::size_t home = chain.empty() ? 0 : chain.back();
    homes.push_back(static_cast<std::uint32_t>(home));
    ++nodes[home].ownFiles;
  }
  for (Node& node : nodes) node.files.reserve(node.ownFiles);
  for (std::size_t i = 0; i < entries.size(); ++i) nodes[homes[i]].files.push_back({entries[i]->first, entries[i]->second});
  return TreeBuilder(start, later).tree(nodes);
}

}  // namespace qv::SessionContext

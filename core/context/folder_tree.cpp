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
  std::map<std::string, std::size_t, std::less<>> folders;  // piece name to node index
  std::vector<ContextFile> files;
};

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
    for (const ContextItem& item : later) {
      if (item.kind == ContextKind::pathRule) {
        PreparedRule rule{&item, ruleBase(item.path), {}};
        if (item.patterns) {
          for (const std::string& pattern : *item.patterns) rule.globs.emplace_back(pattern);
        }
        rulesByBase_[rule.base].push_back(rules_.size());
        rules_.push_back(std::move(rule));
      } else if (item.folder) {
        itemsByFolder_[*item.folder].push_back(&item);
      }
    }
  }

  // The folders top-down from the root (node 0), with a list of work in place of recursion:
  // each folder's sub-folders are made in its list first and filled in later.
  ContextFolder tree(std::vector<Node>& nodes) const {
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
  // Everything of one folder but its sub-folders. `inScope` gains the rules of this folder.
  void fill(ContextFolder& result, Node& node, const std::string& path, std::vector<std::size_t>& inScope) const {
    if (const auto found = rulesByBase_.find(path); found != rulesByBase_.end()) {
      inScope.insert(inScope.end(), found->second.begin(), found->second.end());
      std::ranges::sort(inScope);
    }
    result.bytes = node.bytes;
    result.fileCount = node.count;
    // Already in path order: the files were added in the order of the sorted path map.
    result.files = std::move(node.files);
    if (path == start_ || context::isInsideFolder(path, start_)) {
      if (const auto found = itemsByFolder_.find(path); found != itemsByFolder_.end()) {
        for (const ContextItem* item : found->second) result.later.push_back(*item);
      }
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
  std::unordered_map<std::string, std::vector<std::size_t>> rulesByBase_;
  std::unordered_map<std::string, std::vector<const ContextItem*>> itemsByFolder_;
};

}  // namespace

ContextFolder folderTree(const PathSizes& sizes, std::string_view start, const std::vector<ContextItem>& later) {
  std::vector<Node> nodes(1);
  // Paths come sorted, so the files of one folder mostly follow each other: the nodes from the
  // root down to the last file's folder are kept and looked up again only when the folder changes.
  std::optional<std::string_view> lastFolder;
  std::vector<std::size_t> chain;
  for (const auto& [path, size] : sizes) {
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
    nodes[chain.empty() ? 0 : chain.back()].files.push_back({path, size});
  }
  return TreeBuilder(start, later).tree(nodes);
}

}  // namespace qv::SessionContext

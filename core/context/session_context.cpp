/*
 * Works out what a session started in one folder of a repository snapshot loads. That covers the
 * instruction files and rules of each folder from the root down with their "@" imports, the
 * listings of skills, commands and agents, and what nested folders add later. A FolderIndex, built
 * in one walk of the path map, tells which instruction files each folder has and what lies under
 * each ".claude". A Count built on it reads texts, follows imports and records one note for each
 * file it could not load. report drives the count, and filesToRead walks the same index breadth
 * first to list the texts a count could need that the snapshot lacks.
 */
#include "context/session_context.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "context/folder_tree.hpp"
#include "context/frontmatter.hpp"
#include "context/loaded_text.hpp"
#include "context/path_index.hpp"
#include "context/text_lines.hpp"
#include "text/unicode_text.hpp"

namespace qv::SessionContext {

namespace {

using context::joinFolder;
using context::pathPieces;

// Tried in this order in every folder; the last two only when no other instruction file
// applies.
constexpr std::array<std::string_view, 5> instructionNames{
    "CLAUDE.md", ".claude/CLAUDE.md", "CLAUDE.local.md", "AGENTS.md", ".claude/AGENTS.md"};
// Position of "AGENTS.md" in instructionNames. The names before it are the Claude ones, and their
// presence decides whether the AGENTS names are read.
constexpr std::size_t firstAgentsName = 3;
// The trailing slash stops a match at names such as ".claudex"; the walk below also requires a '/'
// or the path start before it.
constexpr std::string_view claudeFolder = ".claude/";

// Where the count looks: instruction files by folder, and what lies under each ".claude".
struct FolderIndex {
  std::map<std::string, unsigned, std::less<>> instructions;  // folder -> bit i for name i
  std::map<std::string, std::vector<std::string>, std::less<>> claude;  // folder -> sorted paths
  std::vector<const PathIndex::Entry*> entries;   // every entry, in path order
  std::vector<const PathIndex::Entry*> markdown;  // those of Markdown files
  // Must stay declared last: walked() fills the members above while initialising this one, and
  // members are initialised in declaration order.
  PathIndex paths;                                // for lookups; made last

  // One walk of the path map fills everything above.
  explicit FolderIndex(const PathSizes& sizes) : paths(walked(sizes)) {}

  // Folders without a ".claude" get a shared empty list, so callers can loop without checking.
  const std::vector<std::string>& claudePaths(std::string_view folder) const {
    static const std::vector<std::string> none;
    const auto found = claude.find(folder);
    return found == claude.end() ? none : found->second;
  }

 private:
  PathIndex walked(const PathSizes& sizes) {
    entries.reserve(sizes.size());
    for (const auto& entry : sizes) {
      entries.push_back(&entry);
      const std::string& path = entry.first;
      const bool isMarkdown = path.ends_with(".md");
      if (isMarkdown) markdown.push_back(&entry);
      // Every instruction file name ends in ".md": other paths need no comparison by name.
      for (std::size_t i = 0; i < instructionNames.size() && isMarkdown; ++i) {
        const std::string_view name = instructionNames[i];
        std::string_view folder;
        if (path == name) {
          folder = "";
        } else if (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') {
          folder = std::string_view(path).substr(0, path.size() - name.size() - 1);
        } else {
          continue;
        }
        // x/.claude/CLAUDE.md is ".claude/CLAUDE.md" of x, not "CLAUDE.md" of x/.claude.
        if (folder == ".claude" || folder.ends_with("/.claude")) continue;
        // One bit per name; e.g. a folder with CLAUDE.md and AGENTS.md gets bits 0 and 3, value 9.
        instructions[std::string(folder)] |= 1u << i;
      }
      const std::size_t at = path.find(claudeFolder);
      // Only a ".claude" that is a whole path piece counts, so "x.claude/y" is skipped.
      if (at == std::string::npos || (at > 0 && path[at - 1] != '/')) continue;
      // The path is stored under its folder without the ".claude/" prefix; e.g.
      // "a/.claude/rules/x.md" becomes "rules/x.md" under "a".
      claude[at == 0 ? std::string() : path.substr(0, at - 1)].push_back(path.substr(at + claudeFolder.size()));
    }
    // Sorted so that rules, skills, commands and agents are counted in path order within each
    // folder.
    for (auto& entry : claude) std::ranges::sort(entry.second);
    // markdown now holds each Markdown entry once, as the second PathIndex constructor requires.
    return PathIndex(sizes, markdown);
  }
};

// Rules may sit at any depth under rules/, e.g. "rules/api/style.md".
bool isRulePath(std::string_view relative) { return relative.starts_with("rules/") && relative.ends_with(".md"); }

bool isSkillPath(const std::vector<std::string_view>& pieces) {
  // Only skills/<name>/SKILL.md matches; a SKILL.md any deeper is not a skill.
  return pieces.size() == 3 && pieces[0] == "skills" && pieces[2] == "SKILL.md";
}

std::string claudePath(std::string_view folder, std::string_view relative) {
  return joinFolder(folder, std::string(claudeFolder) + std::string(relative));
}

// The root, then each folder down to the start.
std::vector<std::string> foldersOnPath(std::string_view start) {
  // For "a/b" the result is "", "a", "a/b"; an empty start gives only the root.
  std::vector<std::string> folders{""};
  std::string prefix;
  for (const std::string_view piece : pathPieces(start)) {
    prefix = joinFolder(prefix, piece);
    folders.push_back(prefix);
  }
  return folders;
}

// True when the folder has any of the first three names. Such a folder switches the AGENTS names
// off.
bool hasClaudeInstructions(const PathIndex& paths, std::string_view folder) {
  for (std::size_t i = 0; i < firstAgentsName; ++i) {
    if (paths.contains(joinFolder(folder, instructionNames[i]))) return true;
  }
  return false;
}

enum class EntryKind { skill, command, agent };

struct Entry {
  std::string path;
  std::string name;
  Frontmatter frontmatter;
};

using Visited = std::unordered_set<std::string>;

// The working state of one count.
class Count {
 public:
  // Builds the folder index once per count. The snapshot is held by reference, so it must outlive
  // the Count.
  explicit Count(const RepositorySnapshot& snapshot) : snapshot_(snapshot), index_(snapshot.sizes) {}

  const FolderIndex& index() const { return index_; }
  // Moves the notes out; call it once, after the last read.
  std::vector<ContextNote> takeNotes() { return std::move(notes_); }

  // Each file found is pushed, and its imports come right after it. A path is marked visited
  // before it is read, so a file already loaded elsewhere on the path is skipped, and an
  // unreadable file stays marked too.
  void instructionFiles(std::string_view folder, bool usesAgents, Visited& visited, std::vector<ContextItem>& out) {
    const std::size_t names = usesAgents ? instructionNames.size() : firstAgentsName;
    for (std::size_t i = 0; i < names; ++i) {
      std::string path = joinFolder(folder, instructionNames[i]);
      if (!index_.paths.contains(path) || !visited.insert(path).second) continue;
      const std::string* text = readText(path, std::nullopt);
      if (!text) continue;
      // Index 2 is CLAUDE.local.md.
      const ContextKind kind = i == 2 ? ContextKind::local
                               : i >= firstAgentsName ? ContextKind::agents
                                                      : ContextKind::instructions;
      const std::string loaded = loadedText(*text);
      out.push_back({path, kind, estimatedTokens(loaded)});
      followImports(loaded, path, 0, visited, out);
    }
  }

  // Reads the folder's rules in path order and counts the body without frontmatter. A rule with a
  // non-empty "paths" list becomes a path rule, which report moves to the later items.
  std::vector<ContextItem> rules(std::string_view folder, Visited& visited) {
    std::vector<ContextItem> out;
    for (const std::string& relative : index_.claudePaths(folder)) {
      if (!isRulePath(relative)) continue;
      std::string path = claudePath(folder, relative);
      if (!visited.insert(path).second) continue;
      const std::string* text = readText(path, std::nullopt);
      if (!text) continue;
      const Frontmatter frontmatter = Frontmatter::parse(*text);
      const std::string loaded = loadedText(frontmatter.body);
      std::optional<std::vector<std::string>> patterns = Frontmatter::listValue(frontmatter, "paths");
      ContextItem item{path, ContextKind::rule, estimatedTokens(loaded)};
      if (patterns && !patterns->empty()) {
        item.kind = ContextKind::pathRule;
        item.patterns = std::move(patterns);
      }
      out.push_back(std::move(item));
      followImports(loaded, path, 0, visited, out);
    }
    return out;
  }

  // Selects the ".claude" files of one kind and names them: a skill after its folder, a command
  // after its path under commands/ without ".md", and an agent after its file name without ".md".
  // A file that cannot be read is noted and dropped.
  std::vector<Entry> entries(std::string_view folder, EntryKind kind) {
    std::vector<Entry> out;
    for (const std::string& relative : index_.claudePaths(folder)) {
      if (!relative.ends_with(".md")) continue;
      const std::vector<std::string_view> pieces = pathPieces(relative);
      std::string name;
      if (kind == EntryKind::skill && isSkillPath(pieces)) {
        name = pieces[1];
      } else if (kind == EntryKind::command && pieces.size() >= 2 && pieces[0] == "commands") {
        std::string_view trimmed = relative;
        if (trimmed.starts_with("commands/")) trimmed.remove_prefix(9);
        trimmed.remove_suffix(3);
        name = trimmed;  // subfolders stay in the name, as in "git/commit"
      } else if (kind == EntryKind::agent && pieces.size() >= 2 && pieces[0] == "agents") {
        // Removes the three characters of ".md", which the earlier ends_with check guarantees are
        // there.
        name = pieces.back().substr(0, pieces.back().size() - 3);
      } else {
        continue;
      }
      std::string path = claudePath(folder, relative);
      const std::string* text = readText(path, std::nullopt);
      if (!text) continue;
      out.push_back({std::move(path), std::move(name), Frontmatter::parse(*text)});
    }
    return out;
  }

 private:
  // Returns the snapshot's text, or null after a note. The note says too large when the index
  // knows a size above largestFileRead, and unreadable otherwise, including paths with no entry.
  const std::string* readText(const std::string& path, const std::optional<std::string>& via) {
    const auto found = snapshot_.texts.find(path);
    if (found != snapshot_.texts.end()) return &found->second;
    const auto* size = index_.paths.find(path);
    const bool tooLarge = size != nullptr && size->second > largestFileRead;
    note(path, tooLarge ? ContextNote::Reason::tooLarge : ContextNote::Reason::unreadable, via);
    return nullptr;
  }

  void note(const std::string& path, ContextNote::Reason reason, const std::optional<std::string>& via) {
    // noted_ drops repeats of the same path, reason and holder, while notes_ keeps first-seen
    // order.
    if (noted_.emplace(path, reason, via).second) notes_.push_back({path, reason, via});
  }

  // Depth first: each import's own imports come right after it. depth is 0 for a file loaded
  // directly, and an import k links away is read only while k < importDepth; past that it is noted
  // as too deep.
  void followImports(std::string_view loaded, const std::string& holder, int depth, Visited& visited,
                     std::vector<ContextItem>& out) {
    for (const std::string& reference : importReferences(loaded)) {
      ImportResolution resolution = resolveImport(reference, holder, index_.paths);
      switch (resolution.outcome) {
        case ImportResolution::Outcome::found: {
          // Already loaded files are skipped without a note, and this also ends import cycles.
          if (visited.contains(resolution.path)) break;
          if (depth + 1 >= importDepth) {
            note(resolution.path, ContextNote::Reason::tooDeep, holder);
            break;
          }
          visited.insert(resolution.path);
          const std::string* text = readText(resolution.path, holder);
          if (!text) break;
          const std::string imported = loadedText(*text);
          ContextItem item{resolution.path, ContextKind::import, estimatedTokens(imported)};
          item.via = holder;
          out.push_back(std::move(item));
          followImports(imported, resolution.path, depth + 1, visited, out);
          break;
        }
        case ImportResolution::Outcome::missing:
          note(resolution.path, ContextNote::Reason::missing, holder);
          break;
        case ImportResolution::Outcome::outside:
          note(resolution.path, ContextNote::Reason::outside, holder);
          break;
        case ImportResolution::Outcome::notAReference:
          break;
      }
    }
  }

  const RepositorySnapshot& snapshot_;
  FolderIndex index_;
  std::vector<ContextNote> notes_;
  std::set<std::tuple<std::string, ContextNote::Reason, std::optional<std::string>>> noted_;
};

// The description of a skill or command: its field, else the first non-blank line of its body.
std::string listingDescription(const Entry& entry) {
  // An empty field counts as absent. The body's first non-blank line is used instead, with CR and
  // blanks trimmed, and a body without one gives an empty description.
  std::optional<std::string> description = Frontmatter::text(entry.frontmatter, "description");
  if (!description || description->empty()) {
    description = std::string();
    for (const std::string_view line : context::splitLines(entry.frontmatter.body)) {
      const std::string_view trimmed = context::trimBlanks(context::withoutTrailingCR(line));
      if (!trimmed.empty()) {
        description = std::string(trimmed);
        break;
      }
    }
  }
  const std::optional<std::string> whenToUse = Frontmatter::text(entry.frontmatter, "when_to_use");
  // when_to_use is appended after a space; e.g. "Formats code" and "after edits" give "Formats
  // code after edits".
  if (whenToUse && !whenToUse->empty()) *description += " " + *whenToUse;
  return std::move(*description);
}

// Returns none for an agent without a description, and for a skill or command with
// disable-model-invocation set. Agents keep their whole description, while skills and commands are
// cut to descriptionLength grapheme clusters with the cut marked. Tokens are counted for the
// listing line "- name: description".
std::optional<ContextItem> listing(const Entry& entry, EntryKind kind) {
  const Frontmatter& fields = entry.frontmatter;
  if (kind == EntryKind::agent) {
    const std::optional<std::string> description = Frontmatter::text(fields, "description");
    if (!description) return std::nullopt;
    const std::string name = Frontmatter::text(fields, "name").value_or(entry.name);
    return ContextItem{entry.path, ContextKind::agent, estimatedTokens("- " + name + ": " + *description)};
  }
  if (Frontmatter::flag(fields, "disable-model-invocation")) return std::nullopt;
  const std::string name =
      kind == EntryKind::skill ? Frontmatter::text(fields, "name").value_or(entry.name) : entry.name;
  std::string description = listingDescription(entry);
  bool isCut = false;
  // Fewer bytes than the limit means fewer characters too.
  if (description.size() > descriptionLength) {
    const std::vector<std::size_t> starts = text::graphemeStarts(description);
    // The text is cut only when it has more clusters than the limit, at the byte where the first
    // cluster past the limit begins.
    if (starts.size() > descriptionLength) {
      description.resize(starts[descriptionLength]);
      isCut = true;
    }
  }
  ContextItem item{entry.path, kind == EntryKind::skill ? ContextKind::skill : ContextKind::command,
                   estimatedTokens("- " + name + ": " + description)};
  item.isCut = isCut;
  return item;
}

void appendListings(const std::vector<Entry>& entries, EntryKind kind, std::vector<ContextItem>& out) {
  for (const Entry& entry : entries) {
    if (std::optional<ContextItem> item = listing(entry, kind)) out.push_back(std::move(*item));
  }
}

// Each content item counts the whole body without frontmatter and goes wherever the caller sends
// it.
void appendContents(const std::vector<Entry>& entries, std::vector<ContextItem>& out) {
  for (const Entry& entry : entries) {
    out.push_back({entry.path, ContextKind::skillContent, estimatedTokens(entry.frontmatter.body)});
  }
}

}  // namespace

// Makes three passes over the folders from the root to start: first instruction files and rules,
// with path rules sent to later; then skill, command and agent listings; then the folders nested
// below start.
ContextReport report(const RepositorySnapshot& snapshot, std::string_view start) {
  ContextReport result;
  result.start = std::string(start);
  Count count(snapshot);
  const std::vector<std::string> path = foldersOnPath(start);
  bool pathUsesAgents = true;
  for (const std::string& folder : path) {
    // One Claude instruction file anywhere on the path switches AGENTS names off for every folder
    // on it; e.g. with start "a/b", a CLAUDE.md in "a" turns them off for "", "a" and "a/b".
    pathUsesAgents = pathUsesAgents && !hasClaudeInstructions(count.index().paths, folder);
  }

  Visited visited;
  for (const std::string& folder : path) {
    // The visited set is shared across the path, so a file imported from two folders is counted
    // once, at its first load.
    count.instructionFiles(folder, pathUsesAgents, visited, result.startup);
    for (ContextItem& item : count.rules(folder, visited)) {
      (item.kind == ContextKind::pathRule ? result.later : result.startup).push_back(std::move(item));
    }
  }
  for (const std::string& folder : path) {
    const std::vector<Entry> skills = count.entries(folder, EntryKind::skill);
    const std::vector<Entry> commands = count.entries(folder, EntryKind::command);
    const std::vector<Entry> agents = count.entries(folder, EntryKind::agent);
    appendListings(skills, EntryKind::skill, result.startup);
    appendListings(commands, EntryKind::command, result.startup);
    appendListings(agents, EntryKind::agent, result.startup);
    appendContents(skills, result.later);
    appendContents(commands, result.later);
  }

  // Each nested folder is counted on its own, from what the start path already loaded.
  std::set<std::string_view> nested;
  for (const auto& entry : count.index().instructions) {
    if (context::isInsideFolder(entry.first, start)) nested.insert(entry.first);
  }
  for (const auto& entry : count.index().claude) {
    if (context::isInsideFolder(entry.first, start)) nested.insert(entry.first);
  }
  for (const std::string_view folder : nested) {
    // Each nested folder gets its own copy, so files the path loaded are not counted again, yet
    // two nested folders can each count a file they share.
    Visited seen = visited;
    std::vector<ContextItem> items;
    // A nested folder reads no AGENTS names if the path already excluded them or if it has its own
    // Claude instruction file.
    count.instructionFiles(folder, pathUsesAgents && !hasClaudeInstructions(count.index().paths, folder), seen,
                           items);
    for (ContextItem& item : count.rules(folder, seen)) items.push_back(std::move(item));
    // Nested folders add skill listings only, no commands or agents.
    appendListings(count.entries(folder, EntryKind::skill), EntryKind::skill, items);
    for (ContextItem& item : items) {
      item.folder = std::string(folder);
      result.later.push_back(std::move(item));
    }
  }

  result.root = folderTreeOfEntries(count.index().entries, start, result.later);
  // The first start is the root, as the empty string, followed by every folder that has an
  // instruction file, in map order.
  result.starts.emplace_back();
  for (const auto& entry : count.index().instructions) {
    if (!entry.first.empty()) result.starts.push_back(entry.first);
  }
  result.notes = count.takeNotes();
  return result;
}

// Returns the paths, sorted and without repeats, whose text a count may read and the snapshot
// lacks. These are every instruction file under any name, every rule, command, agent and skill
// file, and the imports found, minus those above largestFileRead. Imports are searched only in
// texts the snapshot already holds, so a call made after the wanted texts are added can find more.
std::vector<std::string> filesToRead(const RepositorySnapshot& snapshot) {
  const FolderIndex index(snapshot.sizes);
  std::set<std::string> wanted;
  const auto want = [&](const std::string& path) {
    if (snapshot.texts.contains(path)) return;
    const auto* size = index.paths.find(path);
    if (size != nullptr && size->second > largestFileRead) return;
    wanted.insert(path);
  };
  struct Work {
    std::string path;
    int depth;
    bool isRule;
  };
  std::deque<Work> work;

  for (const auto& [folder, names] : index.instructions) {
    for (std::size_t i = 0; i < instructionNames.size(); ++i) {
      if (!(names & (1u << i))) continue;
      std::string path = joinFolder(folder, instructionNames[i]);
      want(path);
      // The instruction files of every folder are searched, whichever AGENTS names a count would
      // skip.
      work.push_back({std::move(path), 0, false});
    }
  }
  for (const auto& [folder, relatives] : index.claude) {
    for (const std::string& relative : relatives) {
      if (!relative.ends_with(".md")) continue;
      const bool isRule = relative.starts_with("rules/");
      if (!isRule && !relative.starts_with("commands/") && !relative.starts_with("agents/") &&
          !isSkillPath(pathPieces(relative))) {
        continue;
      }
      std::string path = claudePath(folder, relative);
      want(path);
      // Only rules are searched for imports; commands, agents and skills are wanted but not
      // searched.
      if (isRule) work.push_back({std::move(path), 0, true});
    }
  }

  // Breadth first, so each file is searched at the smallest depth that reaches it.
  std::unordered_map<std::string, int> depthSeen;
  while (!work.empty()) {
    Work next = std::move(work.front());
    work.pop_front();
    // A path already searched at the same or a smaller depth is skipped, and this also ends import
    // cycles.
    const auto [seen, isNew] = depthSeen.try_emplace(next.path, next.depth);
    if (!isNew) {
      if (seen->second <= next.depth) continue;
      seen->second = next.depth;
    }
    // Files deeper than scanDepth are still wanted, but not searched.
    if (next.depth > scanDepth) continue;
    const auto text = snapshot.texts.find(next.path);
    if (text == snapshot.texts.end()) continue;
    // Rules are searched without their frontmatter, as the count reads them.
    const std::string loaded = loadedText(next.isRule ? Frontmatter::parse(text->second).body : text->second);
    for (const std::string& reference : importReferences(loaded)) {
      ImportResolution resolution = resolveImport(reference, next.path, index.paths);
      if (resolution.outcome != ImportResolution::Outcome::found) continue;
      want(resolution.path);
      work.push_back({std::move(resolution.path), next.depth + 1, false});
    }
  }
  return {wanted.begin(), wanted.end()};
}

}  // namespace qv::SessionContext

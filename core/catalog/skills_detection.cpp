/*
 * Picks the catalog skills that fit a repository from its file list and the texts of its
 * package.json files. detect first drops every path under a node_modules folder. It then parses
 * each readable package.json that packageJSONPaths names into the set of packages its four
 * dependency sections list. Each skill with a detect section gathers candidate paths from
 * file-pattern matches and from package files listing one of its packages, and the shallowest
 * candidate, ties broken by byte order, becomes its reason. Default skills are always reported,
 * without a reason.
 */
#include "catalog/skills_detection.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace qv {

namespace {

// Tests each whole '/'-separated piece, so "a/node_modules/b" matches but "my_node_modules/x" does
// not. The loop runs while start equals size so the last piece is tested too; for "node_modules"
// the first slash is min(npos, 12) = 12, giving the whole text.
bool inNodeModules(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (path.substr(start, slash - start) == "node_modules") return true;
    start = slash + 1;
  }
  return false;
}

// Counts pieces as slashes plus one: "package.json" has depth 1, "web/package.json" depth 2.
std::size_t depth(std::string_view path) { return static_cast<std::size_t>(std::ranges::count(path, '/')) + 1; }

// Shallower first; equal depths in byte order (std::string compares bytes as unsigned).
bool depthBefore(std::string_view a, std::string_view b) {
  const std::size_t depthA = depth(a);
  const std::size_t depthB = depth(b);
  return depthA != depthB ? depthA < depthB : a < b;
}

// The whole path, or its ending after a "/".
bool matchesPattern(std::string_view path, std::string_view pattern) {
  if (path == pattern) return true;
  // The byte before the ending must be '/': pattern "tsconfig.json" matches "app/tsconfig.json"
  // but not "mytsconfig.json". The size test keeps that index in range.
  return path.size() > pattern.size() && path.ends_with(pattern) && path[path.size() - pattern.size() - 1] == '/';
}

// The path of one parsed package.json and the package names that are keys of its dependency
// sections; a name listed in several sections is kept once.
struct PackageFile {
  std::string path;
  std::unordered_set<std::string> packages;
};

constexpr std::string_view dependencySections[] = {"dependencies", "devDependencies", "peerDependencies",
                                                   "optionalDependencies"};

// The packages each readable package.json depends on; unreadable files add nothing.
std::vector<PackageFile> packageFiles(std::span<const std::string> paths, const SkillsDetection::Texts& texts) {
  std::vector<PackageFile> files;
  // Without texts no file could be read, so the path scan is skipped.
  if (texts.empty()) return files;
  // The paths come out of node_modules already dropped, shallowest first and capped at
  // packageJSONLimit, so files keep that order; each path is moved out of the returned temporary.
  for (auto& path : Skills::packageJSONPaths(paths)) {
    const auto text = texts.find(path);
    if (text == texts.end()) continue;
    const auto document = JSONObject::parse(text->second);
    // A text that does not parse adds no entry; one that parses but lists no dependencies still
    // adds an entry with an empty set.
    if (!document) continue;
    PackageFile file{std::move(path), {}};
    for (const std::string_view section : dependencySections) {
      const JSONValue* value = document->getValue(section);
      // A section that is absent or not an object is passed over.
      if (const JSONObject* dependencies = value ? value->ifObject() : nullptr) {
        for (const auto& member : dependencies->members) file.packages.insert(member.key);
      }
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

std::vector<SkillsDetection::Found> SkillsDetection::defaults(std::span<const Skill> skills) {
  std::vector<Found> found;
  for (const Skill& skill : skills) {
    if (skill.isDefaultSkill()) found.push_back({skill.name, std::nullopt});
  }
  return found;
}

std::vector<SkillsDetection::Found> SkillsDetection::detect(std::span<const Skill> skills,
                                                            std::span<const std::string> paths, const Texts& texts) {
  // Views into paths, which outlive this call.
  std::vector<std::string_view> searchable;
  for (const auto& path : paths) {
    if (!inNodeModules(path)) searchable.push_back(path);
  }
  const std::vector<PackageFile> packages = packageFiles(paths, texts);

  std::vector<Found> found;
  for (const Skill& skill : skills) {
    if (skill.isDefaultSkill()) {
      found.push_back({skill.name, std::nullopt});
      continue;
    }
    // A non-default skill without a detect section can never fit.
    if (!skill.detect) continue;
    std::vector<std::string_view> candidates;
    for (const std::string_view path : searchable) {
      // A path is added once even when several of the skill's patterns match it.
      if (std::ranges::any_of(skill.detect->files, [&](const std::string& pattern) { return matchesPattern(path, pattern); })) {
        candidates.push_back(path);
      }
    }
    for (const PackageFile& file : packages) {
      if (std::ranges::any_of(skill.detect->packages, [&](const std::string& name) { return file.packages.contains(name); })) {
        // The view points into packages, which lives until the function returns, so it stays valid
        // until copied below.
        candidates.push_back(file.path);
      }
    }
    if (candidates.empty()) continue;
    // Candidates "web/next.config.js" (depth 2) and "package.json" (depth 1) give "package.json";
    // the view is copied into a string here.
    found.push_back({skill.name, std::string(*std::ranges::min_element(candidates, depthBefore))});
  }
  return found;
}

namespace Skills {

std::vector<std::string> names(std::span<const SkillsDetection::Found> found) {
  std::vector<std::string> result;
  result.reserve(found.size());
  for (const auto& item : found) result.push_back(item.name);
  return result;
}

bool isPackageJSONPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // With no '/' the last piece is the whole path.
  return last == "package.json" && !inNodeModules(path);
}

std::vector<std::string> packageJSONPaths(std::span<const std::string> paths) {
  std::vector<std::string> result;
  for (const auto& path : paths) {
    if (isPackageJSONPath(path)) result.push_back(path);
  }
  // Equal depths are ordered by bytes, so only identical paths tie.
  std::ranges::stable_sort(result, depthBefore);
  // Cutting after the sort keeps the shallowest: 25 matches keep the first 20.
  if (result.size() > packageJSONLimit) result.resize(packageJSONLimit);
  return result;
}

bool anyDetects(std::span<const Skill> skills) {
  return std::ranges::any_of(skills, [](const Skill& skill) { return skill.detect.has_value(); });
}

}  // namespace Skills

}  // namespace qv

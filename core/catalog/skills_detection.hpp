#pragma once
// The catalog skills that fit one repository: a detection file is present, a package.json
// depends on a detection package, or the skill is a default one. Each suggestion carries the
// repository path that made it fit, the shallowest one when several do.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/skills.hpp"

namespace qv {

struct SkillsDetection {
  struct Found {
    std::string name;
    std::optional<std::string> because;  // the repository path; none for a default skill
    friend bool operator==(const Found&, const Found&) = default;
  };

  // Repository path -> text, for the package.json files that were read.
  using Texts = std::unordered_map<std::string, std::string>;

  std::vector<Found> found;

  // Every default skill, in catalog order, without a reason.
  static std::vector<Found> defaults(std::span<const Skill> skills);
  // The fitting skills in catalog order. `paths` are all of the repository's file paths,
  // `texts` the package.json files named by `Skills::packageJSONPaths(paths)` that were read.
  static std::vector<Found> detect(std::span<const Skill> skills, std::span<const std::string> paths,
                                   const Texts& texts);

  friend bool operator==(const SkillsDetection&, const SkillsDetection&) = default;
};

namespace Skills {

// The most package.json files read for one repository.
inline constexpr std::size_t packageJSONLimit = 20;

std::vector<std::string> names(std::span<const SkillsDetection::Found> found);
// Named exactly "package.json" and outside every node_modules folder.
bool isPackageJSONPath(std::string_view path);
// The package.json paths, shallowest first (equal depths in byte order), at most
// `packageJSONLimit`.
std::vector<std::string> packageJSONPaths(std::span<const std::string> paths);
// Whether any skill has a detection section; without one, detection gives only the defaults
// and the repository's files need not be listed.
bool anyDetects(std::span<const Skill> skills);

}  // namespace Skills

}  // namespace qv

#include "migrations/migration_scripts.hpp"

#include <algorithm>
#include <span>

#include "resources/resource_bundle.hpp"

namespace qv {

namespace migrations::detail {
// Generated at build time from the .sql files of this folder.
const std::span<const resources::detail::EmbeddedResource> embeddedResources();
}  // namespace migrations::detail

const std::vector<MigrationScript>& shippedMigrations() {
  static const std::vector<MigrationScript> scripts = [] {
    static constexpr std::string_view extension = ".sql";
    std::vector<MigrationScript> list;
    for (const auto& resource : migrations::detail::embeddedResources()) {
      if (!resource.fileName.ends_with(extension)) continue;
      const std::string_view name = resource.fileName.substr(0, resource.fileName.size() - extension.size());
      list.push_back({std::string(name), std::string(resource.bytes)});
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return list;
  }();
  return scripts;
}

}  // namespace qv

/*
 * Looks up an embedded resource by building "name.extension" and scanning the embedded table in
 * order, returning the first exact match.
 */
#include "resources/resource_bundle.hpp"

#include <string>

namespace qv::resources {

std::optional<std::string_view> lookup(std::string_view name, std::string_view extension) {
  std::string fileName;
  fileName.reserve(name.size() + 1 + extension.size());
  fileName.append(name).append(".").append(extension);
  for (const auto& resource : detail::embeddedResources()) {
    if (resource.fileName == fileName) return resource.bytes;
  }
  return std::nullopt;
}

}  // namespace qv::resources

// Prints the embedded build information.
#include <cstdio>
#include <span>

#include "resources/resource_bundle.hpp"

namespace qv::build_information::detail {
const std::span<const ::qv::resources::detail::EmbeddedResource> embeddedResources();
}

int main() {
  for (const auto& resource : qv::build_information::detail::embeddedResources()) {
    if (resource.fileName == "build-info.json") {
      std::fwrite(resource.bytes.data(), 1, resource.bytes.size(), stdout);
      return 0;
    }
  }
  // Exit status 1 when no embedded resource has that name, so the caller's run fails.
  return 1;
}

#pragma once
// The core module's resources (catalogs, secret forms, CI templates, the statusline script),
// embedded into the library at build time from core/resources/files/ and looked up by name.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace qv::resources {

// The bytes of the file named `name` + "." + `extension`, or none when there is no such file.
// The bytes live for the whole process.
std::optional<std::string_view> lookup(std::string_view name, std::string_view extension);

namespace detail {
struct EmbeddedResource {
  std::string_view fileName;
  std::string_view bytes;
};
const std::span<const EmbeddedResource> embeddedResources();
}  // namespace detail

}  // namespace qv::resources

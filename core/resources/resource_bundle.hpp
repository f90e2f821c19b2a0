#pragma once
// The core module's resources (catalogs, secret forms, CI templates, the statusline script),
// embedded into the library at build time from core/resources/files/ and looked up by name.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace qv::resources {

// The bytes of the file named `name` + "." + `extension`, or none when there is no such file.
// The bytes live for the whole process.
std::optional<std::string_view> lookup(std::string_view name, std::string_view extension);

// The common load of a shipped catalog: the resource's bytes decoded by `decode`, which gives
// none for a malformed document; `fallback` when the resource is missing or malformed. Nothing
// is reported. Shared accessors keep the result in a function-local static, so the load runs
// once per process and concurrent first callers wait for it.
template <class Catalog, class Decode>
Catalog loadCatalog(std::string_view name, std::string_view extension, Decode&& decode, Catalog fallback = {}) {
  const std::optional<std::string_view> bytes = lookup(name, extension);
  if (!bytes) return fallback;
  std::optional<Catalog> decoded = decode(*bytes);
  return decoded ? std::move(*decoded) : std::move(fallback);
}

// A shipped catalog together with whether its resource decoded. An empty catalog from a broken
// resource must not read as "the catalog no longer offers anything": a writer that sees
// `loaded` false can refuse to remove every file it wrote earlier.
template <class Catalog>
struct LoadedCatalog {
  Catalog catalog;
  bool loaded = false;
};

// `loadCatalog` that also tells whether the resource was found and decoded.
template <class Catalog, class Decode>
LoadedCatalog<Catalog> loadCatalogNoting(std::string_view name, std::string_view extension, Decode&& decode) {
  const std::optional<std::string_view> bytes = lookup(name, extension);
  if (!bytes) return {};
  std::optional<Catalog> decoded = decode(*bytes);
  if (!decoded) return {};
  return {std::move(*decoded), true};
}

namespace detail {
struct EmbeddedResource {
  std::string_view fileName;
  std::string_view bytes;
};
const std::span<const EmbeddedResource> embeddedResources();
}  // namespace detail

}  // namespace qv::resources

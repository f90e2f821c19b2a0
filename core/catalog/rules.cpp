/*
 * Decodes the shipped rules catalog from JSON and connects the rules kind to the shared
 * name-choice and file-writing helpers. `decode` reads a top-level "rules" array and fills each
 * Rule field by field, and one failing element rejects the whole catalog. `shared` and
 * `sharedLoaded` read the same function-local static load result, while `load` decodes afresh on
 * every call. In the Rules namespace, `chosenNames` merges the layer lists with the agent bringers
 * and then the skill bringers. `planWrite` and `pathsToRead` both start from `writeItems`, so they
 * agree on which rule files are involved.
 */
#include "catalog/rules.hpp"

#include "catalog/name_choice.hpp"
#include "context/frontmatter.hpp"
#include "json/json_record.hpp"
#include "resources/resource_bundle.hpp"

namespace qv {

// The front matter is parsed again on every call, with nothing cached, and a missing "paths" field
// falls back to an empty vector.
std::vector<std::string> Rule::paths() const {
  return Frontmatter::listValue(Frontmatter::parse(text), "paths").value_or(std::vector<std::string>{});
}

std::optional<RuleCatalog> RuleCatalog::decode(std::string_view bytes) {
  const auto document = JSONValue::parse(bytes);
  if (!document) return std::nullopt;
  JSONRecordReader top(*document);
  const JSONValue::Array& list = top.array("rules");
  // The reader records failures instead of throwing, so a missing or non-array "rules" stops the
  // decode here, before any element is read.
  if (top.failed()) return std::nullopt;
  RuleCatalog catalog;
  catalog.rules.reserve(list.size());
  for (const auto& element : list) {
    JSONRecordReader reader(element);
    Rule rule;
    rule.name = reader.string("name");
    rule.version = reader.integer("version");
    rule.title = reader.string("title");
    rule.summary = reader.string("summary");
    rule.text = reader.string("text");
    // One bad element discards the entire catalog rather than skipping that rule, so a partly
    // valid resource decodes to none.
    if (reader.failed()) return std::nullopt;
    catalog.rules.push_back(std::move(rule));
  }
  return catalog;
}

namespace {

const resources::LoadedCatalog<RuleCatalog>& loadedShared() {
  // A function-local static is initialised on the first call only, so the resource is read and
  // decoded once however often `shared` is called.
  static const auto loaded = resources::loadCatalogNoting<RuleCatalog>("rules-catalog", "json", RuleCatalog::decode);
  return loaded;
}

}  // namespace

RuleCatalog RuleCatalog::load() {
  // Unlike `shared`, this calls the loader each time and keeps only the catalog, dropping whether
  // it loaded.
  return resources::loadCatalogNoting<RuleCatalog>("rules-catalog", "json", decode).catalog;
}

const RuleCatalog& RuleCatalog::shared() { return loadedShared().catalog; }

// Lets callers tell a broken resource from an empty catalog; pass this as `planWrite`'s
// `catalogLoaded`.
bool RuleCatalog::sharedLoaded() { return loadedShared().loaded; }

namespace Rules {

namespace {
constexpr FileKind files = FileKind::oneFile("rules", ".md");
}  // namespace

std::string filePath(std::string_view name) { return files.fileKey(name); }

const Rule* findRule(std::string_view name, std::span<const Rule> rules) { return findByName(name, rules); }

std::vector<std::string> listedNames(const JSONObject& layer) { return layer.stringList("rules"); }

JSONObject layerContent(const std::vector<std::string>& names, const std::vector<std::string>& skip) {
  return choiceLayerContent("rules", names, skip);
}

std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers) {
  NameChoice choice(layers, "rules");
  // Agents' rules are brought before skills' rules, which fixes the order of brought names in the
  // result.
  for (const auto& bringer : agentBringers) choice.bring(bringer.rules);
  for (const auto& bringer : skillBringers) choice.bring(bringer.rules);
  return choice.names();
}

std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> writeItems(std::span<const Rule> rules,
                                                                               const std::vector<std::string>& chosen) {
  auto [found, missing] = resolveByName(rules, chosen);
  return {files.oneFileItems(std::move(found)), std::move(missing)};
}

FilesWrite planWrite(std::span<const Rule> rules, const std::vector<std::string>& chosen, const JSONObject& previous,
                     const FilesWrite::FileTexts& current, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded) {
  auto [items, missing] = writeItems(rules, chosen);
  return files.plan(items, std::move(missing), previous, current, replacing, fingerprint, catalogLoaded);
}

std::vector<std::string> pathsToRead(std::span<const Rule> rules, const std::vector<std::string>& chosen,
                                     const JSONObject& previous) {
  // Only the found items count here; names missing from the catalog add no paths to read.
  return files.pathsToRead(writeItems(rules, chosen).first, previous);
}

}  // namespace Rules

}  // namespace qv

/*
 * Decodes the shipped hooks catalog and turns chosen hook names into script files and settings
 * entries. The catalog is decoded once by `loadedShared`, which both `shared` and `sharedLoaded`
 * read. The `Hooks` functions resolve names against a hook list, wrap the found hooks as one-file
 * items of the `scripts` file kind, and hand them to that kind for planning and reading.
 * `settingsEntries` builds the settings' "hooks" object from the same resolution, and
 * `splitManagedRecord` separates the managed-record entries that hold only hook scripts.
 */
#include "catalog/hooks.hpp"

#include "catalog/name_choice.hpp"
#include "json/json_record.hpp"
#include "resources/resource_bundle.hpp"

namespace qv {

// Decoding is all or nothing: the document must parse and have a "hooks" array, and every element
// must give every required field.
std::optional<HookCatalog> HookCatalog::decode(std::string_view bytes) {
  const auto document = JSONValue::parse(bytes);
  if (!document) return std::nullopt;
  JSONRecordReader top(*document);
  const JSONValue::Array& list = top.array("hooks");
  // Checked before `list` is used, so a missing or non-array "hooks" returns none rather than
  // walking an empty list.
  if (top.failed()) return std::nullopt;
  HookCatalog catalog;
  catalog.hooks.reserve(list.size());
  for (const auto& element : list) {
    JSONRecordReader reader(element);
    Hook hook;
    hook.name = reader.string("name");
    hook.version = reader.integer("version");
    hook.title = reader.string("title");
    hook.summary = reader.string("summary");
    hook.event = reader.string("event");
    hook.matcher = reader.optionalString("matcher");
    hook.timeout = reader.optionalInteger("timeout");
    hook.command = reader.string("command");
    hook.text = reader.string("text");
    // One element with a missing or mistyped field rejects the whole catalog, not just that hook.
    if (reader.failed()) return std::nullopt;
    catalog.hooks.push_back(std::move(hook));
  }
  return catalog;
}

namespace {

const resources::LoadedCatalog<HookCatalog>& loadedShared() {
  // A function-local static, so the resource is read on the first call only, and `shared` and
  // `sharedLoaded` always see the same load.
  static const auto loaded = resources::loadCatalogNoting<HookCatalog>("hooks-catalog", "json", HookCatalog::decode);
  return loaded;
}

}  // namespace

const HookCatalog& HookCatalog::shared() { return loadedShared().catalog; }

bool HookCatalog::sharedLoaded() { return loadedShared().loaded; }

namespace Hooks {

namespace {
// One file per hook under "hooks" with the ".sh" extension, keyed by the hook's name.
constexpr FileKind scripts = FileKind::oneFile("hooks", ".sh");
}  // namespace

std::string scriptPath(std::string_view name) { return scripts.fileKey(name); }

std::vector<std::string> listedNames(const JSONObject& layer) { return layer.stringList("hooks"); }

JSONObject layerContent(const std::vector<std::string>& chosen, const std::vector<std::string>& skipped) {
  return choiceLayerContent("hooks", chosen, skipped);
}

const Hook* findHook(std::string_view name, std::span<const Hook> hooks) { return findByName(name, hooks); }

std::pair<std::vector<Hook>, std::vector<std::string>> resolve(std::span<const Hook> hooks,
                                                                const std::vector<std::string>& names) {
  return resolveByName(hooks, names);
}

std::pair<std::vector<FilesWrite::Item>, std::vector<std::string>> items(std::span<const Hook> hooks,
                                                                          const std::vector<std::string>& names) {
  // Names that resolve to no hook are passed through untouched, next to the items for the found
  // ones.
  auto [found, missing] = resolve(hooks, names);
  return {scripts.oneFileItems(std::move(found)), std::move(missing)};
}

std::vector<std::string> chosenNames(std::span<const JSONObject> layers, std::span<const Bringer> agentBringers,
                                     std::span<const Bringer> skillBringers) {
  NameChoice choice(layers, "hooks");
  // Agent bringers go first, so their names take earlier places than the names that skills bring.
  for (const auto& bringer : agentBringers) choice.bring(bringer.hooks);
  for (const auto& bringer : skillBringers) choice.bring(bringer.hooks);
  return choice.names();
}

JSONObject settingsEntries(std::span<const Hook> hooks, const std::vector<std::string>& names) {
  // Unknown names are dropped silently here; only the found hooks become entries.
  const auto found = resolve(hooks, names).first;
  // An empty object rather than {"hooks": {}}, so that nothing is written when no chosen hook
  // exists.
  if (found.empty()) return JSONObject();
  JSONObject events;
  for (const Hook& hook : found) {
    JSONObject handler{{"type", "command"}, {"command", hook.command}};
    if (hook.timeout) handler.setValue(JSONValue(*hook.timeout), "timeout");
    JSONObject group;
    if (hook.matcher) group.setValue(JSONValue(*hook.matcher), "matcher");
    group.setValue(JSONValue(JSONValue::Array{JSONValue(std::move(handler))}), "hooks");

    JSONValue::Array groups;
    // Groups under the same event accumulate: the existing array is copied, extended and set back.
    // For example, two hooks on "PreToolUse" give one event key with two groups in resolve order,
    // one group per hook even when the matchers match.
    if (const JSONValue* present = events.getValue(hook.event); present && present->ifArray()) groups = *present->ifArray();
    groups.emplace_back(std::move(group));
    events.setValue(JSONValue(std::move(groups)), hook.event);
  }
  return JSONObject{{"hooks", JSONValue(std::move(events))}};
}

// An entry moves only when its "files" object is non-empty and every key starts with "hooks/". An
// entry with no files, or a non-object one, stays in the rest. When the hooks' record already has
// that name, the existing entry is kept and the moved one lands in neither result.
std::pair<JSONObject, JSONObject> splitManagedRecord(const JSONObject& managed, const JSONObject& hooksManaged) {
  JSONObject rest;
  JSONObject hooks = hooksManaged;
  for (const auto& [name, value] : managed.members) {
    const JSONObject* entry = value.ifObject();
    const JSONValue* files = entry ? entry->getValue("files") : nullptr;
    const JSONObject* fileObject = files ? files->ifObject() : nullptr;
    const bool allScripts =
        fileObject && !fileObject->isEmpty() &&
        std::all_of(fileObject->members.begin(), fileObject->members.end(),
                    [](const JSONObject::Member& file) { return file.key.starts_with("hooks/"); });
    if (!allScripts) {
      rest.setValue(value, name);
    } else if (!hooks.getValue(name)) {
      hooks.setValue(value, name);
    }
  }
  return {std::move(rest), std::move(hooks)};
}

FilesWrite planWrite(std::span<const Hook> hooks, const std::vector<std::string>& names, const JSONObject& managed,
                     const FilesWrite::FileTexts& currentFiles, const FilesWrite::PathSet& replacing,
                     const FilesWrite::Fingerprint& fingerprint, bool catalogLoaded) {
  // The names not found go to the plan along with the planned items.
  auto [planned, missing] = items(hooks, names);
  return scripts.plan(planned, std::move(missing), managed, currentFiles, replacing, fingerprint, catalogLoaded);
}

std::vector<std::string> pathsToRead(std::span<const Hook> hooks, const std::vector<std::string>& names,
                                     const JSONObject& managed) {
  // Only the found items matter for reading; the missing names are discarded.
  return scripts.pathsToRead(items(hooks, names).first, managed);
}

}  // namespace Hooks

}  // namespace qv

#include "choices/catalog_choice_model.hpp"

#include <algorithm>
#include <utility>


namespace qv {

namespace {

JSONValue stringArray(const std::vector<std::string>& names) {
  JSONValue::Array items;
  items.reserve(names.size());
  for (const auto& name : names) items.emplace_back(name);
  return items;
}

std::vector<std::string> without(std::vector<std::string> names, std::string_view name) {
  std::erase(names, name);
  return names;
}

}  // namespace

CatalogChoiceModel::CatalogChoiceModel(LayerTarget target, SettingsKind kind, std::vector<LayerTarget> lower,
                                       std::shared_ptr<Backend> backend, Tasks& tasks, Bringing bringing)
    : tasks_(tasks),
      editor_(std::make_shared<LayerEditorModel>(target, kind, backend, tasks, SettingsCatalog::shared())),
      listKey_(rawValue(kind)),
      lower_(std::move(lower)),
      backend_(std::move(backend)),
      bringing_(bringing) {
  connect(editor_.get(), &ObservableModel::changed, this, &ObservableModel::changed);
}

JSONObject CatalogChoiceModel::content() const { return editor_->content().value_or(JSONObject{}); }

std::vector<std::string> CatalogChoiceModel::chosenNames() const {
  const auto& content = editor_->content();
  return content ? content->stringList(listKey_) : std::vector<std::string>{};
}

std::vector<std::string> CatalogChoiceModel::skipNames() const {
  const auto& content = editor_->content();
  return content ? content->stringList("skip") : std::vector<std::string>{};
}

std::vector<std::string> CatalogChoiceModel::unknownNames() const {
  auto names = chosenNames();
  std::erase_if(names, [this](const std::string& name) { return isKnown(name); });
  return names;
}

std::set<std::string> CatalogChoiceModel::chosenSet() const {
  const auto names = chosenNames();
  return {names.begin(), names.end()};
}

std::set<std::string> CatalogChoiceModel::skippedSet() const {
  const auto names = skipNames();
  std::set<std::string> skipped(names.begin(), names.end());
  skipped.insert(inheritedSkips_.begin(), inheritedSkips_.end());
  return skipped;
}

std::optional<SettingsScope> CatalogChoiceModel::inheritedScope(const std::string& name) const {
  if (const auto found = inherited_.find(name); found != inherited_.end()) return found->second;
  return std::nullopt;
}

void CatalogChoiceModel::writeContent(const JSONObject& changed) { editor_->setText(changed.formatDefault()); }

void CatalogChoiceModel::writeLists(JSONObject changed, const std::vector<std::string>& chosen,
                                    const std::vector<std::string>& skip) {
  // An empty list removes its member; a member that exists keeps its place.
  changed.setValue(chosen.empty() ? std::nullopt : std::optional(stringArray(chosen)), listKey_);
  changed.setValue(skip.empty() ? std::nullopt : std::optional(stringArray(skip)), "skip");
  writeContent(changed);
}

void CatalogChoiceModel::setChosen(std::string_view name, bool on) {
  auto chosen = without(chosenNames(), name);
  auto skip = without(skipNames(), name);
  const bool suggested = isSuggested(name);
  if (on) {
    // A suggested item is on by itself, unless a lower layer leaves it out: then this layer
    // must choose it.
    if (!suggested || inheritedSkips_.contains(std::string(name))) chosen.emplace_back(name);
  } else if (suggested) {
    skip.emplace_back(name);
  }
  writeLists(content(), chosen, skip);
}

void CatalogChoiceModel::removeUnknown() {
  for (const auto& name : unknownNames()) setChosen(name, false);
}

QCoro::Task<std::optional<JSONObject>> CatalogChoiceModel::read(LayerTarget target, SettingsKind kind) {
  auto reading = tasks_.run([backend = backend_.get(), target, kind] { return backend->readSettings(target, kind); });
  auto layer = co_await reading;
  if (!layer) co_return std::nullopt;
  co_return std::move(layer->content);
}

QCoro::Task<void> CatalogChoiceModel::load() {
  auto self = shared_from_this();
  // A page loads its model each time it is shown again: choices not saved yet stay, and only
  // the layers below and the bringing layers are read afresh.
  if (!editor_->hasChanges()) co_await editor_->load();

  const SettingsKind kind = editor_->kind();
  std::map<std::string, SettingsScope> inherited;
  std::set<std::string> skips;
  std::vector<JSONObject> contents;
  lowerReadsStart();
  for (const auto& lower : lower_) {
    auto content = co_await read(lower, kind);
    if (!content) continue;
    for (auto& name : content->stringList(listKey_)) inherited.try_emplace(std::move(name), lower.scope);
    for (auto& name : content->stringList("skip")) skips.insert(std::move(name));
    lowerLayerRead(*content);
    contents.push_back(std::move(*content));
  }
  set(inherited_, std::move(inherited));
  set(inheritedSkips_, std::move(skips));
  lowerReadsEnd(contents);

  if (bringing_ == Bringing::none) co_return;
  std::vector<JSONObject> agentLayers;
  std::vector<JSONObject> skillLayers;
  auto targets = lower_;
  targets.push_back(target());
  for (const auto& each : targets) {
    if (bringing_ == Bringing::agentsAndSkills) {
      if (auto content = co_await read(each, SettingsKind::agents)) agentLayers.push_back(std::move(*content));
    }
    if (auto content = co_await read(each, SettingsKind::skills)) skillLayers.push_back(std::move(*content));
  }
  set(agentLayers_, std::move(agentLayers));
  set(skillLayers_, std::move(skillLayers));
}

BroughtChoiceModel::BroughtChoiceModel(LayerTarget target, SettingsKind kind, std::vector<LayerTarget> lower,
                                       std::shared_ptr<Backend> backend, Tasks& tasks, Bringing bringing,
                                       AgentCatalog agents, SkillCatalog skills)
    : CatalogChoiceModel(target, kind, std::move(lower), std::move(backend), tasks, bringing),
      agents_(std::move(agents)),
      skills_(std::move(skills)) {}

std::vector<std::string> BroughtChoiceModel::skillsOn() const {
  return Skills::withDefaults(skillLayers(), found_, skills_.skills);
}

std::vector<std::string> BroughtChoiceModel::agentsOn(const std::vector<std::string>& skillsOn) const {
  const auto bringers = Skills::agentBringers(skills_.skills, skillsOn);
  return Agents::chosenNames(agentLayers(), bringers);
}

}  // namespace qv

#include "choices/plugins_model.hpp"

#include <algorithm>
#include <set>

namespace qv {

PluginsModel::PluginsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend,
                           Tasks& tasks, PluginCatalog catalog, AgentCatalog agents, SkillCatalog skills)
    : BroughtItemsModel(target, std::move(lower), std::move(backend), tasks, std::move(catalog), std::move(agents),
                        std::move(skills)) {}

void PluginsModel::lowerReadsStart() { set(inheritedLsp_, std::nullopt); }

void PluginsModel::lowerLayerRead(const JSONObject& content) {
  if (const auto lsp = Plugins::lspSetting(content)) set(inheritedLsp_, lsp);
}

std::optional<bool> PluginsModel::lspSetting() const { return Plugins::lspSetting(content()); }

bool PluginsModel::isLspOn() const { return lspSetting().value_or(inheritedLsp_.value_or(true)); }

void PluginsModel::setLspOn(bool on) {
  JSONObject changed = content();
  changed.setValue(on == inheritedLsp_.value_or(true) ? std::nullopt : std::optional<JSONValue>(on), "lsp");
  writeContent(changed);
}

std::vector<std::string> PluginsModel::suggestedNames() const {
  if (!isLspOn()) return {};
  return Plugins::suggestedNames(languages_, catalog().plugins);
}

std::vector<PluginsModel::Row> PluginsModel::rows() const {
  auto rows = BroughtItemsModel::rows();
  const auto suggested = suggestedNames();
  const std::set<std::string> suggestedSet(suggested.begin(), suggested.end());
  const auto shares = Languages::shares(languages_);
  for (auto& row : rows) {
    if (!suggestedSet.contains(row.plugin.name)) continue;
    for (const auto& [language, share] : shares) {
      if (std::ranges::find(row.plugin.languages, language) != row.plugin.languages.end()) {
        row.foundBy.push_back({language, share});
      }
    }
  }
  return rows;
}

bool PluginsModel::isSuggested(std::string_view name) const {
  if (BroughtItemsModel::isSuggested(name)) return true;
  const auto suggested = suggestedNames();
  return std::ranges::find(suggested, name) != suggested.end();
}

}  // namespace qv

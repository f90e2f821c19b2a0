#pragma once
// The plugins page: which catalog plugins a layer target chooses, which the agents and skills
// that are on bring, and which the repository's languages suggest (a plugin whose languages
// make up at least 5% of the repository's bytes). The layer's "lsp" switches those suggestions
// off or on; without one of its own, a layer follows the last lower layer that has one, and
// suggestions are on when none does.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/languages.hpp"
#include "catalog/plugins.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

struct PluginChoices {
  // A language that suggests a plugin, with its share of the repository's bytes (0 to 1).
  struct LanguageShare {
    std::string name;
    double share = 0;
    friend bool operator==(const LanguageShare&, const LanguageShare&) = default;
  };
  struct Row {
    Plugin plugin;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;  // agents first, then skills
    bool isSkipped = false;
    // While the languages suggest the plugin: its languages among them, largest share first.
    std::vector<LanguageShare> foundBy;
    bool isOn() const { return isChosen || ((!broughtBy.empty() || !foundBy.empty()) && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };
  using Catalog = PluginCatalog;
  using Bringer = Plugins::Bringer;
  static constexpr SettingsKind kind = SettingsKind::plugins;
  static const std::vector<Plugin>& items(const PluginCatalog& catalog) { return catalog.plugins; }
  static constexpr auto find = Plugins::findPlugin;
  static constexpr auto brings = &Plugins::Bringer::plugins;
  static constexpr auto byAgents = Agents::pluginBringers;
  static constexpr auto bySkills = Skills::pluginBringers;
};

class PluginsModel final : public BroughtItemsModel<PluginChoices> {
 public:
  using LanguageShare = PluginChoices::LanguageShare;

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  PluginsModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
               PluginCatalog catalog, AgentCatalog agents, SkillCatalog skills);

  // The repository's bytes by language; empty unless the page sets them.
  const Languages::ByteCounts& languages() const { return languages_; }
  void setLanguages(Languages::ByteCounts languages) { set(languages_, std::move(languages)); }
  // The "lsp" of the last lower layer that holds one, set as each lower layer is read.
  const std::optional<bool>& inheritedLsp() const { return inheritedLsp_; }

  // This layer's own "lsp" when it is a boolean.
  std::optional<bool> lspSetting() const;
  bool isLspOn() const;
  // Stores "lsp" only where it differs from what the layer would follow without it.
  void setLspOn(bool on);
  // The plugins the languages suggest, while the switch is on.
  std::vector<std::string> suggestedNames() const;

  std::vector<Row> rows() const;

 protected:
  // Brought by an agent or skill, or suggested by the languages.
  bool isSuggested(std::string_view name) const override;
  void lowerReadsStart() override;
  void lowerLayerRead(const JSONObject& content) override;

 private:
  Languages::ByteCounts languages_;
  std::optional<bool> inheritedLsp_;
};

}  // namespace qv

#include "review/plugins_review.hpp"

namespace qv {

PluginsReview PluginsReview::make(std::vector<std::string> wanted, JSONObject previous, const JSONObject& settings,
                                  const std::optional<JSONObject>& current, LayerVersions layerVersions,
                                  PluginCatalog catalog) {
  PluginsWrite plan = Plugins::planWrite(catalog.plugins, wanted, previous, settings, current.value_or(JSONObject{}));
  return {std::move(wanted), std::move(previous), std::move(layerVersions), std::move(catalog), std::move(plan)};
}

std::vector<Plugin> PluginsReview::managedPlugins() const {
  std::vector<Plugin> plugins;
  for (const auto& member : plan.managed.members) {
    if (const Plugin* plugin = Plugins::findPlugin(member.key, catalog.plugins)) plugins.push_back(*plugin);
  }
  return plugins;
}

}  // namespace qv

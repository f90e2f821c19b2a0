#pragma once
// The plugins a repository's layers want and what the system switched on last time, planned
// once when the review is made into the plugin settings of the repository's settings file.

#include <optional>
#include <string>
#include <vector>

#include "catalog/plugins.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"

namespace qv {

struct PluginsReview {
  std::vector<std::string> wanted;
  JSONObject previous;  // the plugins' managed record of the last write
  LayerVersions layerVersions;
  PluginCatalog catalog;
  PluginsWrite plan;

  // The review with its plan. `settings` is the settings kind's managed object, `current` the
  // repository's settings file as an object (none when missing or unreadable); both serve the
  // planning alone.
  static PluginsReview make(std::vector<std::string> wanted, JSONObject previous, const JSONObject& settings,
                            const std::optional<JSONObject>& current, LayerVersions layerVersions,
                            PluginCatalog catalog);

  // The catalog plugins the plan manages, in the record's order; names the catalog does not
  // hold are passed over.
  std::vector<Plugin> managedPlugins() const;
  // The layers name plugins the catalog does not hold.
  bool needsAttention() const { return !plan.unknown.empty(); }

  friend bool operator==(const PluginsReview&, const PluginsReview&) = default;
};

}  // namespace qv

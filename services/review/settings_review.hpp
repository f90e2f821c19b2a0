#pragma once
// The review of one Claude Code settings file, a repository's .claude/settings.json or the
// person's own: what the system wants there now, what it wrote last time, the file's text now
// and after the next write, the changes that write makes, what was changed by hand since, the
// findings of the layers' validation and the layer versions the answer rests on. A pure
// computation over the values it is given; a snapshot, never updated in place.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backend/settings_records.hpp"
#include "catalog/files_write.hpp"
#include "catalog/statusline.hpp"
#include "json/json_value.hpp"
#include "review/sync_error.hpp"
#include "settings/finding.hpp"
#include "settings/settings_catalog.hpp"
#include "settings/settings_file.hpp"

namespace qv {

// The stored version of each layer a review rests on, by scope; scopes never stored are absent.
using LayerVersions = std::map<SettingsScope, std::int64_t>;

// The versions of the stored layers (version 1 or more), a later layer of a scope replacing an
// earlier one.
LayerVersions layerVersions(std::span<const SettingsLayer> layers);

struct SettingsReview {
  // A settings layer with the file it is validated as.
  using Layer = std::pair<SettingsLayer, LayerFile>;

  JSONObject managed;   // the merge of all layers, with the managed statusline entry when in use
  JSONObject previous;  // what the system wrote last time; empty when it never wrote
  std::optional<std::string> current;  // the file's text now; none when there is no file
  std::string result;                  // the file's whole text after the write
  std::vector<PlannedChange> plan;
  std::vector<DriftChange> drift;
  std::vector<Finding> findings;  // the layers', then the statusline's, then missing scripts
  LayerVersions layerVersions;

  // `layers` lowest precedence first; `override` this computer's values above them and `base`
  // what other kinds contribute below them (each only when not empty); `statusline` the merged
  // statusline configuration, none when no statusline is managed in this file; `files` the
  // repository's paths after the write, none when they cannot be listed. Fails only when the
  // current text is not a JSON object.
  static std::expected<SettingsReview, SyncError> compute(std::span<const Layer> layers, const JSONObject& override,
                                                          const JSONObject& base,
                                                          const std::optional<JSONObject>& statusline,
                                                          Statusline::Target target,
                                                          const std::optional<FilesWrite::PathSet>& files,
                                                          const JSONObject& previous,
                                                          const std::optional<std::string>& current,
                                                          const SettingsCatalog& catalog);

  // The review of a file that should hold `managed`: its result, plan and drift, computed in
  // that order from `previous` and `current`; the first that cannot read the text is the error.
  static std::expected<SettingsReview, SyncError> forFile(JSONObject managed, JSONObject previous,
                                                          std::optional<std::string> current,
                                                          std::vector<Finding> findings, LayerVersions versions);

  // The index of the first finding of severity error: a review with one must not be written.
  std::optional<std::size_t> firstErrorIndex() const;
  bool hasChanges() const { return !plan.empty(); }

  friend bool operator==(const SettingsReview&, const SettingsReview&) = default;
};

}  // namespace qv

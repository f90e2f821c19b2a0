#pragma once
// The values that name and carry a settings layer, and the record of what was last written to a
// repository. Plain values; a holder may replace `content` of its own copy of a layer.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "backend/backend_date.hpp"
#include "backend/backend_decoding.hpp"
#include "backend/uuid.hpp"
#include "json/json_value.hpp"

namespace qv {

// The four scopes, in the order in which they are listed and walked.
enum class SettingsScope { user, organization, project, repository };

// The eight kinds of setting, in the order in which they are listed and walked.
enum class SettingsKind { settings, statusline, skills, agents, hooks, rules, mcp, plugins };

// The outcome of the last write to a repository.
enum class SyncStatus { synced, pending, pullRequestOpen, failed };

template <>
struct RawCases<SettingsScope> {
  static constexpr std::array all{SettingsScope::user, SettingsScope::organization, SettingsScope::project,
                                  SettingsScope::repository};
  static constexpr std::array<std::string_view, 4> texts{"user", "organization", "project", "repository"};
};
template <>
struct RawCases<SettingsKind> {
  static constexpr std::array all{SettingsKind::settings, SettingsKind::statusline, SettingsKind::skills,
                                  SettingsKind::agents,   SettingsKind::hooks,      SettingsKind::rules,
                                  SettingsKind::mcp,      SettingsKind::plugins};
  static constexpr std::array<std::string_view, 8> texts{"settings", "statusline", "skills", "agents",
                                                         "hooks",    "rules",      "mcp",    "plugins"};
};
template <>
struct RawCases<SyncStatus> {
  static constexpr std::array all{SyncStatus::synced, SyncStatus::pending, SyncStatus::pullRequestOpen,
                                  SyncStatus::failed};
  static constexpr std::array<std::string_view, 4> texts{"synced", "pending", "pull_request_open", "failed"};
};

inline constexpr auto allSettingsScopes = RawCases<SettingsScope>::all;
inline constexpr auto allSettingsKinds = RawCases<SettingsKind>::all;

// The address of the layers of one scope: the id of the person, organization, project or
// repository. The same id under two scopes gives two different targets.
struct LayerTarget {
  SettingsScope scope = SettingsScope::user;
  UUID id;

  static LayerTarget user(UUID id) { return {SettingsScope::user, id}; }
  static LayerTarget organization(UUID id) { return {SettingsScope::organization, id}; }
  static LayerTarget project(UUID id) { return {SettingsScope::project, id}; }
  static LayerTarget repository(UUID id) { return {SettingsScope::repository, id}; }

  friend bool operator==(const LayerTarget&, const LayerTarget&) = default;
};

// One stored layer. `version` is 0 for a layer never saved; a save names the version it was based
// on, and a changed version is a conflict.
struct SettingsLayer {
  LayerTarget target;
  SettingsKind kind = SettingsKind::settings;
  JSONObject content;  // compared without regard to member order
  std::int64_t version = 0;
  std::optional<Date> updatedAt;

  friend bool operator==(const SettingsLayer&, const SettingsLayer&) = default;
};

// What was last written to one repository for one kind.
struct SyncState {
  UUID repositoryId;
  SettingsKind kind = SettingsKind::settings;
  JSONObject managed;               // the values the system wrote and manages
  std::optional<JSONObject> pending;  // values written but not yet in effect
  std::map<SettingsScope, std::int64_t> layerVersions;  // the layer versions the write was based on
  SyncStatus status = SyncStatus::synced;
  std::optional<std::string> commitSHA;
  std::optional<std::int64_t> pullRequestNumber;
  std::optional<std::string> error;
  std::optional<Date> syncedAt;

  friend bool operator==(const SyncState&, const SyncState&) = default;
};

}  // namespace qv

template <>
struct std::hash<qv::SettingsScope> {
  std::size_t operator()(qv::SettingsScope scope) const noexcept { return std::hash<int>{}(static_cast<int>(scope)); }
};
template <>
struct std::hash<qv::SettingsKind> {
  std::size_t operator()(qv::SettingsKind kind) const noexcept { return std::hash<int>{}(static_cast<int>(kind)); }
};
template <>
struct std::hash<qv::SyncStatus> {
  std::size_t operator()(qv::SyncStatus status) const noexcept { return std::hash<int>{}(static_cast<int>(status)); }
};
template <>
struct std::hash<qv::LayerTarget> {
  std::size_t operator()(const qv::LayerTarget& target) const noexcept {
    return std::hash<qv::UUID>{}(target.id) * 31 + static_cast<std::size_t>(target.scope);
  }
};

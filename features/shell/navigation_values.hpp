#pragma once
// The values the navigation state holds: the place the main window shows, the sheet over it and
// the tab of each kind of page. Places and sheets name what they show by id only.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "backend/hashing.hpp"
#include "backend/settings_records.hpp"
#include "backend/uuid.hpp"

namespace qv {

// A place of the main window. Hashing feeds the case number and then, for the cases with an id,
// the id; the case numbers are fixed, so reordering the cases changes hashes.
struct Destination {
  enum class Case { mySettings, invitations, organizationSettings, members, project, gitHubAccounts, account };

  Case kind = Case::mySettings;
  UUID id;  // the organization's or project's id; only organizationSettings, members and project have one

  static Destination mySettings() { return {Case::mySettings, {}}; }
  static Destination invitations() { return {Case::invitations, {}}; }
  static Destination organizationSettings(UUID organizationId) { return {Case::organizationSettings, organizationId}; }
  static Destination members(UUID organizationId) { return {Case::members, organizationId}; }
  static Destination project(UUID projectId) { return {Case::project, projectId}; }
  static Destination gitHubAccounts() { return {Case::gitHubAccounts, {}}; }
  static Destination account() { return {Case::account, {}}; }

  bool hasId() const {
    return kind == Case::organizationSettings || kind == Case::members || kind == Case::project;
  }

  // Same case and, for the cases with an id, the same id.
  friend bool operator==(const Destination& a, const Destination& b) {
    return a.kind == b.kind && (!a.hasId() || a.id == b.id);
  }
};

// A sheet shown over the main window. Hashing feeds the case number and then the payload; a
// layer target as the text of its scope followed by its id.
struct Sheet {
  enum class Case { catalog, addRepositories, writeAll, ciWrite, ciConfig, newOrganization, newProject };

  Case kind = Case::newOrganization;
  LayerTarget target;  // only catalog: the layer the settings catalog adds to
  UUID id;             // the project's (addRepositories, writeAll, ciWrite), repository's (ciConfig)
                       // or organization's (newProject) id

  static Sheet catalog(LayerTarget target) { return {Case::catalog, target, {}}; }
  static Sheet addRepositories(UUID projectId) { return {Case::addRepositories, {}, projectId}; }
  static Sheet writeAll(UUID projectId) { return {Case::writeAll, {}, projectId}; }
  static Sheet ciWrite(UUID projectId) { return {Case::ciWrite, {}, projectId}; }
  static Sheet ciConfig(UUID repositoryId) { return {Case::ciConfig, {}, repositoryId}; }
  static Sheet newOrganization() { return {Case::newOrganization, {}, {}}; }
  static Sheet newProject(UUID organizationId) { return {Case::newProject, {}, organizationId}; }

  bool hasId() const { return kind != Case::catalog && kind != Case::newOrganization; }

  // Same case and equal payloads.
  friend bool operator==(const Sheet& a, const Sheet& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Case::catalog) return a.target == b.target;
    return !a.hasId() || a.id == b.id;
  }
};

// The tab of each kind of page, and which view of the person's own settings My settings shows.
// One tab per kind of page: moving from one project to another keeps the project tab. Hashable as
// every enumeration is.
enum class OrganizationTab { settings, statusline, skills, agents, hooks, rules, mcp, plugins };
enum class ProjectTab { repositories, gitHub, settings, statusline, skills, agents, hooks, rules, mcp, plugins, context };
enum class RepositoryTab { review, settings, statusline, skills, agents, hooks, rules, mcp, plugins, context };
enum class MySettingsTab { settings, statusline, thisMac };
enum class MySettingsShown { devices, layer };

// Each tab enumeration's cases in order, with their titles in the same order; a title is shown
// as it stands.
template <class E>
struct TabCases;

template <>
struct TabCases<OrganizationTab> {
  using enum OrganizationTab;
  static constexpr std::array all{settings, statusline, skills, agents, hooks, rules, mcp, plugins};
  static constexpr std::array<std::string_view, 8> titles{"Settings", "Statusline", "Skills", "Agents",
                                                          "Hooks",    "Rules",      "MCP",    "Plugins"};
};
template <>
struct TabCases<ProjectTab> {
  using enum ProjectTab;
  static constexpr std::array all{repositories, gitHub, settings, statusline, skills, agents,
                                  hooks,        rules,  mcp,      plugins,    context};
  static constexpr std::array<std::string_view, 11> titles{"Repositories", "GitHub", "Settings", "Statusline",
                                                           "Skills",       "Agents", "Hooks",    "Rules",
                                                           "MCP",          "Plugins", "Context"};
};
template <>
struct TabCases<RepositoryTab> {
  using enum RepositoryTab;
  static constexpr std::array all{review, settings, statusline, skills, agents, hooks, rules, mcp, plugins, context};
  static constexpr std::array<std::string_view, 10> titles{"Review", "Settings", "Statusline", "Skills", "Agents",
                                                           "Hooks",  "Rules",    "MCP",        "Plugins", "Context"};
};
template <>
struct TabCases<MySettingsTab> {
  using enum MySettingsTab;
  static constexpr std::array all{settings, statusline, thisMac};
  static constexpr std::array<std::string_view, 3> titles{"Settings", "Statusline", "This computer"};
};
template <>
struct TabCases<MySettingsShown> {
  using enum MySettingsShown;
  static constexpr std::array all{devices, layer};
  static constexpr std::array<std::string_view, 2> titles{"On my devices", "In my account"};
};

template <class E>
concept TabEnum = requires { TabCases<E>::all; };

// Every case of a tab enumeration, in order: `all<ProjectTab>()`.
template <TabEnum E>
constexpr const auto& all() {
  return TabCases<E>::all;
}

template <TabEnum E>
constexpr std::string_view title(E tab) {
  return TabCases<E>::titles[static_cast<std::size_t>(tab)];
}

// The case whose title is exactly `text` (whole and in the same letter case); none for any other.
template <TabEnum E>
constexpr std::optional<E> fromTitle(std::string_view text) {
  for (E tab : TabCases<E>::all) {
    if (title(tab) == text) return tab;
  }
  return std::nullopt;
}

}  // namespace qv

template <>
struct std::hash<qv::Destination> {
  std::size_t operator()(const qv::Destination& destination) const noexcept {
    std::size_t seed = 0;
    qv::hashCombine(seed, static_cast<int>(destination.kind));
    if (destination.hasId()) qv::hashCombine(seed, destination.id);
    return seed;
  }
};

template <>
struct std::hash<qv::Sheet> {
  std::size_t operator()(const qv::Sheet& sheet) const noexcept {
    std::size_t seed = 0;
    qv::hashCombine(seed, static_cast<int>(sheet.kind));
    if (sheet.kind == qv::Sheet::Case::catalog) {
      qv::hashCombine(seed, qv::rawValue(sheet.target.scope));
      qv::hashCombine(seed, sheet.target.id);
    } else if (sheet.hasId()) {
      qv::hashCombine(seed, sheet.id);
    }
    return seed;
  }
};


#pragma once
// The service that keeps the Claude Code configuration of one managed repository in line with
// the layers of its organization, its project and the repository itself, and the record of a
// reviewed repository that the repository pages, the project-wide write, the comparison of
// repositories and the write all read. The service is a plain value holding its collaborators;
// it keeps no state and caches nothing. A review is an immutable snapshot whose summaries are
// pure.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_records.hpp"
#include "backend/backend.hpp"
#include "backend/settings_records.hpp"
#include "catalog/agents.hpp"
#include "catalog/files_write.hpp"
#include "catalog/hooks.hpp"
#include "catalog/mcp.hpp"
#include "catalog/mcp_adopt.hpp"
#include "catalog/mcp_write.hpp"
#include "catalog/plugins.hpp"
#include "catalog/repository_reading.hpp"
#include "catalog/rules.hpp"
#include "catalog/skills.hpp"
#include "catalog/skills_detection.hpp"
#include "catalog/statusline.hpp"
#include "github/github_client.hpp"
#include "github/github_model.hpp"
#include "github/repository_file_sync.hpp"
#include "review/agents_review.hpp"
#include "review/hooks_review.hpp"
#include "review/mcp_review.hpp"
#include "review/plugins_review.hpp"
#include "review/repository_sync_error.hpp"
#include "review/rules_review.hpp"
#include "review/settings_review.hpp"
#include "review/skills_review.hpp"
#include "review/statusline_review.hpp"
#include "settings/merge_rule.hpp"
#include "settings/settings_catalog.hpp"

namespace qv {

struct RepositorySettingsSync {
  // The shipped catalogs the review plans against; every operation takes its catalogs from here.
  struct Catalogs {
    SettingsCatalog settings;
    SkillCatalog skills;
    AgentCatalog agents;
    HookCatalog hooks;
    RuleCatalog rules;
    McpCatalog mcp;
    PluginCatalog plugins;
  };

  // A kind's layers of the organization, the project and the repository, in that order; a layer
  // never saved is an empty layer of version 0.
  using LayerList = std::array<SettingsLayer, 3>;

  // The contents of the layers, in their order.
  static std::array<JSONObject, 3> layerContents(const LayerList& layers);

  // Repository paths shared by the review and the write.
  static constexpr std::string_view settingsPath = ".claude/settings.json";
  static constexpr std::string_view statuslineFolder = ".claude/quorvalent";
  static constexpr std::string_view statuslineConfigurationPath = ".claude/quorvalent/statusline.json";
  static constexpr std::string_view statuslineRunnerPath = ".claude/quorvalent/statusline.sh";

  // The review of one managed repository.
  struct Review {
    ManagedRepository repository;
    Project project;
    GitHubRepository gitHub;  // as GitHub described it at review time
    std::optional<GitHubFile> file;  // .claude/settings.json; none when missing
    LayerList layers;  // the settings layers
    std::optional<GitHubPullRequest> waiting;  // carries the last write of settings, not merged yet
    SettingsReview review;  // of .claude/settings.json
    LayerList statuslineLayers;
    std::optional<StatuslineReview> statusline;  // none when the statusline does not concern it
    std::optional<GitHubFile> configurationFile;  // statusline.json as read
    std::optional<GitHubFile> runnerFile;  // statusline.sh as read
    std::optional<std::string> head;  // the default branch's head the files were read at
    LayerList skillsLayers;
    std::optional<SkillsReview> skills;
    std::vector<SkillsDetection::Found> found;  // the skills that fit the repository
    LayerList agentsLayers;
    std::optional<AgentsReview> agents;
    LayerList hooksLayers;
    std::optional<HooksReview> hooks;
    LayerList rulesLayers;
    std::optional<RulesReview> rules;
    LayerList mcpLayers;
    std::optional<McpReview> mcp;
    LayerList pluginsLayers;
    std::optional<PluginsReview> plugins;
    LanguageBytes languages;  // empty when no catalog plugin names a language
    std::vector<std::string> foundPlugins;  // suggested by the languages
    std::vector<McpAdopt::Offer> mcpOffers;  // servers of .mcp.json that could be taken into the layer
    MergeRules mergeRules;  // of the settings kind

    // Whether a write with these replacements (paths of skills, agents, hooks and rules files,
    // names of MCP servers) changes anything. Files and servers only asked about never count.
    bool hasChanges(const FilesWrite::PathSet& skillsSet = {}, const FilesWrite::PathSet& agentsSet = {},
                    const FilesWrite::PathSet& hooksSet = {}, const FilesWrite::PathSet& rulesSet = {},
                    const Mcp::NameSet& mcpSet = {}) const;
    // The review of the settings file a write uses when these MCP servers are replaced: the
    // stored one unless the servers' settings change. Never fails; when the settings file cannot
    // be read again, the stored review.
    SettingsReview settingsReview(const Mcp::NameSet& replacingMcp) const;
    // The number of changes a write with no replacements makes.
    std::size_t changeCount() const;
    // What was changed by hand since the last write: the settings file's for `settings`, the
    // statusline configuration's for `statusline`, nothing for the other kinds.
    std::vector<DriftChange> drift(SettingsKind kind) const;
    // The settings file's drift, then the statusline configuration's.
    std::vector<DriftChange> allDrift() const;
    // What the repository's settings file sets by itself, against the repository's own layer.
    RepositoryReading reading() const;

    friend bool operator==(const Review&, const Review&) = default;
  };

  // Reviews one managed repository of the project: checks that its owner and name still lead to
  // the same GitHub repository, reads every layer and last sync at once, reads only the files the
  // kinds in use need (all at one commit, the default branch's head, once files besides the
  // settings file are read), and assembles the review. Writes nothing but the repository's
  // languages when they changed. Fails with `repositoryReplaced`, or with the error of the first
  // read that failed, handed on once every read still running was cancelled and waited for.
  RepositorySyncResult<Review> review(const ManagedRepository& repository, const Project& project,
                                      std::string_view token, std::stop_token stop = {}) const;

  // ---- Reads of a review ----
  // Each fails with the error of the backend or GitHub call that failed and hands on nothing
  // partial.

  // The `settings` layer of the project's organization, of the project, of the repository.
  RepositorySyncResult<SettingsLayer> readOrganizationSettingsLayer(const Project& project) const;
  RepositorySyncResult<SettingsLayer> readProjectSettingsLayer(const Project& project) const;
  RepositorySyncResult<SettingsLayer> readRepositorySettingsLayer(const ManagedRepository& repository) const;
  // A kind's three layers, read one after another: organization, project, repository. A stop
  // requested between two reads ends the chain as a cancelled request.
  RepositorySyncResult<LayerList> readLayers(SettingsKind kind, const Project& project,
                                             const ManagedRepository& repository,
                                             std::stop_token stop = {}) const;
  // The repository's last sync of `kind`, or none.
  RepositorySyncResult<std::optional<SyncState>> readSyncState(const ManagedRepository& repository,
                                                               SettingsKind kind) const;

  // The skills the repository's files suggest: links are not files, a path listed twice is its
  // first entry, and the package.json files to look into are read one after another. One whose
  // bytes are not UTF-8 text is left out; a read that fails fails the detection.
  RepositorySyncResult<std::vector<SkillsDetection::Found>> detectSkills(const GitHubRepository& gitHubRepository,
                                                                         const std::vector<GitHubTree::File>& files,
                                                                         std::string_view token,
                                                                         std::stop_token stop = {}) const;

  // One kind's last sync as the review works with it: what the repository holds as managed, and
  // the pull request that still waits to be merged, if any.
  struct Settled {
    JSONObject managed;
    std::optional<GitHubPullRequest> waiting;
    friend bool operator==(const Settled&, const Settled&) = default;
  };
  // When the last write left a pull request open that has been merged since, records the sync
  // and gives the values it carried as managed. Only such a state calls GitHub, and only a merged
  // pull request the backend.
  RepositorySyncResult<Settled> settleSyncState(const std::optional<SyncState>& state,
                                                const GitHubRepository& gitHubRepository, std::string_view token,
                                                std::stop_token stop = {}) const;

  // The last syncs of the kinds besides settings.
  struct SyncStates {
    std::optional<SyncState> statusline, skills, agents, hooks, rules, mcp, plugins;
  };
  // What the layers ask for: whether the statusline shows something, and the chosen or wanted
  // names of each kind.
  struct Wanted {
    bool statuslineConfigured = false;
    std::vector<std::string> skills, agents, hooks, rules, mcp, plugins;
  };
  // Which kinds concern the repository: asked for by the layers, or written before.
  struct InUse {
    bool statusline = false, skills = false, agents = false, hooks = false, rules = false, mcp = false,
         plugins = false;
    // Whether the kinds' files are read; plugins live in the settings file only.
    bool needsFiles() const { return statusline || skills || agents || hooks || rules || mcp; }
    friend bool operator==(const InUse&, const InUse&) = default;
  };
  // Hooks written before also count when the agents' record still holds them.
  static InUse inUse(const Wanted& wanted, const SyncStates& states);

  // Where the settings file is first read: at `ref`, or, with `readsBranch`, at the head of the
  // default branch read just before (every file of a full read comes from one commit).
  struct SettingsFileRead {
    bool readsBranch = false;
    std::string ref;  // empty when the branch is read first
    friend bool operator==(const SettingsFileRead&, const SettingsFileRead&) = default;
  };
  static SettingsFileRead settingsFileRead(const InUse& inUse, const std::optional<std::string>& head,
                                           const GitHubRepository& gitHubRepository);

  // The repository's paths once the planned skills, agents and hooks writes are made: removals
  // before writes, asked files as the tree has them. None without a complete tree.
  static std::optional<FilesWrite::PathSet> pathsAfterWrite(const std::optional<GitHubTree>& tree,
                                                            const std::optional<FilesWrite>& skills,
                                                            const std::optional<FilesWrite>& agents,
                                                            const std::optional<FilesWrite>& hooks);

  // ---- The assembly of a review ----

  // What the reads of a review found, handed to the assembly. Every kind's layers are there
  // whether the kind is in use or not; the files of a kind that was not read are empty.
  struct ReviewInputs {
    ManagedRepository repository;
    Project project;
    GitHubRepository gitHub;
    LayerList layers;  // the settings layers
    LayerList statuslineLayers, skillsLayers, agentsLayers, hooksLayers, rulesLayers, mcpLayers, pluginsLayers;
    JSONObject statuslineConfiguration;  // the statusline layers merged
    Statusline::Output statuslineOutput;  // of that configuration, for a repository
    std::optional<SyncState> settingsState;
    SyncStates states;
    Wanted wanted;
    InUse inUse;
    // The kinds' files found, by the path their planning uses.
    FilesWrite::FileTexts skillFiles, agentFiles, hookFiles, ruleFiles;
    std::optional<GitHubFile> file;     // .claude/settings.json
    std::optional<GitHubFile> mcpFile;  // .mcp.json
    std::optional<GitHubFile> configurationFile, runnerFile;
    std::map<std::string, std::string> statuslineTexts;  // the configured scripts found, by name
    std::optional<GitHubFolderListing> statuslineFolder;  // none when it was not listed
    std::optional<std::string> head;  // only when files besides the settings file were read
    std::optional<GitHubTree> tree;
    bool hookScripts = false;  // a settings layer's hook command runs a script of the repository
    std::vector<SkillsDetection::Found> found;
    LanguageBytes languages;
    std::vector<std::string> foundPlugins;
  };

  // Settles the eight last syncs one after another (settings first; only the settings kind's
  // waiting pull request is kept), then builds the review of every kind in use, the MCP offers,
  // the settings review over what catalog items add, and the statusline review. Calls GitHub and
  // the backend only to settle; fails with a settling's error, or with `unreadableFile` for a
  // .mcp.json of MCP servers in use, a settings file or a statusline.json that is not a JSON
  // object.
  RepositorySyncResult<Review> assemble(ReviewInputs inputs, std::string_view token,
                                        std::stop_token stop = {}) const;

  // ---- Taking a repository's own values into its layers (services/writes) ----
  // Each edits a copy of the repository's own layer of the kind as the review read it and saves
  // it based on that layer's version, so a layer saved elsewhere meanwhile fails with
  // changedBySomeoneElse. With nothing to take, the layer comes back as the review held it and
  // nothing is saved.

  // Top-level keys of the settings file, in the order given; keys the file lacks are passed over.
  RepositorySyncResult<SettingsLayer> adoptSettings(const std::vector<std::string>& keys, const Review& review) const;
  // The review's offers of .mcp.json servers, saved unvalidated.
  RepositorySyncResult<SettingsLayer> adoptMcpOffers(const Review& review) const;
  // The settings file's own statusline command, as the command run below the managed lines.
  RepositorySyncResult<SettingsLayer> adoptStatusline(const Review& review) const;
  // One change made by hand since the last write, into the statusline layer or the settings layer.
  RepositorySyncResult<SettingsLayer> adoptDrift(const DriftChange& change, const Review& review,
                                                 bool isStatusline) const;

  // ---- Writing a reviewed repository (services/writes) ----

  // The commit title and the pull request body: one line per change, then the project's name.
  // `settings` is the settings review the write uses (the review's own when none); the planned
  // writes are those the write makes, each none when its kind writes nothing.
  static RepositoryFileSync::Message writeTexts(const Review& review, const std::optional<SettingsReview>& settings,
                                                const std::optional<FilesWrite>& skills,
                                                const std::optional<FilesWrite>& agents,
                                                const std::optional<FilesWrite>& hooks,
                                                const std::optional<FilesWrite>& rules,
                                                const std::optional<McpWrite>& mcp);
  // Writes the review's files as one commit or one pull request from "quorvalent/claude-settings"
  // (merged at once when GitHub lets it), files and servers changed outside the system replaced
  // only when named in the sets, then records every covered kind's sync state.
  RepositorySyncResult<RepositoryFileSync::Outcome> write(const Review& review, const FilesWrite::PathSet& replacing,
                                                          const FilesWrite::PathSet& replacingAgents,
                                                          const FilesWrite::PathSet& replacingHooks,
                                                          const FilesWrite::PathSet& replacingRules,
                                                          const Mcp::NameSet& replacingMcp,
                                                          std::string_view token) const;

  std::shared_ptr<Backend> backend;
  GitHubClient gitHub;
  Catalogs catalog;
};

}  // namespace qv

#pragma once
// A managed repository "acme/shop" (GitHub id 42, default branch "main") of a project, the
// service over the shipped catalogs with a logging backend and the loopback GitHub, and layers
// and pull requests written as JSON texts.

#include <memory>
#include <string>

#include "core/catalog/layer_objects.hpp"
#include "review/repository_settings_sync.hpp"
#include "support/github_fake.hpp"
#include "services/review/logging_backend.hpp"

namespace qv::testing {

inline const Project reviewedProject{UUID::random(), UUID::random(), "shop", "Shop"};

inline const ManagedRepository reviewedRepository = [] {
  ManagedRepository managed;
  managed.id = UUID::random();
  managed.projectId = reviewedProject.id;
  managed.githubRepoId = 42;
  managed.ownerLogin = "acme";
  managed.name = "shop";
  managed.defaultBranch = "main";
  return managed;
}();

inline const GitHubRepository reviewedGitHub = [] {
  GitHubRepository described;
  described.id = 42;
  described.name = "shop";
  described.fullName = "acme/shop";
  described.owner.login = "acme";
  described.defaultBranch = "main";
  return described;
}();

inline RepositorySettingsSync::Catalogs shippedCatalogs() {
  McpCatalog mcp;
  mcp.servers = McpCatalog::shared();
  return {SettingsCatalog::shared(), SkillCatalog::shared(), AgentCatalog{AgentCatalog::shared()},
          HookCatalog::shared(),     RuleCatalog::shared(),  mcp,
          PluginCatalog::shared()};
}

struct ReviewFixture {
  std::shared_ptr<LoggingBackend> backend = std::make_shared<LoggingBackend>();
  FakeGitHub gitHub;
  RepositorySettingsSync sync{backend, gitHub.client(), shippedCatalogs()};
};

// A kind's three layers: the organization's and the project's never stored, the repository's
// stored at version 2 with this content.
inline RepositorySettingsSync::LayerList layerList(SettingsKind kind, const char* repositoryContent = nullptr) {
  RepositorySettingsSync::LayerList layers{
      SettingsLayer{LayerTarget::organization(reviewedProject.organizationId), kind, {}, 0, std::nullopt},
      SettingsLayer{LayerTarget::project(reviewedProject.id), kind, {}, 0, std::nullopt},
      SettingsLayer{LayerTarget::repository(reviewedRepository.id), kind, {}, 0, std::nullopt}};
  if (repositoryContent) {
    layers[2].content = fixtures::object(repositoryContent);
    layers[2].version = 2;
  }
  return layers;
}

// GitHub's answer for pull request 12 in this state.
inline std::string pullRequestAnswer(const char* state, bool merged) {
  return std::string(R"({"number": 12, "html_url": "https://example.com/pull/12", "head": {"sha": "h", "ref": "b"},)") +
         R"("state": ")" + state + R"(", "merged": )" + (merged ? "true" : "false") + "}";
}

// A last sync of `kind` whose pull request 12 carries `pending`.
inline SyncState openPullRequestState(SettingsKind kind, const char* managed, const char* pending) {
  return SyncState{.repositoryId = reviewedRepository.id,
                   .kind = kind,
                   .managed = fixtures::object(managed),
                   .pending = fixtures::object(pending),
                   .status = SyncStatus::pullRequestOpen,
                   .pullRequestNumber = 12};
}

}  // namespace qv::testing

#pragma once
// Catalogs built in code and an organization, a project and a repository with layers in an
// in-memory backend behind the recording backend, for the catalog choice models.
//
// Skill S1 brings agent A1 and hook H2; agent A1 brings hook H1 and rule R1; agent A2 brings
// nothing.

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../support/recording_backend.hpp"
#include "catalog/agents.hpp"
#include "catalog/hooks.hpp"
#include "catalog/rules.hpp"
#include "catalog/skills.hpp"
#include "runtime/tasks.hpp"

namespace qv::testing {

inline JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

inline Agent agent(std::string name, std::vector<std::string> hooks, std::optional<std::vector<std::string>> rules = {}) {
  Agent made;
  made.name = std::move(name);
  made.hooks = std::move(hooks);
  made.rules = std::move(rules);
  return made;
}

inline Hook hook(std::string name) {
  Hook made;
  made.name = std::move(name);
  return made;
}

inline Rule rule(std::string name) {
  Rule made;
  made.name = std::move(name);
  return made;
}

inline Skill skill(std::string name) {
  Skill made;
  made.name = std::move(name);
  return made;
}

inline AgentCatalog agentCatalog() { return {{agent("A1", {"H1"}, std::vector<std::string>{"R1"}), agent("A2", {})}}; }
inline HookCatalog hookCatalog() { return {{hook("H1"), hook("H2")}}; }
inline RuleCatalog ruleCatalog() { return {{rule("R1")}}; }
inline SkillCatalog skillCatalog() {
  Skill s1 = skill("S1");
  s1.agents = std::vector<std::string>{"A1"};
  s1.hooks = std::vector<std::string>{"H2"};
  return {{s1}};
}

// An organization, a project in it and a repository in that, with the repository's model
// reading the other two as its lower targets.
struct Targets {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  InlineTasks tasks;
  LayerTarget organization = LayerTarget::organization(UUID::random());
  LayerTarget project = LayerTarget::project(UUID::random());
  LayerTarget repository = LayerTarget::repository(UUID::random());

  std::vector<LayerTarget> lower() const { return {organization, project}; }
  void put(const LayerTarget& target, SettingsKind kind, std::string_view content) {
    backend->inner->putLayer({target, kind, object(content), 1, std::nullopt});
  }
  // The arguments with which the recording backend names a read of one layer.
  static std::string read(const LayerTarget& target, SettingsKind kind) {
    return target.id.text() + "|" + std::to_string(static_cast<int>(kind));
  }
};

}  // namespace qv::testing

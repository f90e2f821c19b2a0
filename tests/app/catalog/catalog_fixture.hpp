#pragma once
// Catalog pages over real page models: catalogs built in code, and an organization, a project
// and a repository whose layers live in an in-memory backend behind the recording backend.
//
// Agents: "reviewer" brings the hooks "format-on-save" and "lint-check", and names a hook the
// catalog lacks ("gone-hook"); "planner" brings nothing; the skill "planning" brings
// "planner".

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/agents.hpp"
#include "catalog/hooks.hpp"
#include "catalog/skills.hpp"
#include "features/support/recording_backend.hpp"
#include "runtime/tasks.hpp"
#include "support/view_pictures.hpp"

namespace qv::testing {

inline JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

inline Hook catalogHook(std::string name, std::string title, std::string event,
                        std::optional<std::string> matcher = std::nullopt) {
  Hook made;
  made.name = std::move(name);
  made.title = std::move(title);
  made.summary = "Runs " + made.title + " for you.";
  made.event = std::move(event);
  made.matcher = std::move(matcher);
  made.command = "bash .claude/hooks/" + made.name + ".sh";
  made.text = "#!/bin/sh\n# " + made.title + "\nexit 0\n";
  return made;
}

inline Agent catalogAgent(std::string name, std::string title, std::vector<std::string> hooks) {
  Agent made;
  made.name = std::move(name);
  made.title = std::move(title);
  made.summary = "Helps with " + made.title + ".";
  made.hooks = std::move(hooks);
  made.text = "---\nname: " + made.name + "\n---\nYou are the " + made.title + ". <b>Plain</b> & `code`.\n";
  return made;
}

inline Skill catalogSkill(std::string name, std::string title) {
  Skill made;
  made.name = std::move(name);
  made.title = std::move(title);
  made.summary = "Knows " + made.title + ".";
  return made;
}

inline AgentCatalog agentCatalog() {
  return {{catalogAgent("reviewer", "Code Reviewer", {"format-on-save", "gone-hook", "lint-check"}),
           catalogAgent("planner", "Planner", {})}};
}
inline HookCatalog hookCatalog() {
  return {{catalogHook("format-on-save", "Format On Save", "PostToolUse", "Edit|Write"),
           catalogHook("lint-check", "Lint Check", "PreToolUse")}};
}
inline SkillCatalog skillCatalog() {
  Skill planning = catalogSkill("planning", "Planning");
  planning.agents = std::vector<std::string>{"planner"};
  return {{planning}};
}

// Runs what is queued: the pages render once per pass of the event loop.
inline void settle() {
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
}

// The organization, a project in it and a repository in that.
struct Layers {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  LayerTarget organization = LayerTarget::organization(UUID::random());
  LayerTarget project = LayerTarget::project(UUID::random());
  LayerTarget repository = LayerTarget::repository(UUID::random());

  void put(const LayerTarget& target, SettingsKind kind, std::string_view content) {
    backend->inner->putLayer({target, kind, object(content), 1, std::nullopt});
  }
  std::size_t reads() const { return backend->calls("readSettings").size(); }
  std::size_t saves() const { return backend->calls("saveSettings").size(); }
};

// Shows `page` at a desktop size, as the window's only content, and lets it render.
inline void showPage(QWidget& page, int width = 820, int height = 720) {
  page.resize(width, height);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  settle();
}

// Ctrl+S pressed while focus is inside `page`.
inline void pressSave(QWidget& page) {
  page.activateWindow();
  page.setFocus();
  QTest::keyClick(&page, Qt::Key_S, Qt::ControlModifier);
  settle();
}

}  // namespace qv::testing

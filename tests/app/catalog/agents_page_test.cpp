#include <gtest/gtest.h>

#include <QTest>

#include "catalog/agents_page.hpp"
#include "catalog_fixture.hpp"
#include "choices/agents_model.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

std::shared_ptr<AgentsModel> agentsModel(Layers& layers, Tasks& tasks, const LayerTarget& target,
                                         std::vector<LayerTarget> below) {
  return std::make_shared<AgentsModel>(target, std::move(below), layers.backend, tasks, agentCatalog(),
                                       hookCatalog(), skillCatalog());
}

QStringList texts(const std::vector<QWidget*>& blocks) {
  QStringList out;
  for (QWidget* block : blocks) out << block->findChildren<QLabel*>().front()->text();
  return out;
}

}  // namespace

TEST(AgentsPage, AnAgentTheOrganizationAddsShowsItsBadgeAndOnlyTheHooksTheCatalogHas) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.organization, SettingsKind::agents, R"({"agents": ["reviewer"]})");
  auto model = agentsModel(layers, tasks, layers.project, {layers.organization});
  AgentsPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  EXPECT_TRUE(page.introView()->text().startsWith(
      "Each agent that is on is committed to .claude/agents/ of every repository of Moonbase with the next write, "
      "and the hooks it brings to .claude/hooks/"));
  ASSERT_EQ(page.cards().size(), 2u);
  AgentCard* reviewer = page.card("reviewer");
  ASSERT_NE(reviewer, nullptr);
  EXPECT_EQ(reviewer->toggle(), nullptr);
  ASSERT_NE(reviewer->badge(), nullptr);
  EXPECT_EQ(reviewer->badge()->text(), "Added by the organization");
  EXPECT_EQ(texts(reviewer->hookBlocks()),
            (QStringList{"Brings format on save, .claude/hooks/format-on-save.sh",
                         "Brings lint check, .claude/hooks/lint-check.sh"}));
  EXPECT_EQ(reviewer->titleView()->textFormat(), Qt::PlainText);
  AgentCard* planner = page.card("planner");
  ASSERT_NE(planner->toggle(), nullptr);
  EXPECT_EQ(planner->toggle()->accessibleName(), "Add Planner");
  EXPECT_FALSE(planner->toggle()->isChecked());
  EXPECT_TRUE(planner->hookBlocks().empty());
  savePicture(page, "agents-page-project");
}

TEST(AgentsPage, SwitchingABroughtAgentOffSkipsItAndPutBackRestoresTheSavedText) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.project, SettingsKind::skills, R"({"skills": ["planning"]})");
  layers.put(layers.project, SettingsKind::agents, R"({"agents": ["reviewer"]})");
  auto model = agentsModel(layers, tasks, layers.project, {layers.organization});
  AgentsPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);
  const std::string saved = model->editor()->text();

  AgentCard* planner = page.card("planner");
  ASSERT_TRUE(planner->toggle()->isChecked());  // the skill brings it
  EXPECT_EQ(planner->comesWithView()->text(), "Comes with planning");
  EXPECT_FALSE(page.actions()->putBackButton()->isEnabled());
  QTest::mouseClick(planner->toggle(), Qt::LeftButton);
  settle();
  EXPECT_EQ(model->editor()->content()->stringList("skip"), std::vector<std::string>{"planner"});
  EXPECT_FALSE(planner->toggle()->isChecked());
  EXPECT_EQ(planner->comesWithView()->text(), "Comes with planning, left out");
  EXPECT_TRUE(page.actions()->saveButton()->isEnabled());
  savePicture(page, "agents-page-left-out");

  QTest::mouseClick(page.actions()->putBackButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(model->editor()->text(), saved);
  EXPECT_TRUE(planner->toggle()->isChecked());

  // A layer never saved puts back to "{}".
  auto fresh = agentsModel(layers, tasks, layers.repository, {layers.organization, layers.project});
  AgentsPage other(fresh, true, QStringLiteral("this repository"));
  showPage(other);
  QTest::keyClick(other.card("planner")->toggle(), Qt::Key_Space);
  settle();
  EXPECT_TRUE(fresh->editor()->hasChanges());
  QTest::mouseClick(other.actions()->putBackButton(), Qt::LeftButton);
  EXPECT_EQ(fresh->editor()->text(), "{}");
}

TEST(AgentsPage, WithoutEditingRightsNothingChangesTheLayerButTextsStillOpen) {
  Layers layers;
  InlineTasks tasks;
  layers.put(layers.project, SettingsKind::agents, R"({"agents": ["old-one", "reviewer", "older-one"]})");
  auto model = agentsModel(layers, tasks, layers.project, {layers.organization});
  AgentsPage page(model, false, QStringLiteral("every repository of Moonbase"));
  showPage(page);

  ASSERT_NE(page.unknownBanner(), nullptr);
  EXPECT_EQ(page.unknownBanner()->text(), "Quorvalent no longer offers old-one, older-one. Nothing is written for it.");
  EXPECT_FALSE(page.takeItOutButton()->isEnabled());
  for (AgentCard* card : page.cards()) EXPECT_FALSE(card->toggle()->isEnabled());
  // Changed elsewhere (the editor text), the page still saves nothing.
  model->setChosen("planner", true);
  settle();
  EXPECT_TRUE(page.actions()->putBackButton()->isEnabled());
  EXPECT_FALSE(page.actions()->saveButton()->isEnabled());
  pressSave(page);
  EXPECT_EQ(layers.saves(), 0u);

  Disclosure* text = page.card("reviewer")->disclosure();
  QTest::mouseClick(text->button(), Qt::LeftButton);
  ASSERT_NE(text->content(), nullptr);
  const auto* shown = qobject_cast<QLabel*>(text->content());
  EXPECT_EQ(shown->text().toStdString(), agentCatalog().agents[0].text);
  EXPECT_EQ(shown->textFormat(), Qt::PlainText);
  EXPECT_FALSE(page.card("planner")->disclosure()->isOpen());
  savePicture(page, "agents-page-read-only");

  page.setCanEdit(true);
  settle();
  ASSERT_TRUE(page.takeItOutButton()->isEnabled());
  QTest::mouseClick(page.takeItOutButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(model->editor()->content()->stringList("agents"), (std::vector<std::string>{"reviewer", "planner"}));
  EXPECT_EQ(page.unknownBanner(), nullptr);
}

TEST(AgentsPage, SaveRunsOnceThroughTheGivenActionAndCtrlSStartsNothingWhileASaveIsHeld) {
  Layers layers;
  HeldTasks tasks;
  auto model = agentsModel(layers, tasks, layers.project, {layers.organization});
  AgentsPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page);
  tasks.releaseAll();
  settle();

  QTest::mouseClick(page.card("reviewer")->toggle(), Qt::LeftButton);
  settle();
  ASSERT_TRUE(page.actions()->saveButton()->isEnabled());
  pressSave(page);
  EXPECT_EQ(tasks.held(), 1u);  // the editor's save, held at the backend
  EXPECT_TRUE(model->editor()->isWorking());
  EXPECT_FALSE(page.actions()->saveButton()->isEnabled());
  EXPECT_TRUE(page.actions()->busyIndicator()->isVisible());
  savePicture(page, "agents-page-saving");
  const std::size_t started = tasks.started();
  pressSave(page);
  QTest::mouseClick(page.actions()->saveButton(), Qt::LeftButton);
  EXPECT_EQ(tasks.started(), started);
  tasks.releaseAll();
  settle();
  EXPECT_EQ(layers.saves(), 1u);
  EXPECT_FALSE(model->editor()->hasChanges());
  EXPECT_FALSE(page.actions()->busyIndicator()->isVisible());

  // A page's own save runs in place of the editor's, once.
  int ownSaves = 0;
  auto other = agentsModel(layers, tasks, layers.repository, {layers.organization, layers.project});
  AgentsPage repositoryPage(other, true, QStringLiteral("this repository"), {},
                            [&ownSaves]() -> QCoro::Task<void> {
                              ++ownSaves;
                              co_return;
                            });
  showPage(repositoryPage);
  tasks.releaseAll();
  settle();
  QTest::mouseClick(repositoryPage.card("planner")->toggle(), Qt::LeftButton);
  settle();
  QTest::mouseClick(repositoryPage.actions()->saveButton(), Qt::LeftButton);
  tasks.releaseAll();
  settle();
  EXPECT_EQ(ownSaves, 1);
  EXPECT_EQ(layers.saves(), 1u);
}

TEST(AgentsPage, CardsKeepTheirOpenTextFoundReachesTheModelWithoutALoadAndANewTargetLoads) {
  Layers layers;
  InlineTasks tasks;
  auto model = agentsModel(layers, tasks, layers.repository, {layers.organization, layers.project});
  AgentsPage page(model, true, QStringLiteral("this repository"));
  showPage(page);
  Disclosure* text = page.card("reviewer")->disclosure();
  text->setOpen(true);
  QTest::mouseClick(page.card("planner")->toggle(), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.card("reviewer")->disclosure(), text);
  EXPECT_TRUE(text->isOpen());

  const std::size_t reads = layers.reads();
  page.setFound({"planning"});
  settle();
  EXPECT_EQ(model->found(), std::vector<std::string>{"planning"});
  EXPECT_EQ(layers.reads(), reads);
  EXPECT_EQ(page.card("planner")->comesWithView()->text(), "Comes with planning");

  auto other = agentsModel(layers, tasks, layers.project, {layers.organization});
  page.setModel(other);
  settle();
  EXPECT_GT(layers.reads(), reads);
  EXPECT_TRUE(other->editor()->isLoaded());
  EXPECT_EQ(other->found(), std::vector<std::string>{"planning"});
}

TEST(AgentsPage, UnsavedSwitchesSurviveLeavingThePageAndComingBack) {
  Layers layers;
  InlineTasks tasks;
  auto model = agentsModel(layers, tasks, layers.project, {layers.organization});
  {
    AgentsPage page(model, true, QStringLiteral("every repository of Moonbase"));
    showPage(page);
    QTest::mouseClick(page.card("planner")->toggle(), Qt::LeftButton);
    settle();
  }
  const std::string unsaved = model->editor()->text();
  // The page is made again over the cached model, which loads once more.
  const std::size_t reads = layers.reads();
  AgentsPage again(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(again);
  EXPECT_GT(layers.reads(), reads);
  EXPECT_EQ(model->editor()->text(), unsaved);
  EXPECT_TRUE(again.card("planner")->toggle()->isChecked());
  EXPECT_TRUE(again.actions()->saveButton()->isEnabled());
}

TEST(AgentsPage, AnEmptyCatalogShowsTheEmptyStateAndALayerThatDoesNotReadItsProblem) {
  Layers layers;
  InlineTasks tasks;
  auto model = std::make_shared<AgentsModel>(layers.project, std::vector<LayerTarget>{}, layers.backend, tasks,
                                             AgentCatalog{}, hookCatalog(), skillCatalog());
  AgentsPage page(model, true, QStringLiteral("every repository of Moonbase"));
  showPage(page, 820, 480);
  ASSERT_NE(page.emptyState(), nullptr);
  EXPECT_EQ(page.emptyState()->titleView()->text(), "No agents yet");
  EXPECT_TRUE(page.cards().empty());

  model->editor()->setText("{\"agents\": [");
  settle();
  ASSERT_NE(page.problemBanner(), nullptr);
  EXPECT_FALSE(page.actions()->saveButton()->isEnabled());
  savePicture(page, "agents-page-empty-unreadable");
}

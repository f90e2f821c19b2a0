/*
 * Tests RepositoriesComparisonView over a ComparedProject: an in-memory backend behind a recording
 * wrapper holds the organization layer and the project layer, and repository sync models are
 * reviewed through one ScriptedSync. Each test adds repositories with scripted review answers,
 * refreshes them, then builds the view over the comparison model and shows it. The model's
 * repository list is read through a callback, so it always sees the current repositories vector.
 * The checks cover the banners for repositories not read or left out, the grouped cards and their
 * count lines, taking a value into the project layer, refusal while the project editor holds
 * unsaved text, viewer mode, disabled takes while reading, and the statusline kind.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comparison_cards.hpp"
#include "features/repository/scripted_sync.hpp"
#include "features/support/recording_backend.hpp"
#include "project/repositories_comparison_view.hpp"
#include "runtime/tasks.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Dereferences the parse result without a check, so the text must be a valid JSON object; every
// caller here passes a literal.
JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

// A review that read `settings` as .claude/settings.json and `statusline` as the statusline
// configuration (none: no such file).
Review reviewReading(std::optional<std::string> settings, std::optional<std::string> statusline = std::nullopt) {
  // Starts from a settled review and replaces only what was read; a settings value of nullopt
  // means there is no settings file.
  Review review = settledReview();
  review.review.current = std::move(settings);
  // The statusline file uses a fixed path and blob sha, and is attached only when text is given.
  if (statusline) review.configurationFile = GitHubFile{".claude/quorvalent/statusline.json", *statusline, "sha"};
  return review;
}

// A project whose organization and project layers are in an in-memory backend that records its
// calls, with repository models reviewed by one scripted sync.
struct ComparedProject {
  // The organization id is random, so the organization layer put in the constructor belongs to
  // this project alone.
  Project project{UUID::random(), UUID::random(), "web", "Web"};
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(
      InMemoryBackend::create(Account{UUID::random(), "ana@example.com", std::nullopt}));
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  InlineTasks tasks;
  std::vector<std::shared_ptr<RepositorySyncModel>> repositories;
  // Declared after backend and tasks and before model, because members are initialized in
  // declaration order and model takes editor.
  std::shared_ptr<LayerEditorModel> editor = std::make_shared<LayerEditorModel>(
      LayerTarget::project(project.id), SettingsKind::settings, backend, tasks, SettingsCatalog::shared());
  std::shared_ptr<RepositoriesComparisonModel> model = std::make_shared<RepositoriesComparisonModel>(
      project, editor, backend, SettingsCatalog::shared(), [this] { return repositories; }, tasks);

  ComparedProject() {
    // The organization allows "Read", which later shows as held with a badge and no take link.
    put(LayerTarget::organization(project.organizationId), SettingsKind::settings,
        R"j({"permissions": {"allow": ["Read"]}})j");
    // The project layer starts at version 3: a take makes it 4, and a refused take leaves it at 3.
    put(LayerTarget::project(project.id), SettingsKind::settings, R"j({"model": "sonnet"})j", 3);
  }
  // "acme/<name>", reviewed as `answers` say (none: its review fails).
  std::shared_ptr<RepositorySyncModel> add(const std::string& name, std::vector<RepositorySyncResult<Review>> answers) {
    // Every repository gets the same token answer; its review follows the script stored under
    // "acme/<name>".
    auto repository = std::make_shared<RepositorySyncModel>(
        managedRepository("acme", name), project, sync,
        [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);
    sync->script("acme/" + name, std::move(answers));
    repositories.push_back(repository);
    return repository;
  }
  void put(LayerTarget target, SettingsKind kind, std::string_view content, std::int64_t version = 1) {
    // Writes to the inner backend directly, around the recording wrapper.
    backend->inner->putLayer({target, kind, object(content), version, std::nullopt});
  }
  SettingsLayer projectLayer() {
    return *backend->inner->readSettings(LayerTarget::project(project.id), SettingsKind::settings);
  }
  void reviewAll() {
    // Waits for each refresh in turn, so every repository is reviewed before a view is built.
    for (const auto& repository : repositories) QCoro::waitFor(repository->refresh());
  }
};

// Four repositories read and one that could not be: web and api share the permissions and the
// model, web alone sets an editor, tools has no settings file and broken's file is a list.
void addFive(ComparedProject& world) {
  world.add("web", {reviewReading(
                       R"j({"permissions": {"allow": ["Read", "Bash(ls)", "Bash(git status)"]}, "model": "sonnet",)j"
                       R"j( "env": {"EDITOR": "vim"}})j")});
  world.add("api", {reviewReading(R"j({"permissions": {"allow": ["Read", "Bash(ls)", "Bash(git status)"]},)j"
                                  R"j( "model": "sonnet"})j")});
  world.add("tools", {reviewReading(std::nullopt)});
  world.add("broken", {reviewReading(R"j(["not", "an", "object"])j")});
  // An empty script makes the review of acme/gone fail, so it counts as not read.
  world.add("gone", {});
}

void show(QWidget& view, QSize size = {760, 900}) {
  view.resize(size);
  view.show();
  // A fatal assertion here returns only from this helper; the calling test goes on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

std::vector<std::string> countLines(const RepositoriesComparisonView& view) {
  std::vector<std::string> lines;
  // One line per card, in the order the view sorts them.
  for (const ComparisonGroupCard* card : view.cards()) lines.push_back(card->countView()->text().toStdString());
  return lines;
}


}  // namespace

TEST(RepositoriesComparisonView, GroupsTheReadRepositoriesAndTakesAValueIntoTheProject) {
  ComparedProject world;
  addFive(world);
  world.reviewAll();
  RepositoriesComparisonView view(world.model, SettingsKind::settings, true);
  show(view);

  // All five reviews have finished, so the reading line is hidden.
  EXPECT_FALSE(view.readingLine()->isVisible());
  ASSERT_NE(view.notReadBanner(), nullptr);
  EXPECT_EQ(view.notReadBanner()->text(),
            "Not read, and left out: acme/gone. Connect a GitHub account that reaches them.");
  ASSERT_NE(view.leftOutBanner(), nullptr);
  EXPECT_EQ(view.leftOutBanner()->text(), "Left out, because the file is not a JSON object: acme/broken.");
  ASSERT_EQ(view.sections().size(), 1u);
  EXPECT_EQ(view.sections()[0]->titleView()->text(), "What the repositories have");
  EXPECT_EQ(view.sections()[0]->noteView()->text(),
            "In .claude/settings.json on the default branch, grouped by the repositories that have the same. "
            "Those in the most repositories come first.");
  // Counted against the four whose review is there, broken and tools included.
  EXPECT_EQ(countLines(view), (std::vector<std::string>{"In 2 of 4 repositories", "In 1 of 4 repositories"}));
  const ComparisonGroupCard& shared = *view.cards()[0];
  // Only web and api share permissions.allow and the model, so they form the first card: 2 of 4.
  EXPECT_EQ(shared.namesView()->text(), "acme/web, acme/api");
  // The three items of permissions.allow stand under one key line, each with its own link but
  // the one the organization gives.
  ASSERT_EQ(shared.sectionViews().size(), 2u);
  const SettingSection& allow = *shared.sectionViews()[0];
  EXPECT_EQ(allow.keyView()->text(), "permissions.allow");
  ASSERT_EQ(allow.rows().size(), 3u);
  // "Read" is the organization's, so it gets a badge and no take link; the two Bash items can be
  // added.
  EXPECT_NE(allow.rows()[0].badge, nullptr);
  EXPECT_EQ(allow.rows()[0].add, nullptr);
  for (std::size_t row : {1u, 2u}) {
    ASSERT_NE(allow.rows()[row].add, nullptr);
    EXPECT_EQ(allow.rows()[row].add->text(), "Add to the project");
    EXPECT_EQ(allow.rows()[row].add->toolTip(),
              "The project writes it to every repository, also to those that do not have it now.");
  }
  // "model": "sonnet" is the project's already.
  EXPECT_EQ(shared.sectionViews()[1]->keyView()->text(), "model");
  EXPECT_NE(shared.sectionViews()[1]->rows()[0].badge, nullptr);
  // The shared card has values not yet in the layers, so it offers an enabled "Add all".
  ASSERT_NE(shared.addAllButton(), nullptr);
  EXPECT_TRUE(shared.addAllButton()->isEnabled());
  // One value outside the layers: its link, no "Add all".
  EXPECT_EQ(view.cards()[1]->addAllButton(), nullptr);
  savePicture(view, "repositories_comparison_settings");

  // Rows are found by their JSON text, so the quotes are part of the value searched for.
  const SettingSection::Row* editor = rowOf(view.cards(), QStringLiteral(R"j("vim")j"));
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->add, nullptr);
  QTest::mouseClick(editor->add, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_NE(view.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(view.noticeBanner()->banner()->text(), "env.EDITOR is a setting of the project now.");
  const SettingsLayer stored = world.projectLayer();
  // The take wrote the project layer once: version 3 became 4, and env was merged next to the
  // existing model.
  EXPECT_EQ(stored.version, 4);
  EXPECT_EQ(stored.content, object(R"j({"model": "sonnet", "env": {"EDITOR": "vim"}})j"));
  // Drawn again from the reloaded layers: the value is the project's now.
  editor = rowOf(view.cards(), QStringLiteral(R"j("vim")j"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->add, nullptr);
  EXPECT_NE(editor->badge, nullptr);
  savePicture(view, "repositories_comparison_taken");
}

TEST(RepositoriesComparisonView, UnsavedTextInTheProjectsEditorRefusesTheTakeWithoutACall) {
  ComparedProject world;
  addFive(world);
  world.reviewAll();
  // The editor is loaded first so that the text set next counts as unsaved changes to the loaded
  // layer.
  QCoro::waitFor(world.editor->load());
  world.editor->setText(R"j({"model": "opus"})j");
  RepositoriesComparisonView view(world.model, SettingsKind::settings, true);
  show(view);
  // Forgets the calls made while loading, so the check below sees only what the click caused.
  world.backend->clearCalls();

  QTest::mouseClick(view.cards()[0]->addAllButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_NE(view.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(view.noticeBanner()->banner()->text(),
            "The settings of the project have changes that are not saved. Save them or put them back first.");
  EXPECT_EQ(view.noticeBanner()->banner()->tone(), Tone::danger);
  // The refusal is decided before any backend call, and the layer stays at version 3.
  EXPECT_TRUE(world.backend->calls().empty());
  EXPECT_EQ(world.projectLayer().version, 3);
  savePicture(view, "repositories_comparison_refused");
}

TEST(RepositoriesComparisonView, AViewerSeesTheValuesAndBadgesButNothingToTake) {
  ComparedProject world;
  addFive(world);
  world.reviewAll();
  // False turns off taking; the same two cards appear, with badges but no take controls.
  RepositoriesComparisonView view(world.model, SettingsKind::settings, false);
  show(view);
  ASSERT_EQ(view.cards().size(), 2u);
  EXPECT_TRUE(takeControls(view.cards()).empty());
  const SettingSection::Row* held = rowOf(view.cards(), QStringLiteral(R"j("Read")j"));
  ASSERT_NE(held, nullptr);
  ASSERT_NE(held->badge, nullptr);
  EXPECT_EQ(held->badge->toolTip(), "The settings of the project or the organization hold it already");
  EXPECT_NE(view.leftOutBanner(), nullptr);
  savePicture(view, "repositories_comparison_viewer");
}

TEST(RepositoriesComparisonView, WhileARepositoryIsReadEveryTakeIsDisabledAndTheScrollPositionStays) {
  ComparedProject world;
  // Enough groups to scroll: each repository sets a value of its own.
  for (int index = 0; index < 8; ++index) {
    world.add("r" + std::to_string(index),
              {reviewReading(R"j({"env": {"A": "1", "B": "2"}, "model": "m)j" + std::to_string(index) + R"j("})j")});
  }
  auto last = world.add("late", {reviewReading(R"j({"env": {"A": "1", "B": "2"}, "model": "late"})j")});
  // All but the last are reviewed, so the view opens while one repository is still being read.
  for (std::size_t index = 0; index + 1 < world.repositories.size(); ++index) {
    QCoro::waitFor(world.repositories[index]->refresh());
  }
  RepositoriesComparisonView view(world.model, SettingsKind::settings, true);
  show(view, {560, 400});

  EXPECT_TRUE(view.readingLine()->isVisible());
  EXPECT_EQ(view.readingText()->text(), "Reading the repositories on GitHub.");
  ASSERT_FALSE(takeControls(view.cards()).empty());
  for (QPushButton* control : takeControls(view.cards())) EXPECT_FALSE(control->isEnabled());
  savePicture(view, "repositories_comparison_reading");

  QScrollBar* bar = view.verticalScrollBar();
  // The maximum must be above 200, or setValue would clamp and the scroll check would prove
  // nothing.
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(200);
  // Finishing the last review rebuilds the cards: the shared env now counts all 9, the scroll
  // value stays at 200 and the takes are enabled again.
  QCoro::waitFor(last->refresh());
  QCoreApplication::processEvents();
  EXPECT_FALSE(view.readingLine()->isVisible());
  EXPECT_EQ(countLines(view).front(), "In all 9 repositories");
  EXPECT_EQ(bar->value(), 200);
  for (QPushButton* control : takeControls(view.cards())) EXPECT_TRUE(control->isEnabled());
}

TEST(RepositoriesComparisonView, TheStatuslineKindOffersNoTakeAndSaysWhenNoRepositoryHasOne) {
  {
    ComparedProject world;
    // Only web has the statusline file; both set the same statusLine key in settings.
    world.add("web", {reviewReading(R"j({"statusLine": {"type": "command", "command": "~/bar.sh"}})j",
                                    R"j({"lines": [["model", "cost"]]})j")});
    world.add("api", {reviewReading(R"j({"statusLine": {"type": "command", "command": "~/bar.sh"}})j")});
    world.reviewAll();
    RepositoriesComparisonView view(world.model, SettingsKind::statusline, true);
    show(view);
    // The file section comes first (web only: 1 of 2), then the statusLine key section (both: all
    // 2).
    ASSERT_EQ(view.sections().size(), 2u);
    EXPECT_TRUE(view.sections()[0]->noteView()->text().startsWith("In .claude/quorvalent/statusline.json on"));
    EXPECT_TRUE(view.sections()[1]->noteView()->text().startsWith("In statusLine in .claude/settings.json on"));
    EXPECT_EQ(countLines(view), (std::vector<std::string>{"In 1 of 2 repositories", "In all 2 repositories"}));
    // The statusline kind offers nothing to take, even though editing is allowed.
    EXPECT_TRUE(takeControls(view.cards()).empty());
    EXPECT_EQ(view.noneText(), nullptr);
    savePicture(view, "repositories_comparison_statusline");
  }
  {
    ComparedProject world;
    world.add("web", {reviewReading(R"j({"model": "opus"})j")});
    // late is not refreshed yet, so the view opens while it is still being read.
    auto late = world.add("late", {reviewReading(std::nullopt)});
    QCoro::waitFor(world.repositories[0]->refresh());
    RepositoriesComparisonView view(world.model, SettingsKind::statusline, true);
    show(view);
    // Still reading: nothing is said yet.
    EXPECT_EQ(view.noneText(), nullptr);
    QCoro::waitFor(late->refresh());
    // After late is read with no settings file, and web has no statusLine, there are no sections
    // and the none text appears.
    ASSERT_NE(view.noneText(), nullptr);
    EXPECT_EQ(view.noneText()->text(), "None of the repositories has a statusline.");
    EXPECT_TRUE(view.sections().empty());
    savePicture(view, "repositories_comparison_no_statusline");
  }
}

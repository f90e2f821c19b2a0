/*
 * Checks that RepositoriesComparisonModel compares what each repository's review read against the
 * project's merged settings and statusline layers. It also checks how the model loads those layers
 * and takes chosen entries into the project's layer. ComparisonPage wires one project to a
 * recording backend, which SavedMeanwhileBackend wraps, plus a scripted sync, a settings editor
 * and the repository models. The model reaches the repositories through a lambda over `models`, so
 * repositories added after it is built are still seen. Most tests refresh repositories first, then
 * call `load` or `takeIntoProject` and inspect the differences, the notice and the recorded calls.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/recording_backend.hpp"
#include "../support/saved_meanwhile_backend.hpp"
#include "repository/repositories_comparison_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_sync.hpp"

using namespace qv;
using namespace qv::testing;
using Entry = RepositoryComparison::Entry;

namespace {

// The parse result is dereferenced unchecked, so every caller passes text that is a valid JSON
// object.
JSONObject object(std::string_view text) { return *JSONObject::parse(text); }
// Turns a missing notice into "(none)" so EXPECT_EQ can compare and print notices as plain
// strings.
std::string noticeText(const std::optional<Notice>& notice) { return notice ? notice->text : "(none)"; }

// A review that read `settings` as .claude/settings.json (none: no such file) and `statusline`
// as the statusline configuration.
Review reviewReading(std::optional<std::string> settings, std::optional<std::string> statusline = std::nullopt) {
  // Starts from a settled review and overwrites only the parts the comparison reads.
  Review review = settledReview();
  review.review.current = std::move(settings);
  // Without a statusline the review carries no configuration file at all; the path and sha are
  // fixed, and only the content varies between tests.
  if (statusline) review.configurationFile = GitHubFile{".claude/quorvalent/statusline.json", *statusline, "sha"};
  return review;
}

// An absent comparison yields an empty list, so tests can compare group names without checking for
// the comparison first.
std::vector<std::vector<std::string>> groupNames(const std::optional<RepositoryComparison>& comparison) {
  std::vector<std::vector<std::string>> names;
  if (comparison) {
    for (const auto& group : comparison->groups) names.push_back(group.names);
  }
  return names;
}

// A project's repositories over one scripted sync, the project's settings editor and a signed-in
// backend whose calls are recorded.
template <typename Executor>
struct ComparisonPage {
  Project project{UUID::random(), UUID::random(), "web", "Web"};
  // The account makes the in-memory backend signed in; the recorder sees every call that reaches
  // it, including a save that SavedMeanwhileBackend slips in when armed.
  std::shared_ptr<RecordingBackend> recorder = std::make_shared<RecordingBackend>(
      InMemoryBackend::create(Account{UUID::random(), "ana@example.com", std::nullopt}));
  std::shared_ptr<SavedMeanwhileBackend> backend = std::make_shared<SavedMeanwhileBackend>(recorder);
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  // The executor decides whether tasks run inline or wait until a test releases them by position.
  Executor tasks;
  std::vector<std::shared_ptr<RepositorySyncModel>> models;
  // Members initialize in declaration order, so the editor and model must come after `backend` and
  // `tasks`, which they use.
  std::shared_ptr<LayerEditorModel> editor = std::make_shared<LayerEditorModel>(
      LayerTarget::project(project.id), SettingsKind::settings, backend, tasks, SettingsCatalog::shared());
  std::shared_ptr<RepositoriesComparisonModel> model = std::make_shared<RepositoriesComparisonModel>(
      project, editor, backend, SettingsCatalog::shared(), [this] { return models; }, tasks);

  // "acme/<name>", reviewed in turn as `answers` say (none: its review fails).
  std::shared_ptr<RepositorySyncModel> add(const std::string& name, std::vector<RepositorySyncResult<Review>> answers) {
    // Every repository shares the page's sync and answers its token request with the same fixed
    // token.
    auto repository = std::make_shared<RepositorySyncModel>(
        managedRepository("acme", name), project, sync,
        [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);
    sync->script("acme/" + name, std::move(answers));
    models.push_back(repository);
    return repository;
  }
  void put(LayerTarget target, SettingsKind kind, std::string_view content, std::int64_t version = 1) {
    // Writes straight to the inner in-memory backend, so test setup goes through neither the
    // recorder nor the save-meanwhile wrapper.
    recorder->inner->putLayer({target, kind, object(content), version, std::nullopt});
  }
  // Dereferences the read, so the project's settings layer must already exist.
  SettingsLayer projectLayer() { return *recorder->inner->readSettings(LayerTarget::project(project.id), SettingsKind::settings); }
  std::size_t reviewsOf(const std::string& name) const {
    std::size_t count = 0;
    // Counts only exact "review acme/<name>" operations, so other calls for the same repository
    // are not counted.
    for (const auto& operation : sync->operations()) count += operation == "review acme/" + name;
    return count;
  }
};

using InlinePage = ComparisonPage<InlineTasks>;

}  // namespace

// Six repositories cover every case: matching values, differing values, no file, unparsable
// content, a failed review and a review still pending.
TEST(RepositoriesComparisonModel, RepositoriesAreComparedAsTheirReviewsReadThemAgainstTheMergedLayers) {
  InlinePage page;
  auto web = page.add("web", {reviewReading(R"({"model": "b", "statusLine": {"type": "command", "command": "x"}})",
                                            R"({"lines": [["model"]]})")});
  auto api = page.add("api", {reviewReading(R"({"model": "c"})")});
  auto bare = page.add("bare", {reviewReading(std::nullopt)});
  auto broken = page.add("broken", {reviewReading("[1]", "nope")});
  auto gone = page.add("gone", {});  // its review fails
  auto waiting = page.add("waiting", {reviewReading("{}")});
  // The organization and project layers of both kinds are set so that the merge order shows: the
  // project's "b" must win over the organization's "a".
  page.put(LayerTarget::organization(page.project.organizationId), SettingsKind::settings, R"({"model": "a"})");
  page.put(LayerTarget::project(page.project.id), SettingsKind::settings, R"({"model": "b"})");
  page.put(LayerTarget::organization(page.project.organizationId), SettingsKind::statusline, R"({"lines": [["cost"]]})");
  page.put(LayerTarget::project(page.project.id), SettingsKind::statusline, R"({"lines": [["model"]]})");

  // Nothing read yet: no comparison, and every repository is still being read.
  EXPECT_FALSE(page.model->settingsDifferences());
  EXPECT_FALSE(page.model->statuslineDifferences());
  EXPECT_FALSE(page.model->statusLineSettingDifferences());
  EXPECT_TRUE(page.model->isReading());
  // "waiting" is refreshed apart from the rest to show that reading lasts until every repository
  // has a review.
  for (const auto& repository : {web, api, bare, broken, gone}) QCoro::waitFor(repository->refresh());
  EXPECT_TRUE(page.model->isReading());  // "waiting" is not reviewed yet
  QCoro::waitFor(waiting->refresh());
  EXPECT_FALSE(page.model->isReading());
  // "gone" is unread because its review failed; "broken" still counts as read here, even though
  // its content is unusable in the comparisons below.
  EXPECT_EQ(page.model->unreadRepositories(), std::vector<std::string>{"acme/gone"});
  EXPECT_EQ(page.model->readRepositories(),
            (std::vector<std::string>{"acme/web", "acme/api", "acme/bare", "acme/broken", "acme/waiting"}));

  // Before this load there are no layers, which is why the differences above were empty even with
  // reviews present.
  QCoro::waitFor(page.model->load());
  // The project's values win over the organization's; "lines" is replaced whole.
  EXPECT_EQ(page.model->settingsLayers(), object(R"({"model": "b"})"));
  EXPECT_EQ(page.model->statuslineLayers(), object(R"({"lines": [["model"]]})"));

  const auto settings = page.model->settingsDifferences();
  ASSERT_TRUE(settings);
  // "broken" read `[1]` as its settings, which is not an object, so it is listed as unread in the
  // comparison rather than grouped.
  EXPECT_EQ(settings->unread, std::vector<std::string>{"acme/broken"});
  // A repository without the file compares as empty: it holds none of the values and is not unread.
  EXPECT_EQ(groupNames(settings), (std::vector<std::vector<std::string>>{{"acme/web"}, {"acme/api"}}));
  // web's group holds two entries, "model" and "statusLine"; web and api fall in separate groups
  // because their "model" values differ.
  ASSERT_EQ(settings->groups[0].entries.size(), 2u);
  EXPECT_TRUE(settings->groups[0].entries[0].inLayers);  // "model": "b"
  EXPECT_FALSE(settings->groups[1].entries[0].inLayers);  // "model": "c"

  // The "statusLine" key of the settings file is compared on its own, and only web has it.
  const auto statusLine = page.model->statusLineSettingDifferences();
  ASSERT_TRUE(statusLine);
  EXPECT_EQ(groupNames(statusLine), std::vector<std::vector<std::string>>{{"acme/web"}});
  EXPECT_EQ(statusLine->groups[0].entries[0].path, KeyPath{"statusLine"});

  const auto statusline = page.model->statuslineDifferences();
  ASSERT_TRUE(statusline);
  EXPECT_EQ(statusline->unread, std::vector<std::string>{"acme/broken"});
  EXPECT_EQ(groupNames(statusline), std::vector<std::vector<std::string>>{{"acme/web"}});
  // web's lines equal the merged statusline layer, so its entry is marked as held by the layers;
  // api and bare have no configuration and form no group.
  EXPECT_TRUE(statusline->groups[0].entries[0].inLayers);
}

TEST(RepositoriesComparisonModel, TheFourLayersAreReadAtOnceAndStoredOnlyWhenAllWereRead) {
  // HeldTasks keeps each started task waiting until the test releases it by position, which makes
  // the order of the four reads controllable.
  ComparisonPage<HeldTasks> page;
  page.put(LayerTarget::project(page.project.id), SettingsKind::settings, R"({"model": "b"})");
  auto load = page.model->load();
  EXPECT_EQ(page.tasks.started(), 4u);
  EXPECT_TRUE(page.model->isWorking());
  // With reads 3, 2 and 1 done but read 0 still held, nothing is stored yet: layers appear only
  // once all four have finished.
  for (std::size_t position : {3u, 2u, 1u}) ASSERT_TRUE(page.tasks.release(position));
  EXPECT_FALSE(page.model->settingsLayers());
  ASSERT_TRUE(page.tasks.release(0));
  QCoro::waitFor(load);
  EXPECT_EQ(page.model->settingsLayers(), object(R"({"model": "b"})"));
  // No statusline layer was put, so the merged statusline is an empty object rather than absent.
  EXPECT_EQ(page.model->statuslineLayers(), JSONObject());
  EXPECT_FALSE(page.model->isWorking());
}

TEST(RepositoriesComparisonModel, AFailedLayerReadKeepsTheLayersLoadedBefore) {
  InlinePage page;
  page.put(LayerTarget::project(page.project.id), SettingsKind::settings, R"({"model": "b"})");
  QCoro::waitFor(page.model->load());
  // Version 2 with "z" would show up if the failed load stored anything.
  page.put(LayerTarget::project(page.project.id), SettingsKind::settings, R"({"model": "z"})", 2);
  page.recorder->clearCalls();
  // The organization's statusline layer, the third read.
  page.recorder->fail("readSettings", BackendError::unexpected("down"), page.project.organizationId.text() + "|1");
  QCoro::waitFor(page.model->load());
  EXPECT_EQ(noticeText(page.model->notice()), Explanation::explainError(BackendError::unexpected("down")));
  EXPECT_EQ(page.model->settingsLayers(), object(R"({"model": "b"})"));
  EXPECT_EQ(page.model->statuslineLayers(), JSONObject());
  // All four reads are still made even though one fails, and the failure keeps the earlier "b"
  // instead of a partial result.
  EXPECT_EQ(page.recorder->calls("readSettings").size(), 4u);
  EXPECT_FALSE(page.model->isWorking());
}

TEST(RepositoriesComparisonModel, TakenEntriesAreSavedIntoTheProjectAndEveryRepositoryIsReviewedAgain) {
  InlinePage page;
  // The editor is loaded first, since the take goes through the project's editor and must find its
  // layer.
  auto web = page.add("web", {reviewReading(R"({"env": {"DEBUG": "1"}, "model": "c"})")});
  auto api = page.add("api", {reviewReading(R"({"model": "c"})")});
  page.put(LayerTarget::project(page.project.id), SettingsKind::settings, R"({"permissions": {"allow": ["Read"]}})", 5);
  QCoro::waitFor(page.editor->load());
  QCoro::waitFor(web->refresh());
  QCoro::waitFor(api->refresh());
  std::vector<bool> working;
  // Records isWorking only when it flips, so the vector shows the busy and idle phases rather than
  // every change signal.
  QObject::connect(page.model.get(), &ObservableModel::changed,
                   [&] {
                     if (working.empty() || working.back() != page.model->isWorking())
                       working.push_back(page.model->isWorking());
                   });

  ASSERT_TRUE(QCoro::waitFor(page.model->takeIntoProject({Entry{{"env", "DEBUG"}, JSONValue("1"), false, false}})));
  EXPECT_EQ(noticeText(page.model->notice()), "env.DEBUG is a setting of the project now.");
  EXPECT_EQ(page.model->notice()->kind, Notice::Kind::success);

  // "Read" carries the last flag, marking it as already held by the layers; only the other two are
  // counted as taken in the notice.
  const std::vector<Entry> two = {{{"model"}, JSONValue("c"), false, false},
                                  {{"permissions", "allow"}, JSONValue("Bash(ls)"), true, false},
                                  {{"permissions", "allow"}, JSONValue("Read"), true, true}};
  ASSERT_TRUE(QCoro::waitFor(page.model->takeIntoProject(two)));
  EXPECT_EQ(noticeText(page.model->notice()), "2 settings are settings of the project now.");

  const SettingsLayer stored = page.projectLayer();
  // The layer was put at version 5, and each of the two successful takes saves once, so 5 becomes
  // 7.
  EXPECT_EQ(stored.version, 7);
  // "Bash(ls)" is appended after the "Read" already in the array, and the new keys follow the
  // existing "permissions".
  EXPECT_EQ(stored.content,
            object(R"j({"permissions": {"allow": ["Read", "Bash(ls)"]}, "env": {"DEBUG": "1"}, "model": "c"})j"));
  EXPECT_EQ(page.editor->layer(), stored);
  EXPECT_EQ(page.model->settingsLayers(), stored.content);
  EXPECT_EQ(page.reviewsOf("web"), 3u);  // the first review, then one after each take
  EXPECT_EQ(page.reviewsOf("api"), 3u);
  // Busy while saving and while loading the layers, not while the repositories are reviewed.
  EXPECT_EQ(working, (std::vector<bool>{true, false, true, false, true, false, true, false}));
  EXPECT_FALSE(page.model->isWorking());
}

TEST(RepositoriesComparisonModel, ATakeThatCannotGoAheadSavesNothingAndReviewsNothing) {
  InlinePage page;
  auto web = page.add("web", {reviewReading(R"({"model": "c"})")});
  page.put(LayerTarget::project(page.project.id), SettingsKind::settings, R"({"model": "b"})");
  QCoro::waitFor(page.editor->load());
  QCoro::waitFor(web->refresh());
  const Entry model{{"model"}, JSONValue("c"), false, false};

  // Everything the layers hold already: nothing at all happens, unsaved text or not.
  page.editor->setText(R"({"effortLevel": "high"})");
  page.recorder->clearCalls();
  EXPECT_FALSE(QCoro::waitFor(page.model->takeIntoProject({Entry{{"model"}, JSONValue("b"), false, true}})));
  EXPECT_FALSE(page.model->notice());

  // Unsaved text in the project's editor, even on other keys.
  EXPECT_FALSE(QCoro::waitFor(page.model->takeIntoProject({model})));
  EXPECT_EQ(noticeText(page.model->notice()),
            "The settings of the project have changes that are not saved. Save them or put them back first.");
  EXPECT_FALSE(page.model->isWorking());
  EXPECT_TRUE(page.recorder->calls().empty());
  // The editor's text is put back so that the later cases fail for their own reasons and not for
  // the unsaved text.
  page.editor->revert();

  // A secret-looking value cannot be a setting of the project.
  EXPECT_FALSE(QCoro::waitFor(
      page.model->takeIntoProject({Entry{{"env", "API_TOKEN"}, JSONValue("sk-live-0123456789abcdefghij"), false, false}})));
  EXPECT_TRUE(noticeText(page.model->notice()).starts_with("Something that looks like a secret is in "))
      << noticeText(page.model->notice());

  // Someone else saved the project's layer between the read and the save.
  page.backend->armed = true;
  EXPECT_FALSE(QCoro::waitFor(page.model->takeIntoProject({model})));
  EXPECT_EQ(noticeText(page.model->notice()), Explanation::explainError(BackendError::changedBySomeoneElse()));

  EXPECT_EQ(page.projectLayer().content, object(R"({"model": "b"})"));
  EXPECT_EQ(page.recorder->calls("saveSettings").size(), 2u);  // someone else's and the refused one
  // The editor keeps version 1; a refused save does not reload it.
  EXPECT_EQ(page.editor->layer()->version, 1);
  // None of the refused takes reviewed web again, so only its first review is counted.
  EXPECT_EQ(page.reviewsOf("web"), 1u);
  // No take succeeded and `load` was never called, so the model holds no layers.
  EXPECT_FALSE(page.model->settingsLayers());
}

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/recording_backend.hpp"
#include "editor/layer_editor_model.hpp"
#include "json/json_locations.hpp"
#include "runtime/tasks.hpp"

using namespace qv;
using qv::testing::RecordingBackend;

namespace {

JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

template <typename Executor>
struct Editor {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  Executor tasks;
  LayerTarget target;
  std::shared_ptr<LayerEditorModel> model;

  explicit Editor(SettingsKind kind = SettingsKind::settings, LayerTarget target = LayerTarget::repository(UUID::random()),
                  LayerEditorModel::Reach reach = {}, SettingsCatalog catalog = SettingsCatalog::shared())
      : target(target),
        model(std::make_shared<LayerEditorModel>(target, kind, backend, tasks, std::move(catalog), std::move(reach))) {}

  // Stores the layer's content as saved `version` times.
  void put(std::string_view content, std::int64_t version = 1) {
    backend->inner->putLayer({target, model->kind(), object(content), version, std::nullopt});
  }
  // Saves the stored layer again as someone else would, with the version they loaded.
  void savedElsewhere(std::string_view content) {
    auto stored = *backend->inner->readSettings(target, model->kind());
    stored.content = object(content);
    ASSERT_TRUE(backend->inner->saveSettings(stored));
  }
  std::int64_t storedVersion() { return backend->inner->readSettings(target, model->kind())->version; }
};

using Inline = Editor<InlineTasks>;
using Held = Editor<HeldTasks>;

std::string noticeText(const LayerEditorModel& model) { return model.notice() ? model.notice()->text : "(none)"; }

}  // namespace

TEST(LayerEditorModel, ANewEditorHasReadNothingAndOffersNothing) {
  Inline editor;
  const auto& model = *editor.model;
  EXPECT_EQ(model.text(), "{}");
  EXPECT_FALSE(model.content());
  EXPECT_FALSE(model.isLoaded());
  EXPECT_FALSE(model.hasChanges());
  EXPECT_FALSE(model.canSave());
  EXPECT_TRUE(model.catalogTopics("").empty());
  EXPECT_TRUE(model.statuslineClashes().empty());
  EXPECT_EQ(model.file(), LayerFile::repository);
  editor.model->formatText();
  editor.model->revert();
  EXPECT_EQ(model.text(), "{}");
  EXPECT_FALSE(model.content());
  EXPECT_FALSE(QCoro::waitFor(editor.model->save()));
  EXPECT_TRUE(editor.backend->calls().empty());
}

TEST(LayerEditorModel, ATextThatDoesNotReadGivesOneProblemAndOneErrorMark) {
  struct Case {
    std::string text;
    std::string problem;
    ByteRange mark;
  };
  // The reader's own reason and offset for the texts that are not JSON.
  const auto invalid = [](std::string text) {
    const auto error = JSONLocations::parse(text).error();
    EXPECT_EQ(error.kind, JSONFileError::Case::invalidJSON) << text;
    const std::size_t start = std::min(error.offset, text.size());
    return Case{text,
                "The text is not valid JSON (" + error.reason + ", at character " + std::to_string(error.offset + 1) +
                    ").",
                {start, std::min(start + 1, text.size())}};
  };
  const std::vector<Case> cases = {
      {"[1]", "The text does not hold settings.", {0, 1}},
      {"[]", "The text does not hold settings.", {0, 1}},
      {"\"x\"", "The text does not hold settings.", {0, 1}},
      // The last occurrence of the key as written in JSON, anywhere in the text.
      {R"({"a": 1, "b": {"a": 2, "a": 3}})", "The text has the key `a` twice in one place.", {23, 26}},
      {R"({"a": 1, "b": {"a": 2, "a": 3}, "c": "a"})", "The text has the key `a` twice in one place.", {37, 40}},
      {R"({"q\"k": 1, "q\"k": 2})", "The text has the key `q\"k` twice in one place.", {12, 18}},
      invalid("{"),
      invalid("   "),
      invalid(R"({"model": })"),
      invalid("{\"é\": tru"),
  };
  for (const auto& c : cases) {
    Inline editor;
    auto& model = *editor.model;
    model.setText(c.text);
    EXPECT_EQ(model.problem(), c.problem) << c.text;
    EXPECT_EQ(model.marks(), (std::vector<TextMark>{{c.mark, Finding::Severity::error, c.problem}})) << c.text;
    EXPECT_LE(model.marks().front().range.end, c.text.size());
    EXPECT_TRUE(model.findings().empty());
    EXPECT_FALSE(model.content());
    EXPECT_TRUE(model.hasErrors());
  }
  // An error at the very end marks the empty range there.
  Inline atEnd;
  atEnd.model->setText("{");
  EXPECT_EQ(atEnd.model->marks().front().range, (ByteRange{1, 1}));
}

TEST(LayerEditorModel, AnUnreadableTextIsNeverSavedAndSetsNoNotice) {
  Inline editor;
  editor.put(R"({"model": "x"})");
  QCoro::waitFor(editor.model->load());
  editor.model->setText("[1]");
  EXPECT_TRUE(editor.model->hasChanges());
  EXPECT_FALSE(editor.model->canSave());
  editor.backend->clearCalls();
  EXPECT_FALSE(QCoro::waitFor(editor.model->save()));
  EXPECT_TRUE(editor.backend->calls().empty());
  EXPECT_FALSE(editor.model->notice());
  // Tidying up an unreadable text leaves it alone.
  editor.model->formatText();
  EXPECT_EQ(editor.model->text(), "[1]");
}

TEST(LayerEditorModel, AnEmptyTextReadsAsAnEmptyObject) {
  Inline editor;
  editor.put(R"({"model": "x"})");
  QCoro::waitFor(editor.model->load());
  EXPECT_FALSE(editor.model->hasChanges());
  editor.model->setText("");
  ASSERT_TRUE(editor.model->content());
  EXPECT_TRUE(editor.model->content()->isEmpty());
  EXPECT_FALSE(editor.model->problem());
  EXPECT_TRUE(editor.model->marks().empty());
  EXPECT_TRUE(editor.model->hasChanges());
  EXPECT_TRUE(editor.model->canSave());
}

TEST(LayerEditorModel, TheSameTextAgainNotifiesNobody) {
  Inline editor;
  editor.model->setText(R"({"model": 5})");
  QSignalSpy changes(editor.model.get(), &LayerEditorModel::changed);
  editor.model->setText(R"({"model": 5})");
  EXPECT_EQ(changes.count(), 0);
  // A new text that reads to the same content, findings and marks notifies for the text alone.
  editor.model->setText(R"({"model":  5})");
  EXPECT_EQ(changes.count(), 1);
}

TEST(LayerEditorModel, FindingsOfTheContentMarkTheirKeysInTheirOwnWording) {
  Inline settings;
  settings.model->setText("{\n  \"model\": 5,\n  \"nonsense\": true\n}");
  const auto& findings = settings.model->findings();
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(settings.model->marks(),
            (std::vector<TextMark>{
                {{4, 11}, findings[0].severity, "`model` takes a text."},
                {{18, 28}, findings[1].severity, "`nonsense` is not a setting this app knows. It is kept as it is."},
            }));

  Inline statusline(SettingsKind::statusline);
  statusline.model->setText(R"({"lines": [[{"show": "model", "color": "pink"}]], "bogus": 1})");
  const auto& marks = statusline.model->marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].range, (ByteRange{30, 37}));
  EXPECT_EQ(marks[0].severity, Finding::Severity::warning);
  EXPECT_TRUE(marks[0].text.starts_with("`color` of segment 1 in line 1 knows these values: \"black\", ")) << marks[0].text;
  EXPECT_EQ(marks[1], (TextMark{{50, 57}, Finding::Severity::note, "`bogus` is not read by the statusline. It is kept as it is."}));

  // A finding about something the text lacks keeps no mark but stays a finding.
  statusline.model->setText(R"({"lines": [[{"show": "command"}]]})");
  EXPECT_EQ(statusline.model->findings().size(), 1u);
  EXPECT_TRUE(statusline.model->marks().empty());

  // Other kinds are not validated.
  Inline agents(SettingsKind::agents);
  agents.model->setText(R"({"nonsense": 5})");
  EXPECT_TRUE(agents.model->findings().empty());
  EXPECT_TRUE(agents.model->marks().empty());
}

TEST(LayerEditorModel, LayoutAloneIsNoChangeWhileMemberOrderIsOne) {
  Inline editor;
  editor.put(R"({"model": "x", "language": "en"})");
  QCoro::waitFor(editor.model->load());
  EXPECT_EQ(editor.model->text(), "{\n  \"model\": \"x\",\n  \"language\": \"en\"\n}");
  editor.model->setText(R"({"model":"x","language":"en"})");
  EXPECT_FALSE(editor.model->hasChanges());
  editor.model->setText(R"({"language": "en", "model": "x"})");
  EXPECT_TRUE(editor.model->hasChanges());
  editor.model->formatText();
  EXPECT_EQ(editor.model->text(), "{\n  \"language\": \"en\",\n  \"model\": \"x\"\n}");
  editor.model->revert();
  EXPECT_EQ(editor.model->text(), "{\n  \"model\": \"x\",\n  \"language\": \"en\"\n}");
  EXPECT_FALSE(editor.model->hasChanges());
}

TEST(LayerEditorModel, ALoadReplacesTheTextAndAFailedLoadKeepsEverything) {
  Inline editor;
  editor.put(R"({"model": "x"})", 4);
  editor.model->setText(R"({"typed": 1})");
  QCoro::waitFor(editor.model->load());
  EXPECT_EQ(editor.model->layer()->version, 4);
  EXPECT_EQ(editor.model->text(), "{\n  \"model\": \"x\"\n}");
  EXPECT_EQ(editor.backend->calls("readSettings").size(), 1u);

  editor.model->setText(R"({"typed": 2})");
  editor.backend->fail("readSettings", BackendError::of(BackendError::Case::offline));
  QCoro::waitFor(editor.model->load());
  EXPECT_EQ(noticeText(*editor.model), "There is no connection. Check the network and try again.");
  EXPECT_EQ(editor.model->text(), R"({"typed": 2})");
  EXPECT_EQ(editor.model->layer()->version, 4);
  EXPECT_FALSE(editor.model->isWorking());

  // The next operation clears the notice when it starts.
  editor.backend->fail(std::nullopt);
  QCoro::waitFor(editor.model->load());
  EXPECT_FALSE(editor.model->notice());
}

TEST(LayerEditorModel, ASaveSendsTheVersionItWasBasedOnAndAfterwardsTheHouseLayout) {
  Inline editor;
  editor.put(R"({"model": "x"})", 2);
  QCoro::waitFor(editor.model->load());
  editor.model->setText(R"({"model":"y","language":"en"})");
  ASSERT_TRUE(editor.model->canSave());
  EXPECT_TRUE(QCoro::waitFor(editor.model->save()));
  EXPECT_EQ(editor.backend->calls("saveSettings"),
            std::vector<std::string>{editor.target.id.text() + "|0|2"});
  EXPECT_EQ(editor.model->layer()->version, 3);
  EXPECT_EQ(editor.model->layer()->content, object(R"({"model": "y", "language": "en"})"));
  EXPECT_EQ(editor.model->text(), "{\n  \"model\": \"y\",\n  \"language\": \"en\"\n}");
  EXPECT_FALSE(editor.model->hasChanges());
  EXPECT_FALSE(editor.model->notice());
}

TEST(LayerEditorModel, ASaveWithoutChangesOrWithAnErrorSendsNothing) {
  Inline editor;
  editor.put(R"({"model": "x"})");
  QCoro::waitFor(editor.model->load());
  editor.backend->clearCalls();
  editor.model->setText(R"({ "model" : "x" })");
  EXPECT_FALSE(QCoro::waitFor(editor.model->save()));
  editor.model->setText(R"({"model": 5})");
  ASSERT_TRUE(editor.model->hasErrors());
  EXPECT_TRUE(editor.model->hasChanges());
  EXPECT_FALSE(QCoro::waitFor(editor.model->save()));
  EXPECT_TRUE(editor.backend->calls().empty());
  EXPECT_FALSE(editor.model->notice());
}

TEST(LayerEditorModel, ASaveAfterSomeoneElsesKeepsTheEditWithTheConflictNotice) {
  Inline editor;
  editor.put(R"({"model": "x"})");
  QCoro::waitFor(editor.model->load());
  editor.savedElsewhere(R"({"model": "theirs"})");
  editor.model->setText(R"({"model": "mine"})");
  EXPECT_FALSE(QCoro::waitFor(editor.model->save()));
  EXPECT_EQ(noticeText(*editor.model),
            "Someone else changed this in the meantime. Load it again and make your change again.");
  EXPECT_EQ(editor.model->text(), R"({"model": "mine"})");
  EXPECT_EQ(editor.model->layer()->version, 1);
  EXPECT_TRUE(editor.model->hasChanges());
  EXPECT_FALSE(editor.model->isWorking());
  EXPECT_EQ(editor.storedVersion(), 2);
}

TEST(LayerEditorModel, TextTypedWhileASaveIsOutIsKept) {
  Held editor;
  editor.put(R"({"model": "x"})");
  auto loading = editor.model->load();
  editor.tasks.releaseAll();
  const std::string t2 = R"({"model": "typed later"})";

  editor.model->setText(R"({"model":"y"})");
  auto saving = editor.model->save();
  EXPECT_TRUE(editor.model->isWorking());
  editor.model->setText(t2);
  editor.tasks.releaseAll();
  EXPECT_TRUE(QCoro::waitFor(std::move(saving)));
  EXPECT_EQ(editor.model->layer()->version, 2);
  EXPECT_EQ(editor.model->layer()->content, object(R"({"model": "y"})"));
  EXPECT_EQ(editor.model->text(), t2);
  EXPECT_EQ(editor.model->content(), object(t2));
  EXPECT_TRUE(editor.model->hasChanges());

  // Without typing, the text becomes the house layout of what was saved.
  editor.model->setText(R"({"model":"z"})");
  auto again = editor.model->save();
  editor.tasks.releaseAll();
  EXPECT_TRUE(QCoro::waitFor(std::move(again)));
  EXPECT_EQ(editor.model->layer()->version, 3);
  EXPECT_EQ(editor.model->text(), "{\n  \"model\": \"z\"\n}");
  EXPECT_FALSE(editor.model->hasChanges());
}

TEST(LayerEditorModel, AddingASettingSetsItsStartingValueOnlyWhereNothingIsSet) {
  const auto& catalog = SettingsCatalog::shared();
  const CatalogSetting allow = *catalog.setting("permissions.allow");
  const CatalogSetting model = *catalog.setting("model");
  struct Case {
    std::string text;
    CatalogSetting setting;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"permissions": 5})", allow, "{\n  \"permissions\": {\n    \"allow\": []\n  }\n}"},
      {R"({"model": "x"})", allow, "{\n  \"model\": \"x\",\n  \"permissions\": {\n    \"allow\": []\n  }\n}"},
      {R"({"permissions": {"allow": null}})", allow, R"({"permissions": {"allow": null}})"},
      {R"({"model":null})", model, R"({"model":null})"},
      {"{ }", model, "{\n  \"model\": \"\"\n}"},
  };
  for (const auto& c : cases) {
    Inline editor;
    editor.model->setText(c.text);
    editor.model->addSetting(c.setting);
    EXPECT_EQ(editor.model->text(), c.expected) << c.text;
  }
  // Nothing is added to a text that does not read.
  Inline unreadable;
  unreadable.model->setText("{");
  unreadable.model->addSetting(model);
  EXPECT_EQ(unreadable.model->text(), "{");
}

TEST(LayerEditorModel, CatalogTopicsListWhatWorksInTheFileAndIsNotSetYet) {
  Inline user(SettingsKind::settings, LayerTarget::user(UUID::random()));
  user.model->setText(R"({"model": "x"})");
  const auto topics = user.model->catalogTopics("  ");
  ASSERT_FALSE(topics.empty());
  std::size_t listed = 0;
  for (const auto& topic : topics) {
    for (const auto& setting : topic.settings) {
      EXPECT_NE(std::ranges::find(setting.scopes, SettingsFileKind::user), setting.scopes.end()) << setting.key;
      EXPECT_NE(setting.key, "model");
      EXPECT_EQ(setting.topic.value_or("Other"), topic.name);
      ++listed;
    }
  }
  const auto& all = SettingsCatalog::shared().settings();
  EXPECT_EQ(listed, std::ranges::count_if(all, [](const CatalogSetting& setting) {
              return setting.key != "model" &&
                     std::ranges::find(setting.scopes, SettingsFileKind::user) != setting.scopes.end();
            }));
  EXPECT_TRUE(std::ranges::is_sorted(topics, {}, &CatalogTopic::name));

  // Every word must occur in the key or the topic, case ignored.
  const auto permissions = user.model->catalogTopics("PERMISSIONS  allow");
  ASSERT_EQ(permissions.size(), 1u);
  EXPECT_EQ(permissions[0].name, "Permissions");
  ASSERT_EQ(permissions[0].settings.size(), 1u);
  EXPECT_EQ(permissions[0].settings[0].key, "permissions.allow");
}

TEST(LayerEditorModel, CatalogTopicsFollowTheFileAndSortByCodePoints) {
  const auto setting = [](std::string key, std::optional<std::string> topic, std::vector<SettingsFileKind> scopes) {
    CatalogSetting made;
    made.key = std::move(key);
    made.topic = std::move(topic);
    made.type = CatalogSetting::ValueType::boolean;
    made.scopes = std::move(scopes);
    return made;
  };
  const SettingsCatalog catalog({
      setting("zeta", "zebra", {SettingsFileKind::user, SettingsFileKind::project}),
      setting("plain", std::nullopt, {SettingsFileKind::project}),
      setting("mine", "Mine", {SettingsFileKind::user}),
      setting("also", "Zebra", {SettingsFileKind::project}),
      setting("later", "Mine", {SettingsFileKind::user, SettingsFileKind::project}),
  });
  const auto names = [](const std::vector<CatalogTopic>& topics) {
    std::vector<std::string> result;
    for (const auto& topic : topics) {
      std::string line = topic.name + ":";
      for (const auto& each : topic.settings) line += " " + each.key;
      result.push_back(line);
    }
    return result;
  };
  Inline project(SettingsKind::settings, LayerTarget::project(UUID::random()), {}, catalog);
  project.model->setText("{ }");
  EXPECT_EQ(names(project.model->catalogTopics("")),
            (std::vector<std::string>{"Mine: later", "Other: plain", "Zebra: also", "zebra: zeta"}));
  // A word found only in the topic name matches.
  EXPECT_EQ(names(project.model->catalogTopics("oth")), (std::vector<std::string>{"Other: plain"}));

  Inline user(SettingsKind::settings, LayerTarget::user(UUID::random()), {}, catalog);
  user.model->setText("{ }");
  EXPECT_EQ(names(user.model->catalogTopics("")), (std::vector<std::string>{"Mine: mine later", "zebra: zeta"}));
}

TEST(LayerEditorModel, CompletionIsOfferedForSettingsLayersInsideTheText) {
  Inline settings;
  settings.model->setText(R"({"mod"})");
  const auto offered = settings.model->completion(5);
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->kind, Completion::Kind::key);
  EXPECT_EQ(offered->range, (ByteRange{1, 6}));
  EXPECT_NE(std::ranges::find(offered->choices, "\"model\": \"\""), offered->choices.end());
  EXPECT_FALSE(settings.model->completion(-1));
  EXPECT_FALSE(settings.model->completion(8));

  Inline statusline(SettingsKind::statusline);
  statusline.model->setText(R"({"mod"})");
  EXPECT_FALSE(statusline.model->completion(5));
}

TEST(LayerEditorModel, ReachedFilesNameTheStatuslinesThatReplaceThisLayersOwn) {
  int asked = 0;
  bool failing = false;
  LayerEditorModel::Reach reach = [&]() -> QCoro::Task<std::optional<std::vector<ReachedFile>>> {
    ++asked;
    if (failing) co_return std::nullopt;
    co_return std::vector<ReachedFile>{
        {"acme/shows", object(R"({"lines": [[{"show": "model"}]]})")},
        {"acme/empty", object(R"({"lines": [], "after": ""})")},
        {"acme/after", object(R"({"after": "echo hi"})")},
    };
  };
  Inline editor(SettingsKind::settings, LayerTarget::organization(UUID::random()), reach);
  QCoro::waitFor(editor.model->loadReached());
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(editor.model->reached().size(), 3u);

  editor.model->setText(R"({"statusLine": {"type": "command", "command": "x"}})");
  EXPECT_EQ(editor.model->statuslineClashes(), (std::vector<std::string>{"acme/shows", "acme/after"}));
  editor.model->setText(R"({"statusLine": null})");
  EXPECT_TRUE(editor.model->statuslineClashes().empty());
  editor.model->setText("{}");
  EXPECT_TRUE(editor.model->statuslineClashes().empty());

  failing = true;
  QCoro::waitFor(editor.model->loadReached());
  EXPECT_TRUE(editor.model->reached().empty());
  EXPECT_FALSE(editor.model->notice());
  EXPECT_FALSE(editor.model->isWorking());

  // Only settings editors ask; one without reach keeps what it has.
  Inline statusline(SettingsKind::statusline, LayerTarget::organization(UUID::random()), reach);
  QCoro::waitFor(statusline.model->loadReached());
  EXPECT_EQ(asked, 2);
  Inline none;
  QCoro::waitFor(none.model->loadReached());
  EXPECT_TRUE(none.model->reached().empty());
}

TEST(LayerEditorModel, RunWorkingHoldsTheBusyFlagAndWordsAFailure) {
  Held editor;
  std::function<QCoro::Task<BackendResult<int>>()> value = [&]() -> QCoro::Task<BackendResult<int>> {
    co_return co_await editor.tasks.run([] { return BackendResult<int>(7); });
  };
  std::function<QCoro::Task<BackendResult<void>>()> failing = [&]() -> QCoro::Task<BackendResult<void>> {
    co_return co_await editor.tasks.run(
        [] { return BackendResult<void>(std::unexpected(BackendError::of(BackendError::Case::notAllowed))); });
  };
  auto first = editor.model->runWorking(value);
  auto second = editor.model->runWorking(failing);
  EXPECT_TRUE(editor.model->isWorking());
  // The flag is one flag: the first to end clears it.
  editor.tasks.release(0);
  EXPECT_EQ(QCoro::waitFor(std::move(first)), std::optional<int>(7));
  EXPECT_FALSE(editor.model->isWorking());
  editor.tasks.release(1);
  EXPECT_TRUE(QCoro::waitFor(std::move(second)));
  EXPECT_EQ(noticeText(*editor.model), "Your role does not allow this.");
}

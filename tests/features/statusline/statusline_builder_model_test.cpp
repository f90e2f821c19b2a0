#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "platform/process_runner.hpp"
#include "runtime/tasks.hpp"
#include "statusline/statusline_builder_model.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
namespace fs = std::filesystem;
using Address = StatuslineBuilderModel::Address;

namespace {

JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

const StatuslineSegmentKind& kindOf(std::string_view id) { return *StatuslineSegmentKind::find(id); }

// The real runner, until it is told that every command runs out of time.
class TimingOutRunner final : public CommandRunner {
 public:
  std::expected<CommandResult, CommandError> run(const fs::path& executable, const std::vector<std::string>& arguments,
                                                 const std::optional<fs::path>& folder,
                                                 const std::map<std::string, std::string>& environment,
                                                 std::chrono::nanoseconds timeout, std::stop_token stop) override {
    if (timingOut) return std::unexpected(CommandError::timedOut());
    return real.run(executable, arguments, folder, environment, timeout, stop);
  }
  std::atomic<bool> timingOut = false;
  ProcessRunner real;
};

// A statusline editor and its builder; previews run the real runner script under /bin/sh in a
// private temporary folder.
struct Builder {
  test::TemporaryFolder folder;
  test::ScopedEnvironment environment;
  InlineTasks tasks;
  std::shared_ptr<LayerEditorModel> editor;
  std::shared_ptr<StatuslineBuilderModel> model;

  explicit Builder(Statusline::Target target = Statusline::Target::repository,
                   std::shared_ptr<CommandRunner> runner = std::make_shared<ProcessRunner>()) {
    fs::create_directory(folder.path() / "tmp");
    environment.set("TMPDIR", (folder.path() / "tmp").string());
    const auto scope = target == Statusline::Target::user ? LayerTarget::user(UUID::random())
                                                          : LayerTarget::repository(UUID::random());
    editor = std::make_shared<LayerEditorModel>(scope, SettingsKind::statusline, InMemoryBackend::create(), tasks,
                                                SettingsCatalog::shared());
    model = std::make_shared<StatuslineBuilderModel>(editor, target, StatuslinePreview(std::move(runner)), tasks);
  }
  void type(std::string_view text) { editor->setText(std::string(text)); }
  const std::string& text() const { return editor->text(); }
  // The preview's lines as plain text.
  std::vector<std::string> shown() const {
    std::vector<std::string> lines;
    for (const auto& line : model->preview()) {
      std::string text;
      for (const auto& run : line) text += run.text;
      lines.push_back(text);
    }
    return lines;
  }
};

std::string layout(std::string_view text) { return object(text).formatDefault(); }

}  // namespace

TEST(StatuslineSegmentKind, TheTableListsTheKindsInOrderAndFindsThemByExactId) {
  const auto& all = StatuslineSegmentKind::all();
  ASSERT_EQ(all.size(), 22u);
  std::vector<std::string> ids;
  for (const auto& kind : all) ids.push_back(kind.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"model", "effort", "session", "style", "vim", "agent", "directory",
                                           "project", "repository", "worktree", "git-branch", "git-changes",
                                           "context", "context-bar", "cost", "duration", "lines", "rate-5h",
                                           "rate-7d", "pr", "text", "command"}));
  EXPECT_EQ(all[11], (StatuslineSegmentKind{"git-changes", "Changed files", "Tracked files with changes", "Place",
                                            "changed ", false, StatuslineSegmentKind::Option::none}));
  EXPECT_EQ(all[13].option, StatuslineSegmentKind::Option::width);
  EXPECT_TRUE(all[17].isPercentage);
  EXPECT_EQ(all[19].group, "Usage");
  EXPECT_EQ(StatuslineSegmentKind::find("Model"), nullptr);
  EXPECT_EQ(StatuslineSegmentKind::find("command"), &all[21]);
  EXPECT_EQ(&StatuslineSegmentKind::all(), &all);
}

TEST(StatuslineBuilderModel, NewSegmentsStartByTheirKindAtAClampedLineAndAreSelected) {
  Builder builder;
  builder.type(R"({"lines":[[{"show":"model"}],[]]})");
  builder.model->addSegment(kindOf("git-changes"), -4);
  EXPECT_EQ(builder.model->selection(), (Address{0, 1}));
  EXPECT_EQ(builder.model->segment(0, 1), object(R"({"show": "git-changes", "label": "changed "})"));
  EXPECT_EQ(builder.text(), layout(R"({"lines": [[{"show": "model"}, {"show": "git-changes", "label": "changed "}], []]})"));

  builder.model->addSegment(kindOf("command"), 99);
  EXPECT_EQ(builder.model->selection(), (Address{1, 0}));
  EXPECT_EQ(builder.model->segment(1, 0)->keys(), (std::vector<std::string>{"show", "run"}));
  EXPECT_EQ(builder.model->segment(1, 0), object(R"({"show": "command", "run": ""})"));
  builder.model->addSegment(kindOf("text"), 1);
  EXPECT_EQ(builder.model->segment(1, 1), object(R"({"show": "text", "text": ""})"));
  builder.model->addSegment(kindOf("pr"), 1);
  EXPECT_EQ(builder.model->segment(1, 2), object(R"({"show": "pr"})"));
  builder.model->addSegment(kindOf("context-bar"), 1);
  EXPECT_EQ(builder.model->segment(1, 3), object(R"({"show": "context-bar"})"));

  // Without "lines" the first line is made.
  Builder empty;
  empty.type(R"({"separator": "|"})");
  EXPECT_EQ(empty.model->lines(), StatuslineBuilderModel::Lines{});
  EXPECT_TRUE(empty.model->canBuild());
  empty.model->addSegment(kindOf("model"), 3);
  EXPECT_EQ(empty.model->selection(), (Address{0, 0}));
  EXPECT_EQ(empty.text(), layout(R"({"separator": "|", "lines": [[{"show": "model"}]]})"));
}

TEST(StatuslineBuilderModel, LinesOfTheWrongShapeAreLeftAsTheyAre) {
  for (const std::string text : {R"({"lines":[["x"]]})", R"({"lines":"x"})", R"({"lines":[[{"show":"model"}], 5]})",
                                  R"({"lines": [)"}) {
    Builder builder;
    builder.type(R"({"lines":[[{"show":"model"}]]})");
    builder.model->addSegment(kindOf("model"), 0);
    builder.type(text);
    EXPECT_FALSE(builder.model->canBuild()) << text;
    QSignalSpy changes(builder.editor.get(), &ObservableModel::changed);
    builder.model->moveSegment(0, 1, -1);
    builder.model->setSegmentValue("color", JSONValue("red"), 0, 0);
    builder.model->addLine();
    EXPECT_EQ(builder.model->selection(), (Address{0, 1})) << text;
    builder.model->addSegment(kindOf("model"), 0);
    EXPECT_EQ(builder.text(), text);
    EXPECT_EQ(changes.count(), 0) << text;
    EXPECT_FALSE(builder.model->selection()) << text;
    EXPECT_FALSE(builder.model->segment(0, 0));
  }
}

TEST(StatuslineBuilderModel, SegmentsMoveByTradingPlacesAndRemovalsClearTheSelection) {
  Builder builder;
  builder.type(R"({"lines":[[{"show":"model"},{"show":"cost"},{"show":"vim"}]]})");
  // The view sets the selection; setting it again tells no one.
  QSignalSpy changes(builder.model.get(), &ObservableModel::changed);
  builder.model->setSelection(Address{0, 1});
  builder.model->setSelection(Address{0, 1});
  EXPECT_EQ(changes.count(), 1);
  const auto shows = [&] {
    std::vector<std::string> ids;
    const auto lines = builder.model->lines();
    for (const auto& segment : lines->at(0)) ids.push_back(StatuslineBuilderModel::kind(segment)->id);
    return ids;
  };
  builder.model->moveSegment(0, 2, -2);
  EXPECT_EQ(shows(), (std::vector<std::string>{"vim", "cost", "model"}));
  EXPECT_EQ(builder.model->selection(), (Address{0, 0}));
  builder.model->moveSegment(0, 2, 1);
  EXPECT_EQ(shows(), (std::vector<std::string>{"vim", "cost", "model"}));
  EXPECT_EQ(builder.model->selection(), (Address{0, 0}));
  builder.model->moveSegment(0, 1, 1);
  EXPECT_EQ(shows(), (std::vector<std::string>{"vim", "model", "cost"}));
  EXPECT_EQ(builder.model->selection(), (Address{0, 2}));

  builder.model->setSegmentValue("color", JSONValue("red"), 0, 1);
  EXPECT_EQ(builder.model->segment(0, 1), object(R"({"show": "model", "color": "red"})"));
  builder.model->setSegmentValue("color", std::nullopt, 0, 1);
  EXPECT_EQ(builder.model->segment(0, 1), object(R"({"show": "model"})"));

  builder.model->removeSegment(0, 7);
  EXPECT_FALSE(builder.model->selection());
  EXPECT_EQ(shows().size(), 3u);
  builder.model->removeSegment(0, 0);
  EXPECT_EQ(shows(), (std::vector<std::string>{"model", "cost"}));

  // A line out of range removes nothing but still writes the lines in the house layout.
  builder.type(R"({"lines":[[],[{"show":"nope","x":1}]]})");
  builder.model->addSegment(kindOf("model"), 0);
  builder.model->removeLine(7);
  EXPECT_FALSE(builder.model->selection());
  EXPECT_EQ(builder.text(), layout(R"({"lines": [[{"show": "model"}], [{"show": "nope", "x": 1}]]})"));
  EXPECT_EQ(StatuslineBuilderModel::kind(*builder.model->segment(1, 0)), nullptr);
  builder.model->removeLine(0);
  builder.model->addLine();
  EXPECT_EQ(builder.text(), layout(R"({"lines": [[{"show": "nope", "x": 1}], []]})"));
}

TEST(StatuslineBuilderModel, TheThreeSettingsReadAndWriteByTheirOwnRules) {
  Builder builder;
  builder.type(R"({"separator":"|","includePersonal":1,"files":{"a.sh":"x","b.sh":"y"}})");
  EXPECT_EQ(builder.model->separator(), "|");
  EXPECT_FALSE(builder.model->includesPersonal());
  EXPECT_EQ(builder.model->after(), "");
  EXPECT_EQ(builder.model->fileNames(), (std::vector<std::string>{"a.sh", "b.sh"}));

  builder.model->setSeparator(" · ");
  EXPECT_FALSE(builder.editor->content()->getValue("separator"));
  EXPECT_EQ(builder.model->separator(), StatuslineBuilderModel::defaultSeparator);
  builder.model->setSeparator("");
  EXPECT_EQ(builder.model->separator(), "");
  EXPECT_EQ(*builder.editor->content()->getValue("separator"), JSONValue(""));
  builder.model->setAfter("  ");
  EXPECT_EQ(*builder.editor->content()->getValue("after"), JSONValue("  "));
  builder.model->setAfter("");
  EXPECT_FALSE(builder.editor->content()->getValue("after"));
  builder.model->setIncludesPersonal(true);
  EXPECT_TRUE(builder.model->includesPersonal());
  builder.model->setIncludesPersonal(false);
  EXPECT_FALSE(builder.editor->content()->getValue("includePersonal"));
  EXPECT_EQ(builder.text(), layout(R"({"files": {"a.sh": "x", "b.sh": "y"}, "separator": ""})"));

  // A change that gives the text as it is notifies nobody.
  QSignalSpy changes(builder.editor.get(), &ObservableModel::changed);
  builder.model->setAfter("");
  EXPECT_EQ(changes.count(), 0);

  builder.type("{");
  builder.model->setAfter("echo");
  EXPECT_EQ(builder.text(), "{");
  EXPECT_TRUE(builder.model->fileNames().empty());
  EXPECT_EQ(builder.model->separator(), StatuslineBuilderModel::defaultSeparator);
}

TEST(StatuslineBuilderModel, APersonalPreviewRunsItsCommandsAndARepositorysNever) {
  Builder user(Statusline::Target::user);
  user.type(R"({"lines": [[{"show": "command", "run": "echo hi"}]]})");
  QCoro::waitFor(user.model->refreshPreview());
  EXPECT_FALSE(user.model->previewProblem());
  EXPECT_EQ(user.shown(), std::vector<std::string>{"hi"});

  Builder repository;
  const auto made = repository.folder.path() / "made-by-the-preview";
  repository.type(R"({"lines": [[{"show": "command", "run": "touch )" + made.string() + R"("}]]})");
  QCoro::waitFor(repository.model->refreshPreview());
  EXPECT_FALSE(repository.model->previewProblem());
  EXPECT_EQ(repository.shown(), std::vector<std::string>{"[command]"});
  EXPECT_FALSE(fs::exists(made));
}

TEST(StatuslineBuilderModel, AFailedPreviewKeepsThePreviousOne) {
  auto runner = std::make_shared<TimingOutRunner>();
  Builder builder(Statusline::Target::user, runner);
  builder.type(R"({"lines": [[{"show": "text", "text": "before"}]]})");
  QCoro::waitFor(builder.model->refreshPreview());
  ASSERT_EQ(builder.shown(), std::vector<std::string>{"before"});

  builder.type("{");
  QCoro::waitFor(builder.model->refreshPreview());
  EXPECT_EQ(builder.model->previewProblem(), "The text cannot be read, so there is no preview.");
  EXPECT_EQ(builder.shown(), std::vector<std::string>{"before"});

  builder.type(R"({"lines": [[{"show": "text", "text": "after"}]]})");
  runner->timingOut = true;
  QCoro::waitFor(builder.model->refreshPreview());
  EXPECT_EQ(builder.model->previewProblem(), "Something went wrong. Try again.");
  EXPECT_EQ(builder.shown(), std::vector<std::string>{"before"});

  runner->timingOut = false;
  QCoro::waitFor(builder.model->refreshPreview());
  EXPECT_FALSE(builder.model->previewProblem());
  EXPECT_EQ(builder.shown(), std::vector<std::string>{"after"});
}

#include <gtest/gtest.h>

#include "core/catalog/layer_objects.hpp"
#include "review/statusline_review.hpp"

using namespace qv;
using fixtures::object;

namespace {

using Target = Statusline::Target;
using Removal = StatuslineReview::Removal;
using FileChange = StatuslineReview::FileChange;

const char* const inUse = R"({"lines": [["model"]], "files": {"git.sh": "echo git\n", "cost.sh": "echo cost\n"}})";
const char* const written = R"({"lines": [["model"]]})";

struct StatuslineInputs {
  JSONObject merged;
  std::string settingsText = "{}\n";
  JSONObject previous;
  std::optional<std::string> configuration;
  std::optional<std::string> runner;
  std::map<std::string, std::string> texts;
  std::optional<std::vector<std::string>> found;
  std::vector<std::string> others;

  std::expected<std::optional<StatuslineReview>, SyncError> compute() const {
    const Statusline::Output output = Statusline::output(Target::repository, {}, merged);
    return StatuslineReview::compute(Target::repository, output, merged, settingsText, previous, configuration, runner,
                                     texts, found, others, {{SettingsScope::project, 4}});
  }
  StatuslineReview review() const {
    auto review = compute();
    EXPECT_TRUE(review.has_value() && review->has_value());
    return review.has_value() && review->has_value() ? **review : StatuslineReview{};
  }
};

// A statusline that was written as `written` and is switched off now.
StatuslineInputs switchedOff() {
  StatuslineInputs inputs;
  inputs.previous = object(written);
  inputs.configuration = JSONObject(object(written)).formatDefault() + "\n";
  inputs.runner = Statusline::script();
  inputs.found = std::vector<std::string>{"statusline.json", "statusline.sh"};
  return inputs;
}

}  // namespace

TEST(StatuslineReview, InUseWritesTheRunnerTheConfigurationAndItsScripts) {
  StatuslineInputs inputs;
  inputs.merged = object(inUse);
  inputs.texts = {{"git.sh", "echo git\n"}, {"cost.sh", "old\n"}};
  // Removals are never planned while the statusline is in use, whatever the folder holds.
  inputs.found = std::vector<std::string>{"statusline.sh", "git.sh", "cost.sh"};
  inputs.others = {"old"};
  StatuslineReview review = inputs.review();
  EXPECT_TRUE(review.needsRunner);
  EXPECT_EQ(review.runnerToWrite(), Statusline::script());
  EXPECT_EQ(review.configuration.managed, object(written));
  EXPECT_TRUE(review.configuration.findings.empty());
  EXPECT_EQ(review.configuration.layerVersions, (LayerVersions{{SettingsScope::project, 4}}));
  EXPECT_EQ(review.files, (std::vector<FileChange>{{"cost.sh", "old\n", "echo cost\n"}}));
  EXPECT_TRUE(review.removals.empty());
  EXPECT_TRUE(review.left.empty());
  EXPECT_TRUE(review.hasChanges());
  // One planned change (lines), the runner, one script.
  EXPECT_EQ(review.configuration.plan.size(), 1u);
  EXPECT_EQ(review.changeCount(), 3u);

  // A script not in the folder is written with no current text.
  inputs.texts.erase("cost.sh");
  EXPECT_EQ(inputs.review().files, (std::vector<FileChange>{{"cost.sh", std::nullopt, "echo cost\n"}}));
}

TEST(StatuslineReview, InUseAndInPlaceChangesNothing) {
  StatuslineInputs inputs;
  inputs.merged = object(inUse);
  inputs.previous = object(written);
  inputs.configuration = object(written).formatDefault() + "\n";
  inputs.runner = Statusline::script();
  inputs.texts = {{"git.sh", "echo git\n"}, {"cost.sh", "echo cost\n"}};
  const StatuslineReview review = inputs.review();
  EXPECT_EQ(review.runnerToWrite(), std::nullopt);
  EXPECT_FALSE(review.hasChanges());
  EXPECT_EQ(review.changeCount(), 0u);

  // A runner of another text is written again.
  inputs.runner = "echo mine\n";
  EXPECT_EQ(inputs.review().changeCount(), 1u);
}

TEST(StatuslineReview, SwitchedOffRemovesTheManagedFiles) {
  StatuslineInputs inputs = switchedOff();
  inputs.others = {"old"};
  inputs.found->push_back("zz.txt");
  inputs.texts = {{"zz.txt", "mine"}};
  const StatuslineReview review = inputs.review();
  EXPECT_EQ(review.removals, (std::vector<Removal>{{"statusline.json", *inputs.configuration},
                                                   {"statusline.sh", Statusline::script()}}));
  EXPECT_EQ(review.left, (std::vector<std::string>{"old", "zz.txt"}));
  EXPECT_FALSE(review.needsRunner);
  EXPECT_EQ(review.configuration.managed, JSONObject{});
  ASSERT_EQ(review.configuration.plan.size(), 1u);
  EXPECT_EQ(review.configuration.plan[0].kind, PlannedChange::Kind::remove);
  // The removals alone are counted.
  EXPECT_EQ(review.changeCount(), 2u);
  EXPECT_TRUE(review.hasChanges());

  // Without a listing nothing is removed, but the configuration still plans taking back what
  // was written.
  inputs.found = std::nullopt;
  const StatuslineReview unlisted = inputs.review();
  EXPECT_TRUE(unlisted.removals.empty());
  EXPECT_TRUE(unlisted.left.empty());
  EXPECT_EQ(unlisted.changeCount(), 1u);
}

TEST(StatuslineReview, SwitchedOffKeepsAFolderItCannotTakeBack) {
  // The settings still run the runner, or statusline.json was changed by hand: nothing goes.
  StatuslineInputs running = switchedOff();
  running.settingsText = R"({"statusLine": {"type": "command", "command": ")" +
                         std::string(R"(sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\")") + "\"}}";
  StatuslineInputs edited = switchedOff();
  edited.configuration = R"({"lines": [["cost"]]})";
  for (const StatuslineInputs& inputs : {running, edited}) {
    const StatuslineReview review = inputs.review();
    EXPECT_TRUE(review.removals.empty());
    EXPECT_TRUE(review.left.empty());
  }
}

TEST(StatuslineReview, NothingToReviewOrUnreadable) {
  struct Case {
    const char* name;
    StatuslineInputs inputs;
    std::optional<JSONFileError::Case> error;  // none: no review at all
  };
  StatuslineInputs unused;
  StatuslineInputs noPrevious;
  noPrevious.configuration = "{}";
  noPrevious.found = std::vector<std::string>{};
  StatuslineInputs listInUse;
  listInUse.merged = object(inUse);
  listInUse.configuration = "[]";
  StatuslineInputs listWritten = switchedOff();
  listWritten.configuration = "[1]";
  listWritten.found = std::nullopt;
  StatuslineInputs broken;
  broken.merged = object(inUse);
  broken.configuration = "{";
  const Case cases[] = {
      {"not in use, no listing, no statusline.json", unused, std::nullopt},
      {"not in use, never written", noPrevious, std::nullopt},
      {"in use, a list", listInUse, JSONFileError::Case::notAnObject},
      {"written before, a list", listWritten, JSONFileError::Case::notAnObject},
      {"in use, broken", broken, JSONFileError::Case::invalidJSON},
  };
  for (const Case& c : cases) {
    const auto review = c.inputs.compute();
    if (!c.error) {
      ASSERT_TRUE(review.has_value()) << c.name;
      EXPECT_FALSE(review->has_value()) << c.name;
    } else {
      ASSERT_FALSE(review.has_value()) << c.name;
      EXPECT_EQ(review.error().kind, SyncError::Case::unreadableFile) << c.name;
      EXPECT_EQ(review.error().file.kind, *c.error) << c.name;
    }
  }
}

TEST(StatuslineReview, ChangeCount) {
  const PlannedChange change{{"lines"}, PlannedChange::Kind::add};
  const FileChange file{"a.sh", std::nullopt, "x"};
  struct Case {
    std::size_t removals, changes, files;
    bool needsRunner;
    std::optional<std::string> runner;
    std::size_t count;
  };
  const Case cases[] = {
      {2, 3, 0, false, std::nullopt, 2},           // removals replace every other count
      {0, 3, 0, true, Statusline::script(), 3},    // the runner in place counts nothing
      {0, 3, 0, true, std::nullopt, 4},            // a missing runner counts 1
      {0, 0, 2, false, std::nullopt, 2},           // a runner not needed is never written
      {0, 1, 1, true, std::string("other"), 3},
  };
  for (const Case& c : cases) {
    StatuslineReview review;
    review.removals.assign(c.removals, Removal{"x", ""});
    review.configuration.plan.assign(c.changes, change);
    review.files.assign(c.files, file);
    review.needsRunner = c.needsRunner;
    review.runner = c.runner;
    EXPECT_EQ(review.changeCount(), c.count);
    EXPECT_EQ(review.hasChanges(), c.count > 0);
  }
}

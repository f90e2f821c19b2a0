#include "review/statusline_files_review.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "core/catalog/layer_objects.hpp"
#include "kit/tokens.hpp"
#include "review/drift_options.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using fixtures::object;

namespace {

using Target = Statusline::Target;
const char* const inUse = R"({"lines": [["model"]], "files": {"git.sh": "echo git\n"}})";
const char* const writtenLines = R"({"lines": [["model"]]})";

// The inputs of a statusline folder's review, as the review code takes them.
struct Folder {
  JSONObject merged;
  JSONObject previous;
  std::optional<std::string> configuration;
  std::optional<std::string> runner;
  std::map<std::string, std::string> texts;
  std::optional<std::vector<std::string>> found;
  std::vector<std::string> others;

  StatuslineReview review() const {
    const Statusline::Output output = Statusline::output(Target::repository, {}, merged);
    auto review = StatuslineReview::compute(Target::repository, output, merged, "{}\n", previous, configuration, runner,
                                            texts, found, others, {});
    EXPECT_TRUE(review.has_value() && review->has_value());
    return review.has_value() && review->has_value() ? **review : StatuslineReview{};
  }
  std::optional<TextDiff> diff() const {
    const StatuslineReview reviewed = review();
    return TextDiff(reviewed.configuration.current, reviewed.configuration.result);
  }
};

// Written before and in place.
Folder inPlace() {
  Folder folder;
  folder.merged = object(inUse);
  folder.previous = object(writtenLines);
  folder.configuration = object(writtenLines).formatDefault() + "\n";
  folder.runner = Statusline::script();
  folder.texts = {{"git.sh", "echo git\n"}};
  return folder;
}

struct StatuslineShown {
  std::vector<std::pair<DriftChange, RepositoryDriftChoice>> resolved;
  qv::testing::Page page{Tokens::Colors::pageBackground.current(), 704};
  StatuslineFilesReview<RepositoryDriftChoice>* view = page.add(new StatuslineFilesReview<RepositoryDriftChoice>(
      [this](const DriftChange& change, RepositoryDriftChoice choice) { resolved.emplace_back(change, choice); }));
  void set(const Folder& folder, std::optional<TextDiff> diff, bool isWorking = false) {
    view->set(".claude/quorvalent/ in octo/widgets", folder.review(), std::move(diff), {}, repositoryDriftOptions(),
              isWorking);
  }
  void show() {
    page.show();
    page.resize(page.width(), page.heightForWidth(page.width()));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }
};

}  // namespace

TEST(StatuslineFilesReview, SwitchedOffShowsTheRemovalsAndWhatStaysAndNoDiff) {
  Folder off;
  off.previous = object(writtenLines);
  off.configuration = object(writtenLines).formatDefault() + "\n";
  off.runner = Statusline::script();
  off.found = std::vector<std::string>{"statusline.json", "statusline.sh"};
  off.others = {"scripts"};
  const StatuslineReview review = off.review();
  ASSERT_EQ(review.removals.size(), 2u);
  ASSERT_EQ(review.left, std::vector<std::string>{"scripts"});
  const auto diff = off.diff();
  ASSERT_TRUE(diff && diff->removedCount() > 0);

  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    StatuslineShown shown;
    shown.set(off, diff);
    shown.show();
    savePicture(shown.page, dark ? "statusline-files-off-dark" : "statusline-files-off-light");
    ASSERT_NE(shown.view->noLinesBadge(), nullptr);
    EXPECT_EQ(shown.view->noLinesBadge()->text(), QStringLiteral("No lines"));
    EXPECT_EQ(shown.view->placeView()->text(), QStringLiteral(".claude/quorvalent/ in octo/widgets"));
    EXPECT_EQ(shown.view->driftSection(), nullptr);
    ASSERT_NE(shown.view->changesSection(), nullptr);
    EXPECT_EQ(shown.view->changesSection()->titleView()->text(),
              QStringLiteral("What writing will do to the statusline"));
    std::vector<QString> removals;
    for (const WrappingText* line : shown.view->removalLines()) removals.push_back(line->text());
    EXPECT_EQ(removals, (std::vector<QString>{"Remove statusline.json", "Remove statusline.sh"}));
    EXPECT_NE(shown.view->leftCard(), nullptr);
    EXPECT_EQ(shown.view->diffSection(), nullptr);
    EXPECT_EQ(shown.view->planList(), nullptr);
  }
}

TEST(StatuslineFilesReview, DriftComesFirstThenTheRunnerAndPlanThenTheDiff) {
  ScopedLook light(false);
  Folder changed = inPlace();
  changed.configuration = R"({"lines": [["cost"]]})";  // changed by hand
  changed.runner = "echo mine\n";
  const StatuslineReview review = changed.review();
  ASSERT_FALSE(review.configuration.drift.empty());
  ASSERT_FALSE(review.configuration.plan.empty());
  StatuslineShown shown;
  shown.set(changed, changed.diff());
  shown.show();
  savePicture(shown.page, "statusline-files-drift-light");
  EXPECT_EQ(shown.view->noLinesBadge(), nullptr);
  ASSERT_NE(shown.view->driftSection(), nullptr);
  ASSERT_NE(shown.view->changesSection(), nullptr);
  ASSERT_NE(shown.view->diffSection(), nullptr);
  EXPECT_LT(shown.view->placeView()->mapTo(shown.view, QPoint()).y(), shown.view->driftSection()->y());
  EXPECT_LT(shown.view->driftSection()->y(), shown.view->changesSection()->y());
  EXPECT_LT(shown.view->changesSection()->y(), shown.view->diffSection()->y());
  ASSERT_NE(shown.view->runnerView(), nullptr);
  EXPECT_EQ(shown.view->runnerView()->text(),
            QStringLiteral("Replace statusline.sh by the runner of this version of Quorvalent."));
  ASSERT_NE(shown.view->planList(), nullptr);
  EXPECT_EQ(shown.view->planList()->plan(), review.configuration.plan);

  // The drift list hands the choice to the page; working disables it.
  const auto& rows = shown.view->driftView()->rowViews();
  ASSERT_FALSE(rows.empty());
  QTest::mouseClick(rows[0]->buttons()[1], Qt::LeftButton);
  ASSERT_EQ(shown.resolved.size(), 1u);
  EXPECT_EQ(shown.resolved[0].second, RepositoryDriftChoice::discard);
  shown.set(changed, changed.diff(), true);
  EXPECT_FALSE(shown.view->driftView()->rowViews()[0]->buttons()[0]->isEnabled());
}

TEST(StatuslineFilesReview, RunnerCardsScriptsOnlyAndNothingToDo) {
  ScopedLook light(false);
  struct Case {
    const char* name;
    Folder folder;
    const char* runner;  // null: no runner card
    bool changes;
  };
  Folder missing = inPlace();
  missing.runner = std::nullopt;
  Folder scripts = inPlace();
  scripts.texts = {{"git.sh", "old\n"}};
  const Case cases[] = {
      {"runner-missing", missing, "Add the runner, statusline.sh.", true},
      {"scripts-only", scripts, nullptr, true},
      {"in-place", inPlace(), nullptr, false},
  };
  for (const Case& c : cases) {
    StatuslineShown shown;
    // A diff without added or removed lines shows no diff section.
    shown.set(c.folder, TextDiff("a\n", "a\n"));
    shown.show();
    savePicture(shown.page, std::string("statusline-files-") + c.name + "-light");
    EXPECT_EQ(shown.view->changesSection() != nullptr, c.changes) << c.name;
    EXPECT_EQ(shown.view->runnerView() ? shown.view->runnerView()->text() : QString(),
              c.runner ? QString::fromUtf8(c.runner) : QString())
        << c.name;
    EXPECT_EQ(shown.view->planList(), nullptr) << c.name;
    EXPECT_EQ(shown.view->diffSection(), nullptr) << c.name;
    EXPECT_EQ(shown.view->driftSection(), nullptr) << c.name;
    EXPECT_EQ(shown.view->noLinesBadge(), nullptr) << c.name;
  }
  // Only script files change: the title and note with nothing under them.
  StatuslineShown only;
  only.set(scripts, std::nullopt);
  EXPECT_EQ(
      only.view->changesSection()->noteView()->text(),
      QStringLiteral("statusLine in the settings file starts the runner, which shows what statusline.json says."));
  EXPECT_EQ(only.view->changesSection()->layout()->count(), 1);
}

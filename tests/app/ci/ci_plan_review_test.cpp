/*
 * Tests the widget that turns a CISync::Review's plan into rows, putting the rows that ask a
 * question first. It shows an in-line note or a lock line only in narrow cases. Reviews come from
 * reviewOf, built from entries made by entry, and Recorded captures the replace callback. That
 * lets a test check that a box click only reports the choice, while the rows change only when
 * setInputs brings the choice back. The working flag in the inputs disables the boxes and keeps
 * the same row objects.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ci/ci_plan_review.hpp"
#include "ci_fixture.hpp"
#include "review/diff_view.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Builds an entry under .github/workflows whose contents follow its action: every action but add
// has the before text, and every action but remove and leave has the after text. So an add has no
// before, and a removed or left file has no after.
CIPlanEntry entry(const std::string& name, CIPlanAction action) {
  const bool before = action != CIPlanAction::add;
  const bool after = action != CIPlanAction::remove && action != CIPlanAction::leave;
  // The two texts share "one" and differ in the second line, so a removed entry's diff is the two
  // removed lines "one" and "two", as the first test checks.
  return {".github/workflows/" + name, action, before ? std::optional<std::string>("one\ntwo\n") : std::nullopt,
          after ? std::optional<std::string>("one\nthree\n") : std::nullopt};
}

// A review of a repository with `.github/ci.json` "{}", rendered at 1.0; the repository's lock is
// the one the write would leave unless `lock` is given.
CISync::Review reviewOf(std::vector<CIPlanEntry> plan, std::optional<std::optional<std::string>> lock = std::nullopt) {
  CISync::Review review;
  review.snapshot.config = "{}";
  review.config = "{}";
  review.rendered = CIRendered{"1.0", {}};
  review.plan = std::move(plan);
  // The outer optional tells "not given" from "given as no lock file". reviewOf(plan) copies the
  // text lockAfterWrite({}) produces, so the lock already matches. Passing an empty inner optional
  // means the repository has no lock file.
  review.snapshot.lock = lock ? *lock : std::optional<std::string>(review.lockAfterWrite({})->text());
  return review;
}

// Row paths in the order the widget shows them, which need not be plan order.
std::vector<std::string> paths(const CIPlanReview& review) {
  std::vector<std::string> out;
  for (const CIPlanRow* row : review.rows()) out.push_back(row->entry().path);
  return out;
}

struct Recorded {
  std::vector<std::pair<std::string, bool>> calls;
  // The callback captures this, so the Recorded must outlive every review holding it; each call
  // appends the path and the box's new state.
  CIReplace replace() {
    return [this](const std::string& path, bool on) { calls.emplace_back(path, on); };
  }
};

}  // namespace

TEST(CIPlanReview, RowsThatAskComeFirstAndEachActionReadsItsOwnWay) {
  Recorded recorded;
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* review = page.add(new CIPlanReview(
      reviewOf({entry("a.yml", CIPlanAction::add), entry("b.yml", CIPlanAction::own), entry("c.yml", CIPlanAction::none),
                entry("d.yml", CIPlanAction::update), entry("e.yml", CIPlanAction::changed),
                entry("f.yml", CIPlanAction::remove), entry("g.yml", CIPlanAction::leave)}),
      {}, false, recorded.replace()));
  showView(page, {560, 900});
  // Entry c (none) gets no row; own and changed ask and come first, then add, update, remove and
  // leave in plan order.
  EXPECT_EQ(paths(*review), (std::vector<std::string>{".github/workflows/b.yml", ".github/workflows/e.yml",
                                                       ".github/workflows/a.yml", ".github/workflows/d.yml",
                                                       ".github/workflows/f.yml", ".github/workflows/g.yml"}));
  // RowDivider has no meta object of its own: told apart by its type.
  const auto dividers = std::ranges::count_if(review->findChildren<QWidget*>(),
                                              [](QWidget* child) { return dynamic_cast<RowDivider*>(child) != nullptr; });
  // One divider sits between each pair of neighbouring rows, so six rows give five.
  EXPECT_EQ(static_cast<std::size_t>(dividers), review->rows().size() - 1);
  // With rows shown there is no in-line note, and since the lock equals what the write leaves
  // there is no lock line.
  EXPECT_EQ(review->inLineView(), nullptr);
  EXPECT_EQ(review->lockLineView(), nullptr);

  struct Expected {
    std::string symbol;
    QString description;
    bool asks;
  };
  const Expected expected[] = {
      {"exclamationmark.triangle.fill", "Not written by Quorvalent. Stays as it is unless you replace it.", true},
      {"exclamationmark.triangle.fill", "Changed after Quorvalent wrote it. Stays as it is unless you replace it.", true},
      {"plus.circle.fill", "Added.", false},
      {"pencil.circle.fill", "Updated: it holds what Quorvalent wrote last time.", false},
      {"minus.circle.fill", "No longer part of the CI: removed.", false},
      {"circle", "No longer part of the CI, and changed by hand: left as it is, no longer written by Quorvalent.", false},
  };
  // expected follows the row order checked above; a row asks exactly when it has a replace box.
  for (std::size_t index = 0; index < review->rows().size(); ++index) {
    const CIPlanRow& row = *review->rows()[index];
    EXPECT_EQ(row.symbol(), expected[index].symbol) << index;
    EXPECT_EQ(row.descriptionView()->text(), expected[index].description) << index;
    EXPECT_EQ(row.replaceBox() != nullptr, expected[index].asks) << index;
  }
  // A file left as it is has nothing to compare; a removed one shows every line removed.
  EXPECT_EQ(review->rows()[5]->diffDisclosure(), nullptr);
  CIPlanRow& removed = *review->rows()[4];
  QTest::mouseClick(removed.diffDisclosure()->button(), Qt::LeftButton);
  auto* diff = dynamic_cast<DiffView*>(removed.diffDisclosure()->content());
  ASSERT_NE(diff, nullptr);
  const auto& lines = diff->diff().lines;
  ASSERT_EQ(lines.size(), 2U);
  for (const auto& line : lines) EXPECT_EQ(line.kind, TextDiff::Line::Kind::removed);
  look(page, "ci_plan_review_rows");

  // The choice goes out through `replace`; the row follows once the inputs give it back.
  QTest::mouseClick(review->rows()[1]->replaceBox(), Qt::LeftButton);
  // The click reports e.yml as true, yet the box stays unchecked: it shows only what the inputs
  // hold.
  EXPECT_EQ(recorded.calls, (std::vector<std::pair<std::string, bool>>{{".github/workflows/e.yml", true}}));
  EXPECT_FALSE(review->rows()[1]->replaceBox()->isChecked());
  CIPlanReview::Inputs chosen = review->inputs();
  // Adding the path to replacing is the step that hands the reported choice back to the widget.
  chosen.replacing.insert(".github/workflows/e.yml");
  review->setInputs(chosen);
  EXPECT_TRUE(review->rows()[1]->replaceBox()->isChecked());
  // With the choice in the inputs, the description changes from staying as it is to being
  // replaced.
  EXPECT_EQ(review->rows()[1]->descriptionView()->text(), "Changed after Quorvalent wrote it. Replaced with Quorvalent's.");
  // The removed file's diff stayed open through the redraw.
  EXPECT_TRUE(review->rows()[4]->diffDisclosure()->isOpen());

  // While working the boxes cannot be switched, and the rows are not made again.
  const CIPlanRow* first = review->rows()[0];
  chosen.isWorking = true;
  review->setInputs(chosen);
  // The pointer comparison requires a working flag to update rows in place rather than build new
  // ones.
  EXPECT_EQ(review->rows()[0], first);
  EXPECT_FALSE(review->rows()[0]->replaceBox()->isEnabled());
  QTest::mouseClick(review->rows()[0]->replaceBox(), Qt::LeftButton);
  // Still one call: the disabled box ignored the click.
  EXPECT_EQ(recorded.calls.size(), 1U);
}

TEST(CIPlanReview, AnUnchangedPlanSaysSoOnlyForTheRepositorysOwnConfiguration) {
  Recorded recorded;
  // A plan of only unchanged entries gives no rows, so the note stands in their place.
  const CISync::Review inLine = reviewOf({entry("a.yml", CIPlanAction::none)});
  CIPlanReview review(inLine, {}, false, recorded.replace());
  ASSERT_NE(review.inLineView(), nullptr);
  EXPECT_EQ(review.inLineView()->text(), "Every file holds what packages/ci renders.");
  EXPECT_TRUE(review.rows().empty());
  EXPECT_EQ(review.lockLineView(), nullptr);

  CISync::Review edited = inLine;
  // "{ }" differs from "{}" only as text, and the note goes away, so the note needs the edited
  // config to equal the snapshot's text.
  edited.config = "{ }";
  review.setInputs({edited, {}, false});
  EXPECT_EQ(review.inLineView(), nullptr);
  EXPECT_TRUE(review.rows().empty());

  CISync::Review withoutConfig = inLine;
  // Without a config in the snapshot the note is not shown either.
  withoutConfig.snapshot.config = std::nullopt;
  review.setInputs({withoutConfig, {}, false});
  EXPECT_EQ(review.inLineView(), nullptr);
}

TEST(CIPlanReview, TheLockLineShowsOnlyWhenTheWriteChangesTheLockFile) {
  Recorded recorded;
  const std::vector<CIPlanEntry> plan = {entry("a.yml", CIPlanAction::add)};
  // The same lock text as the write would leave: no line.
  CIPlanReview review(reviewOf(plan), {}, false, recorded.replace());
  // The lock equals what the write would leave, so there is nothing to record.
  EXPECT_EQ(review.lockLineView(), nullptr);

  // No lock file in the repository: the line, with the path as code.
  review.setInputs({reviewOf(plan, std::optional<std::string>()), {}, false});
  ASSERT_NE(review.lockLineView(), nullptr);
  EXPECT_EQ(review.lockLineView()->text(), "Records packages/ci 1.0 in .github/qvt/ci.lock.json.");

  // A lock differing in one byte shows it too; nothing rendered never does.
  CISync::Review differs = reviewOf(plan);
  // One appended space is enough of a difference to bring the line back.
  differs.snapshot.lock->push_back(' ');
  review.setInputs({differs, {}, false});
  EXPECT_NE(review.lockLineView(), nullptr);
  CISync::Review unrendered = reviewOf(plan, std::optional<std::string>());
  // With nothing rendered there is no version to record, so no line even though the lock file is
  // missing.
  unrendered.rendered = std::nullopt;
  review.setInputs({unrendered, {}, false});
  EXPECT_EQ(review.lockLineView(), nullptr);
}

TEST(CIPlanReview, TheWorkflowsPermissionBannerIsADangerBannerWithTheRefusal) {
  // The banner takes no arguments; its tone and its wording are fixed.
  WorkflowsPermissionBanner banner;
  EXPECT_EQ(banner.tone(), Tone::danger);
  EXPECT_EQ(banner.text(),
            "GitHub refused the workflow files: the GitHub App Quorvalent may not change `.github/workflows` here. The "
            "owner of the app grants it the repository permission `workflows: write`, and an owner of this "
            "installation accepts the new permission on GitHub (Settings, GitHub Apps, Quorvalent). Then write again.");
}

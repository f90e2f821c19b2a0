/*
 * Checks DriftList and driftSentence, which show how the current settings text differs from the
 * recorded settings. SettingsFile::drift gives the changes. set takes them with the decisions so
 * far, the options offered and a working flag, and builds one row per change with a button per
 * option. A decided change whose choice is offered shows a badge and "Choose again:" with the
 * other options. A press only reports the change and choice to the callback. Rows change when set
 * is called again, which reuses the same row objects, and working disables only the buttons.
 */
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

// Drift between the recorded object `written` and the current settings text. A failure fails the
// check and returns no changes, so the test goes on to fail on the count.
std::vector<DriftChange> drift(const char* written, const char* text) {
  auto found = SettingsFile::drift(std::string_view(text), object(written));
  EXPECT_TRUE(found.has_value());
  return found.value_or(std::vector<DriftChange>{});
}

std::vector<QString> titles(const DriftRow& row) {
  std::vector<QString> out;
  for (const ActionButton* button : row.buttons()) out.push_back(button->text());
  return out;
}

// The repository review's list, recording every press; the page passes decisions itself.
struct RepositoryList {
  using Decisions = DriftDecisions<RepositoryDriftChoice>;
  // Every press, in order, as the change and the choice reported.
  std::vector<std::pair<DriftChange, RepositoryDriftChoice>> resolved;
  qv::testing::Page page{Tokens::Colors::pageBackground.current(), 704};
  // The callback captures `this`, so the list must stay where it was built.
  DriftList<RepositoryDriftChoice>* list = page.add(new DriftList<RepositoryDriftChoice>(
      [this](const DriftChange& change, RepositoryDriftChoice choice) { resolved.emplace_back(change, choice); }));

  void show() {
    page.show();
    page.resize(page.width(), page.heightForWidth(page.width()));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }
  // Rows follow the order of the changes passed, so a change's index is its row's index.
  DriftRow& row(std::size_t i) const { return *list->rowViews().at(i); }
};

// Against `changed`, model goes from sonnet to opus (changed), env is gone (removed) and true
// leaves permissions.allow (item removed). That makes three changes, only one of kind changed.
const char* const written = R"({"model": "sonnet", "env": {"A": "1"}, "permissions": {"allow": [true, "Read"]}})";
const char* const changed = R"({"model": "opus", "permissions": {"allow": ["Read"]}})";

}  // namespace

TEST(DriftList, AChangeWithoutADecisionOffersEveryChoiceAndAChosenOneShowsItsBadgeAndTheOthers) {
  const auto changes = drift(written, changed);
  ASSERT_EQ(changes.size(), 3u);
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    RepositoryList shown;
    RepositoryList::Decisions decisions;
    const auto model = std::find_if(changes.begin(), changes.end(), [](const DriftChange& change) {
      return change.kind == DriftChange::Kind::changed;
    });
    ASSERT_NE(model, changes.end());
    // Only model is decided, as discard; the other two rows stay undecided.
    decisions.decide(RepositoryDriftChoice::discard, *model);
    shown.list->set(changes, decisions, repositoryDriftOptions(), false);
    shown.show();
    savePicture(shown.page, dark ? "drift-list-dark" : "drift-list-light");
    ASSERT_EQ(shown.list->rowViews().size(), 3u);
    // A divider between each pair of rows: three rows give two.
    EXPECT_EQ(shown.list->dividers().size(), 2u);

    const std::size_t decided = static_cast<std::size_t>(model - changes.begin());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (i == decided) continue;
      EXPECT_EQ(shown.row(i).badge(), nullptr);
      EXPECT_EQ(shown.row(i).againLabel(), nullptr);
      EXPECT_EQ(titles(shown.row(i)),
                (std::vector<QString>{"Keep as a setting of the repository", "Write the managed value back"}));
    }
    DriftRow& row = shown.row(decided);
    // The sentence comes from driftSentence, whose backticks around the key do not show in the
    // row.
    EXPECT_EQ(row.sentenceView()->text(), QStringLiteral("model was changed from \"sonnet\" to \"opus\"."));
    ASSERT_NE(row.badge(), nullptr);
    EXPECT_EQ(row.badge()->text(), QStringLiteral("Is written back with the next write"));
    EXPECT_EQ(row.badge()->tone(), Tone::success);
    ASSERT_NE(row.againLabel(), nullptr);
    EXPECT_EQ(row.againLabel()->text(), QStringLiteral("Choose again:"));
    EXPECT_TRUE(row.againLabel()->isVisible());
    // The decided discard shows as the badge, so only the other repository option, adopt, is left
    // as a button.
    ASSERT_EQ(titles(row), (std::vector<QString>{"Keep as a setting of the repository"}));
    EXPECT_EQ(row.buttons()[0]->toolTip(),
              QStringLiteral("The value goes into the settings or the statusline of this repository"));
    // Badge, label and button in one line.
    EXPECT_LT(row.badge()->geometry().right(), row.againLabel()->geometry().left());
    EXPECT_LT(row.againLabel()->geometry().right(), row.buttons()[0]->geometry().left());

    // Pressing it reports adopt for the model change; the row itself waits for the next set.
    QTest::mouseClick(row.buttons()[0], Qt::LeftButton);
    ASSERT_EQ(shown.resolved.size(), 1u);
    EXPECT_EQ(shown.resolved[0].first, *model);
    EXPECT_EQ(shown.resolved[0].second, RepositoryDriftChoice::adopt);
  }
}

TEST(DriftList, APressChangesNoRowUntilNewDecisionsArePassedAndWorkingDisablesOnlyTheButtons) {
  ScopedLook light(false);
  const auto changes = drift(R"({"model": "sonnet"})", R"({"model": "opus"})");
  RepositoryList shown;
  shown.list->set(changes, {}, repositoryDriftOptions(), false);
  shown.show();
  DriftRow* before = &shown.row(0);
  // The second button of an undecided row is discard.
  QTest::mouseClick(before->buttons()[1], Qt::LeftButton);
  ASSERT_EQ(shown.resolved.size(), 1u);
  EXPECT_EQ(shown.resolved[0].second, RepositoryDriftChoice::discard);
  // The press did not rebuild the row: same object, still no badge.
  EXPECT_EQ(&shown.row(0), before);
  EXPECT_EQ(shown.row(0).badge(), nullptr);

  RepositoryList::Decisions decisions;
  decisions.decide(RepositoryDriftChoice::adopt, changes[0]);
  // Passing adopt while working shows the adopt badge and leaves discard as the only button. That
  // button is disabled, while the badge and label stay visible.
  shown.list->set(changes, decisions, repositoryDriftOptions(), true);
  DriftRow& row = shown.row(0);
  ASSERT_NE(row.badge(), nullptr);
  EXPECT_EQ(row.badge()->text(), QStringLiteral("Kept as a setting of the repository"));
  EXPECT_EQ(titles(row), (std::vector<QString>{"Write the managed value back"}));
  QApplication::processEvents();
  savePicture(shown.page, "drift-list-working-light");
  EXPECT_TRUE(row.badge()->isVisible());
  EXPECT_TRUE(row.againLabel()->isVisible());
  EXPECT_FALSE(row.buttons()[0]->isEnabled());
  // The disabled button reports nothing.
  QTest::mouseClick(row.buttons()[0], Qt::LeftButton);
  EXPECT_EQ(shown.resolved.size(), 1u);

  // No longer working: the same row, pressable again.
  shown.list->set(changes, decisions, repositoryDriftOptions(), false);
  // Set again with the same changes, the row object is reused and enabled.
  EXPECT_EQ(&shown.row(0), &row);
  EXPECT_TRUE(row.buttons()[0]->isEnabled());
}

TEST(DriftList, APageThatDecidesInsideThePressRedrawsTheRowSafely) {
  const auto changes = drift(R"({"model": "sonnet"})", R"({"model": "opus"})");
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
  DriftDecisions<RepositoryDriftChoice> decisions;
  DriftList<RepositoryDriftChoice>* list = nullptr;
  // The callback decides and calls set from inside the press. `list` is captured by reference and
  // assigned before any press can run it.
  list = page.add(new DriftList<RepositoryDriftChoice>([&](const DriftChange& change, RepositoryDriftChoice choice) {
    decisions.decide(choice, change);
    list->set(changes, decisions, repositoryDriftOptions(), false);
  }));
  list->set(changes, decisions, repositoryDriftOptions(), false);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTest::mouseClick(list->rowViews()[0]->buttons()[0], Qt::LeftButton);
  // Lets any work queued by the press run before the row is read.
  QApplication::processEvents();
  ASSERT_NE(list->rowViews()[0]->badge(), nullptr);
  EXPECT_EQ(list->rowViews()[0]->badge()->text(), QStringLiteral("Kept as a setting of the repository"));
  // After adopt the row's only button is discard, so this second press switches the badge to the
  // write-back text.
  QTest::mouseClick(list->rowViews()[0]->buttons()[0], Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(list->rowViews()[0]->badge()->text(), QStringLiteral("Is written back with the next write"));
}

TEST(DriftList, TheOwnSettingsChoicesAndADecisionNoOptionCarries) {
  ScopedLook light(false);
  const auto changes = drift(R"({"model": "sonnet"})", R"({"model": "opus"})");
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
  std::vector<DriftChoice> resolved;
  auto* list =
      page.add(new DriftList<DriftChoice>([&](const DriftChange&, DriftChoice choice) { resolved.push_back(choice); }));
  DriftDecisions<DriftChoice> decisions;
  decisions.decide(DriftChoice::saveToAccount, changes[0]);
  // Offered without the choice decided: no badge, every option a button.
  auto offered = ownSettingsDriftOptions();
  // Drops the second option, which the titles below show is "Save to my account". With the decided
  // choice no longer offered, the row shows no badge and two buttons.
  offered.erase(offered.begin() + 1);
  list->set(changes, decisions, offered, false);
  EXPECT_EQ(list->rowViews()[0]->badge(), nullptr);
  EXPECT_EQ(titles(*list->rowViews()[0]).size(), 2u);

  // With no decisions, every one of the three options is a button.
  list->set(changes, {}, ownSettingsDriftOptions(), false);
  page.show();
  page.resize(page.width(), page.heightForWidth(page.width()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "drift-list-own-settings-light");
  const DriftRow& row = *list->rowViews()[0];
  EXPECT_EQ(titles(row),
            (std::vector<QString>{"Keep on this computer", "Save to my account", "Write the managed value back"}));
  std::vector<QString> helps;
  for (const ActionButton* button : row.buttons()) helps.push_back(button->toolTip());
  EXPECT_EQ(helps, (std::vector<QString>{"The value stays in the file of this computer only",
                                         "The value goes to your account and reaches your other devices",
                                         "The value of your account replaces it when you write the file"}));
  for (const ActionButton* button : row.buttons()) {
    // Each button ends at least 12 px from the page's right edge and is at least as wide as its
    // hint.
    EXPECT_LE(button->mapTo(&page, QPoint(button->width(), 0)).x(), 704 - 12);
    EXPECT_GE(button->width(), button->sizeHint().width());  // titles not cut
  }
  QTest::mouseClick(row.buttons()[1], Qt::LeftButton);
  EXPECT_EQ(resolved, (std::vector<DriftChoice>{DriftChoice::saveToAccount}));
}

TEST(DriftSentence, TheFirstCharacterGoesUpperCaseAKeyPathStaysAndValuesShowAsTyped) {
  struct Case {
    DriftChange change;
    const char* sentence;
  };
  // The first character is raised to upper case, so true and null open the sentence as True and
  // Null. Key paths join with dots inside backticks, and strings keep their quotes and any markup
  // as typed.
  const Case cases[] = {
      {{{"permissions", "allow"}, DriftChange::Kind::itemRemoved, JSONValue(true), std::nullopt},
       "True was removed from `permissions.allow`."},
      {{{"model"}, DriftChange::Kind::removed, JSONValue("x"), std::nullopt}, "`model` was removed."},
      {{{"model"}, DriftChange::Kind::changed, JSONValue("a"), JSONValue("<b>v</b>")},
       "`model` was changed from \"a\" to \"<b>v</b>\"."},
      {{{"k"}, DriftChange::Kind::itemRemoved, JSONValue(nullptr), std::nullopt}, "Null was removed from `k`."},
  };
  for (const auto& c : cases) EXPECT_EQ(driftSentence(c.change), c.sentence);

  WrappingText shown;
  // Code-formatted text drops the backticks and shows "<b>v</b>" as literal characters.
  shown.setCodeFormattedText(driftSentence(cases[2].change));
  EXPECT_EQ(shown.text(), QStringLiteral("model was changed from \"a\" to \"<b>v</b>\"."));
}

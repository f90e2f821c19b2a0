/*
 * Tests ComparisonGroupCard, which shows one group of a repository comparison: the repositories'
 * names, a count line, and sections of settings with a badge or an add control per row. The static
 * sections() splits the group's entries into sections; the card is built from a group, the number
 * of compared places, wording, a take callback and a flag. Clicking a control hands the taken
 * entries to the callback, and setWorking disables every control while it is on.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "../../support/view_pictures.hpp"
#include "project/comparison_group_card.hpp"

using namespace qv;
using namespace qv::testing;
using Entry = RepositoryComparison::Entry;

namespace {

// Dereferences the parse result, so the JSON given must parse. value sets the third field false
// and item sets it true; inLayers fills the fourth.
Entry value(KeyPath path, std::string json, bool inLayers = false) {
  return {std::move(path), *JSONValue::parse(json), false, inLayers};
}
Entry item(KeyPath path, std::string json, bool inLayers = false) {
  return {std::move(path), *JSONValue::parse(json), true, inLayers};
}

RepositoryComparison::Group group(std::vector<std::string> names, std::vector<Entry> entries) {
  return {std::move(names), std::move(entries)};
}

// The key label of each section, in order.
std::vector<std::string> keysOf(const ComparisonGroupCard& card) {
  std::vector<std::string> keys;
  for (const SettingSection* section : card.sectionViews()) keys.push_back(section->keyView()->text().toStdString());
  return keys;
}

}  // namespace

TEST(ComparisonGroupCard, ItemsOfOneListFormOneSectionAndOtherValuesStandAlone) {
  const std::vector<Entry> entries = {item({"permissions", "allow"}, R"j("Read")j"),
                                      value({"model"}, R"j("opus")j"),
                                      item({"permissions", "deny"}, R"j("Bash(rm)")j"),
                                      item({"permissions", "allow"}, R"j("Bash(ls)")j"),
                                      // A whole list under a `replace` rule is one value, not an item.
                                      value({"permissions", "allow"}, R"j(["x"])j"),
                                      value({"model"}, R"j("haiku")j")};
  // Items on one path join the section of the first such item; each value stands alone even on a
  // repeated path. Traced: 0 and 3 (allow items), then 1 (model), 2 (deny item), 4 (the allow list
  // as a value), 5 (model again).
  const auto sections = ComparisonGroupCard::sections(group({"acme/a"}, entries));
  const std::vector<std::vector<Entry>> expected = {
      {entries[0], entries[3]}, {entries[1]}, {entries[2]}, {entries[4]}, {entries[5]}};
  EXPECT_EQ(sections, expected);
  // An empty group yields no sections.
  EXPECT_TRUE(ComparisonGroupCard::sections(group({"acme/a"}, {})).empty());
}

TEST(ComparisonGroupCard, CountLineAndHelpFollowHowManyOfTheComparedPlacesHoldTheGroup) {
  struct Case {
    std::vector<std::string> names;
    int of;
    std::string count;
    bool everywhere;
  };
  const ComparisonWording wording = ComparisonWording::repositories();
  // Traced: 1 name of 1 reads "the one"; 3 of 5 counts; 5 of 5 reads "all". helpAll is used when
  // the names cover every place.
  for (const Case& c : std::vector<Case>{{{"acme/a"}, 1, "In the one repository", true},
                                         {{"acme/a", "acme/b", "acme/c"}, 5, "In 3 of 5 repositories", false},
                                         {{"a", "b", "c", "d", "e"}, 5, "In all 5 repositories", true}}) {
    std::vector<std::vector<Entry>> taken;
    // Two takeable values, so an Add all button exists whose tooltip can be checked.
    ComparisonGroupCard card(group(c.names, {value({"model"}, R"j("opus")j"), value({"env", "EDITOR"}, R"j("vim")j")}),
                             c.of, wording, [&](std::vector<Entry> entries) { taken.push_back(entries); }, false);
    EXPECT_EQ(card.countView()->text().toStdString(), c.count);
    const QString help = QString::fromStdString(c.everywhere ? wording.helpAll : wording.helpSome);
    ASSERT_NE(card.addAllButton(), nullptr);
    EXPECT_EQ(card.addAllButton()->toolTip(), help);
    // The second section's row link carries the same help as Add all.
    EXPECT_EQ(card.sectionViews().at(1)->rows().at(0).add->toolTip(), help);
  }
}

TEST(ComparisonGroupCard, OnlyValuesOutsideTheLayersCanBeTakenAndAddAllNeedsTwoOfThem) {
  const ComparisonWording wording = ComparisonWording::repositories();
  std::vector<std::vector<Entry>> taken;
  const ComparisonTake take = [&](std::vector<Entry> entries) { taken.push_back(std::move(entries)); };
  const Entry held = item({"permissions", "allow"}, R"j("Read")j", true);
  const Entry free = item({"permissions", "allow"}, R"j("Bash(ls)")j");
  const Entry editor = value({"env", "EDITOR"}, R"j("vim")j");

  // One value outside the layers: its link only.
  ComparisonGroupCard one(group({"acme/a", "acme/b"}, {held, free}), 3, wording, take, false);
  EXPECT_EQ(one.addAllButton(), nullptr);
  ASSERT_EQ(one.sectionViews().size(), 1u);
  const SettingSection& list = *one.sectionViews().front();
  EXPECT_EQ(list.keyView()->text(), "permissions.allow");
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[0].value->text(), R"j("Read")j");
  ASSERT_NE(list.rows()[0].badge, nullptr);
  EXPECT_EQ(list.rows()[0].badge->text(), "In Quorvalent");
  EXPECT_EQ(list.rows()[0].badge->toolTip().toStdString(), wording.held);
  EXPECT_EQ(list.rows()[0].add, nullptr);
  ASSERT_NE(list.rows()[1].add, nullptr);
  EXPECT_EQ(list.rows()[1].add->text(), "Add to the project");
  QTest::mouseClick(list.rows()[1].add, Qt::LeftButton);
  EXPECT_EQ(taken, (std::vector<std::vector<Entry>>{{free}}));

  // Two: the button takes both, never the held one.
  taken.clear();
  // Two takeable entries: Add all hands over free and editor together and leaves out held.
  ComparisonGroupCard two(group({"acme/a"}, {held, free, editor}), 3, wording, take, false);
  ASSERT_NE(two.addAllButton(), nullptr);
  EXPECT_EQ(two.addAllButton()->text(), "Add all to the project");
  QTest::mouseClick(two.addAllButton(), Qt::LeftButton);
  EXPECT_EQ(taken, (std::vector<std::vector<Entry>>{{free, editor}}));

  // Working: nothing can be taken until it is over.
  two.setWorking(true);
  EXPECT_FALSE(two.addAllButton()->isEnabled());
  EXPECT_FALSE(two.sectionViews()[1]->rows()[0].add->isEnabled());
  two.setWorking(false);
  EXPECT_TRUE(two.sectionViews()[1]->rows()[0].add->isEnabled());

  // Without a take: badges only, no controls.
  ComparisonGroupCard viewer(group({"acme/a"}, {held, free, editor}), 3, wording, {}, false);
  EXPECT_EQ(viewer.addAllButton(), nullptr);
  EXPECT_EQ(keysOf(viewer), (std::vector<std::string>{"permissions.allow", "env.EDITOR"}));
  for (const SettingSection* section : viewer.sectionViews()) {
    for (const auto& row : section->rows()) EXPECT_EQ(row.add, nullptr);
  }
  EXPECT_NE(viewer.sectionViews()[0]->rows()[0].badge, nullptr);
}

TEST(ComparisonGroupCard, NamesKeysAndValuesShowAsPlainTextAndLongValuesWrap) {
  // A 302-character JSON string, long enough to need wrapping at the page's width of 520.
  const std::string longValue = "\"" + std::string(300, 'a') + "\"";
  ComparisonGroupCard card(group({"<b>acme</b>/web", "acme/api"},
                                 {value({"env", "<i>X</i>"}, longValue),
                                  value({"hooks"}, R"j({"PreToolUse": [{"matcher": "Bash", "hooks": []}]})j")}),
                           4, ComparisonWording::repositories(), [](std::vector<Entry>) {}, false);
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 520);
  page.add(&card);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(card.namesView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(card.namesView()->text(), "<b>acme</b>/web, acme/api");
  EXPECT_EQ(card.sectionViews()[0]->keyView()->textFormat(), Qt::PlainText);
  const WrappingText* wrapped = card.sectionViews()[0]->rows()[0].value;
  // Wrapped inside the card and taller than two lines of its font.
  EXPECT_LE(wrapped->geometry().right(), card.width());
  EXPECT_GT(wrapped->height(), 2 * QFontMetrics(wrapped->font()).height());
  // An object value keeps its JSON layout.
  EXPECT_TRUE(card.sectionViews()[1]->rows()[0].value->text().contains(QLatin1Char('\n')));
  savePicture(page, "comparison_group_card");
  // The card lives on the stack and outlives the page, so it is taken off the page before the page
  // deletes its children.
  page.layout()->removeWidget(&card);
  card.setParent(nullptr);
}

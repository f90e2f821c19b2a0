/*
 * Checks the view that lists what writing a catalog kind's files will do. AgentsReview and
 * SkillsReview build a FilesWrite plan from three inputs: the chosen names, a record of
 * fingerprints of what was written, and the repository's current files. Each test passes that plan
 * to CatalogFilesReview::set together with the asked paths chosen for replacement and a working
 * flag. It then reads back the change lines, sections, replacement boxes and unknown banner. A
 * Wording pairs the kind's name with the mapping from entry path to shown path, and ticking a box
 * only reports to the callback.
 */
#include "review/catalog_files_review.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "kit/tokens.hpp"
#include "review/agents_review.hpp"
#include "review/skills_review.hpp"
#include "settings/content_fingerprint.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Catalog agent for `name` whose last field is the text "# " + name, so agent("a") ends in "#
// a\n".
Agent agent(std::string name) {
  return {name, 1, name, "", {}, std::nullopt, std::nullopt, std::nullopt, "# " + name + "\n"};
}

// The managed record of agents written with these texts.
JSONObject record(std::initializer_list<std::pair<std::string, std::string>> written) {
  JSONObject out;
  for (const auto& [name, text] : written) {
    // Each name gets a version 1 entry that maps its one file, "agents/<name>.md", to the
    // fingerprint of the text written. Here b and z are recorded, and their files in the
    // repository still match.
    out.setValue(JSONValue(JSONObject{{"version", 1},
                                      {"files", JSONObject{{"agents/" + name + ".md", contentFingerprint(text)}}}}),
                 name);
  }
  return out;
}

// Chosen a, b and c; b was written before as "# old b" and is still so; c is the repository's
// own; z was written before, is still as written and no longer chosen.
const AgentsReview review{{"a", "b", "c"},
                          record({{"b", "# old b\n"}, {"z", "# z\n"}}),
                          {{"agents/b.md", "# old b\n"}, {"agents/c.md", "# mine\n"}, {"agents/z.md", "# z\n"}},
                          {},
                          {{agent("a"), agent("b"), agent("c")}}};

CatalogFilesReview::Wording agentsWording() {
  // Maps an entry path to the path shown, so "agents/a.md" appears as ".claude/agents/a.md" in the
  // change lines.
  return {"agents", [](std::string_view path) { return AgentsReview::path(path); }};
}

// The view's callback captures `this`, so a Shown must stay where it was built.
struct Shown {
  std::vector<std::pair<std::string, bool>> replaced;
  qv::testing::Page page{Tokens::Colors::pageBackground.current(), 704};
  CatalogFilesReview* view = page.add(new CatalogFilesReview(
      agentsWording(), [this](const std::string& path, bool on) { replaced.emplace_back(path, on); }));
  void show() {
    page.show();
    // Sizes the page to the view's full height for its width before waiting for exposure, so the
    // saved picture holds all of it.
    page.resize(page.width(), page.heightForWidth(page.width()));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }
};

}  // namespace

TEST(CatalogFilesReview, ListsWritesByPathWithTheChosenReplacementAndRemovalsLastAndReportsEntryPaths) {
  // Writes a (add) and b (update), and asks about c because its file is the repository's own. It
  // removes z, which is recorded, unchanged and no longer chosen.
  FilesWrite planned = review.plannedWrite();
  ASSERT_EQ(planned.write.size(), 2u);
  ASSERT_EQ(planned.asked.size(), 1u);
  EXPECT_EQ(planned.remove, std::vector<std::string>{"agents/z.md"});
  // Given out of order: the view sorts them.
  std::reverse(planned.write.begin(), planned.write.end());
  // After reversing, b's update comes first, so the list really reaches the view out of order.
  ASSERT_EQ(planned.write[0].change, FilesWrite::Change::update);

  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    Shown shown;
    // c.md is in the replacement set, so it joins the writes as "Replace" in path order, between b
    // and the removal of z.
    shown.view->set(planned, {"agents/c.md"}, false);
    shown.show();
    savePicture(shown.page, dark ? "catalog-files-review-dark" : "catalog-files-review-light");
    EXPECT_EQ(shown.view->changeLines(),
              (std::vector<QString>{"Add .claude/agents/a.md", "Update .claude/agents/b.md",
                                    "Replace .claude/agents/c.md", "Remove .claude/agents/z.md"}));
    ASSERT_NE(shown.view->ownSection(), nullptr);
    EXPECT_EQ(shown.view->ownSection()->titleView()->text(),
              QStringLiteral("Agents with files of the repository's own"));
    EXPECT_EQ(shown.view->changesSection()->titleView()->text(), QStringLiteral("What writing will do to the agents"));
    ASSERT_EQ(shown.view->replaceBoxes().size(), 1u);
    QCheckBox* box = shown.view->replaceBoxes()[0];
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text(), QStringLiteral("Replace with Quorvalent's"));

    // Unticking reports the entry path; the box shows the set as passed until a new one comes.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(shown.replaced, (std::vector<std::pair<std::string, bool>>{{"agents/c.md", false}}));
    EXPECT_TRUE(box->isChecked());
    // A new set without c.md drops its Replace line but keeps its box, now unticked.
    shown.view->set(planned, {}, false);
    QApplication::processEvents();
    EXPECT_EQ(shown.view->changeLines(), (std::vector<QString>{"Add .claude/agents/a.md", "Update .claude/agents/b.md",
                                                               "Remove .claude/agents/z.md"}));
    ASSERT_EQ(shown.view->replaceBoxes().size(), 1u);
    EXPECT_FALSE(shown.view->replaceBoxes()[0]->isChecked());
  }
}

TEST(CatalogFilesReview, WorkingDisablesTheBoxesAndEmptyListsTakeNoRoom) {
  ScopedLook light(false);
  Shown shown;
  auto* below = shown.page.add(new QLabel(QStringLiteral("Below")));
  shown.show();
  EXPECT_FALSE(shown.view->isVisible());
  // With nothing set the view is hidden, and the label sits at the same y that is checked again at
  // the end.
  EXPECT_EQ(below->y(), 12);

  const FilesWrite planned = review.plannedWrite();
  shown.view->set(planned, {"agents/c.md"}, true);
  ASSERT_EQ(shown.view->replaceBoxes().size(), 1u);
  EXPECT_FALSE(shown.view->replaceBoxes()[0]->isEnabled());
  EXPECT_TRUE(shown.view->replaceBoxes()[0]->isChecked());
  // A disabled box takes no click, so no replacement is reported.
  QTest::mouseClick(shown.view->replaceBoxes()[0], Qt::LeftButton);
  EXPECT_TRUE(shown.replaced.empty());
  shown.view->set(planned, {"agents/c.md"}, false);
  EXPECT_TRUE(shown.view->replaceBoxes()[0]->isEnabled());

  // An empty plan hides the view again and the label below does not move.
  shown.view->set({}, {}, false);
  QApplication::processEvents();
  EXPECT_FALSE(shown.view->isVisible());
  EXPECT_EQ(below->y(), 12);
}

TEST(CatalogFilesReview, FilesThatStayNamesNoLongerOfferedAndAKindOfSeveralWords) {
  ScopedLook light(false);
  // Skills: "keep" was written and changed by hand since, so it stays; "gone" is not offered.
  JSONObject written;
  written.setValue(
      JSONValue(JSONObject{{"version", 1}, {"files", JSONObject{{"SKILL.md", contentFingerprint("old\n")}}}}), "keep");
  // keep's file was recorded as "old\n" but reads "changed\n", so it is left in place. gone is
  // chosen but not offered, so it is reported as unknown.
  const SkillsReview skills{{"gone"}, written, {{"keep/SKILL.md", "changed\n"}}, {}, {}};
  const FilesWrite planned = skills.plannedWrite();
  ASSERT_EQ(planned.left, std::vector<std::string>{"keep/SKILL.md"});
  ASSERT_EQ(planned.unknown, std::vector<std::string>{"gone"});

  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
  auto* view = page.add(
      new CatalogFilesReview({"skills", [](std::string_view path) { return SkillsReview::path(path); }}, nullptr));
  view->set(planned, {}, false);
  page.show();
  page.resize(page.width(), page.heightForWidth(page.width()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "catalog-files-review-left-light");
  EXPECT_EQ(view->ownSection(), nullptr);
  EXPECT_EQ(view->changesSection(), nullptr);
  ASSERT_NE(view->leftSection(), nullptr);
  EXPECT_EQ(view->leftSection()->titleView()->text(), QStringLiteral("Files of skills that stay"));
  EXPECT_EQ(view->leftSection()->noteView()->text(),
            QStringLiteral("These skills are no longer added, but someone changed their files after Quorvalent wrote "
                           "them. They stay, and Quorvalent no longer looks after them."));
  ASSERT_NE(view->unknownBanner(), nullptr);
  EXPECT_EQ(view->unknownBanner()->text(),
            QStringLiteral("Quorvalent no longer offers gone. Nothing is written for it."));
  EXPECT_EQ(view->unknownBanner()->tone(), Tone::warning);

  // An asked file of reason changed under a kind named in several words.
  FilesWrite asked;
  // An asked file of reason changed still lands in the own-files section, whose title uses the
  // kind's name.
  asked.asked = {{"rules/x.md", FilesWrite::Reason::changed, "x"}};
  asked.unknown = {"p", "q"};
  // The title shows "hOOK  scripts" as "Hook Scripts": each word starts upper case with the rest
  // lower, and the double space becomes one.
  CatalogFilesReview several({"hOOK  scripts", [](std::string_view path) { return ".claude/" + std::string(path); }},
                             nullptr);
  several.set(asked, {}, false);
  EXPECT_EQ(several.ownSection()->titleView()->text(),
            QStringLiteral("Hook Scripts with files of the repository's own"));
  // Several unknown names are joined with ", " in one sentence.
  EXPECT_EQ(several.unknownBanner()->text(),
            QStringLiteral("Quorvalent no longer offers p, q. Nothing is written for it."));
}

TEST(CatalogFilesReview, WritesSortInUnicodeOrderOfTheComposedForm) {
  FilesWrite write;
  // "é" decomposed sorts as composed (U+00E9), after "z"; "B" comes before "a".
  write.write = {{"e\xCC\x81.md", FilesWrite::Change::add, ""},
                 {"z.md", FilesWrite::Change::add, ""},
                 {"a.md", FilesWrite::Change::update, ""},
                 {"B.md", FilesWrite::Change::add, ""}};
  write.asked = {{"c.md", FilesWrite::Reason::own, "c"}, {"d.md", FilesWrite::Reason::own, "d"}};
  std::vector<std::string> paths;
  // Of the asked files only c.md is in the replacement set, so d.md stays out and c.md sorts among
  // the plain writes.
  for (const auto& entry : CatalogFilesReview::combinedWrites(write, {"c.md"})) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"B.md", "a.md", "c.md", "z.md", "e\xCC\x81.md"}));
}

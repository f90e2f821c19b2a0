/*
 * Tests the statusline builder's lines and inspector widgets directly, without the editor around
 * them. Each Builder puts the two side by side on a page over an editor model of the in-memory
 * backend, and the tests work them as a person would: finding widgets by accessible name or text,
 * clicking, choosing menu entries and typing key by key. After each action they read the layer's
 * text back as JSON to check exactly which members were written or removed, and check that the
 * model's selection, the chips and the inspector follow. Cases cover the user and repository
 * targets, layers of organizations and projects, read-only use, unknown segments, number fields,
 * and the separator and after fields.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "platform/process_runner.hpp"
#include "runtime/tasks.hpp"
#include "statusline/statusline_inspector.hpp"
#include "statusline/statusline_lines.hpp"
#include "support/mark_edges.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using Address = StatuslineBuilderModel::Address;

namespace {

// The builder of one statusline layer over the in-memory backend, with the lines and the
// inspector side by side on a page, as the builder mode shows them.
struct Builder {
  InlineTasks tasks;
  std::shared_ptr<LayerEditorModel> editor;
  std::shared_ptr<StatuslineBuilderModel> model;
  // The page the row goes on; it owns the lines and inspector once they are added.
  Page page{QColor(0xF6, 0xF7, 0xF9), 760};
  // Plain pointers into the page's widgets, for the checks; the page owns them.
  StatuslineLines* lines = nullptr;
  StatuslineInspector* inspector = nullptr;

  // A repository target is a repository's layer unless `layer` names an organization's or a
  // project's, which are written into repositories as well.
  explicit Builder(Statusline::Target target, std::string_view text = "{}", bool canEdit = true,
                   std::optional<LayerTarget> layer = std::nullopt) {
    // An explicit layer wins; otherwise the target picks a fresh user's or repository's layer.
    const auto scope = layer                                  ? *layer
                       : target == Statusline::Target::user ? LayerTarget::user(UUID::random())
                                                            : LayerTarget::repository(UUID::random());
    editor = std::make_shared<LayerEditorModel>(scope, SettingsKind::statusline, InMemoryBackend::create(), tasks,
                                                SettingsCatalog::shared());
    // The text goes into the editor model before the builder model is made, so the builder starts
    // from it.
    editor->setText(std::string(text));
    editor->rereadText();  // also a text equal to the first one is read
    model = std::make_shared<StatuslineBuilderModel>(editor, target, StatuslinePreview(std::make_shared<ProcessRunner>()),
                                                     tasks);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Both get canEdit, so a read-only builder turns off the controls in each.
    lines = new StatuslineLines(model, canEdit);
    inspector = new StatuslineInspector(model, canEdit);
    inspector->setFixedWidth(320);
    // The lines take all spare width with stretch 1 while the inspector stays 320 wide; both align
    // to the top as in the builder mode.
    layout->addWidget(lines, 1, Qt::AlignTop);
    layout->addWidget(inspector, 0, Qt::AlignTop);
    page.add(row);
    page.show();
    // Fails the test, but goes on, if the page is not exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
  }

  // The layer's text read back as JSON.
  JSONObject content() const { return *JSONObject::parse(editor->text()); }
  // Lets the layouts catch up and the widgets taken away go, as the event loop would.
  void settle() {
    // One pass is enough here: there is no preview pause, only layouts and removed widgets to
    // handle.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void picture(const std::string& name) {
    settle();
    // adjustSize fits the page to its content so the picture holds all of it.
    page.adjustSize();
    savePicture(page, name);
  }

  // The shown widget of type T whose accessible name, or else whose text, is `name`.
  template <typename T = QWidget>
  T* find(const QString& name) {
    settle();
    T* found = nullptr;
    // Only widgets visible within the page count, so hidden inspector fields never match.
    for (T* widget : page.findChildren<T*>()) {
      if (!widget->isVisibleTo(&page)) continue;
      // A field's label names the field too: the field is meant.
      if constexpr (!std::is_same_v<T, QLabel>) {
        if (qobject_cast<QLabel*>(widget)) continue;
      }
      // The accessible name wins; a button's or label's text is used only when that name is empty.
      QString text = widget->accessibleName();
      if (text.isEmpty()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
      }
      if (text != name) continue;
      // A second match fails the test, and the last match found is returned.
      EXPECT_EQ(found, nullptr) << "two widgets named " << name.toStdString();
      found = widget;
    }
    // nullptr when nothing matches.
    return found;
  }
  // Only labels count, so a button with the same text does not match.
  bool shows(const QString& text) { return find<QLabel>(text) != nullptr; }
  void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void choose(const QString& menuButton, const QString& entry) {
    auto* button = find<QToolButton>(menuButton);
    ASSERT_NE(button, nullptr) << menuButton.toStdString();
    // The entries are triggered directly, without opening the menu, so this check keeps a test
    // from passing where a person could not open it.
    ASSERT_TRUE(button->isEnabled());
    for (QAction* action : button->menu()->actions()) {
      // Separators carry section titles and are skipped, so only real entries match.
      if (!action->isSeparator() && action->text() == entry) return action->trigger();
    }
    ADD_FAILURE() << "no entry " << entry.toStdString();
  }
  // Empties the field and types `text`, key by key.
  void retype(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Ctrl+A then Backspace empties the field by keys, so each change goes through the same edits
    // as typing; an empty text leaves it empty.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
};

// Parses text the test knows is valid; the result is compared with content().
JSONObject json(std::string_view text) { return *JSONObject::parse(text); }

// The menu's sections and entries, as "Section:" and "Entry".
std::vector<std::string> menuEntries(QToolButton* button) {
  std::vector<std::string> entries;
  for (QAction* action : button->menu()->actions()) {
    // A separator's text is its section title, marked by a trailing colon, so the list reads
    // Session:, then Model and the rest of that section.
    entries.push_back(action->text().toStdString() + (action->isSeparator() ? ":" : ""));
  }
  return entries;
}

}  // namespace

// Each test of this suite runs once for the user target and once for the repository target.
class StatuslineViewsForEachTarget : public ::testing::TestWithParam<Statusline::Target> {};

TEST_P(StatuslineViewsForEachTarget, AnEmptyLayerGetsALineAndASegmentFromItsMenu) {
  // The checks below branch on whether the layer is written into repositories.
  const bool repository = GetParam() == Statusline::Target::repository;
  const std::string name = repository ? "repository" : "user";
  Builder builder(GetParam());
  EXPECT_TRUE(builder.shows(QStringLiteral("No lines yet. Add one, then add what it shows.")));
  EXPECT_TRUE(builder.shows(QStringLiteral("For all lines")));
  EXPECT_TRUE(builder.shows(QStringLiteral("Choose a segment to change what it looks like.")));
  EXPECT_EQ(builder.lines->lineCards().size(), 0u);
  // The toggle is for layers written into repositories only.
  EXPECT_EQ(builder.find<QCheckBox>(QStringLiteral("Show each person's own statusline below")) != nullptr, repository);
  // Without files, the after field explains what a command there does.
  EXPECT_EQ(builder.lines->afterField()->message()->text,
            QStringLiteral("A command whose lines follow, with the session data on stdin."));
  builder.picture("statusline-empty-" + name);

  builder.click(QStringLiteral("Add a line"));
  // Add a line writes one empty line, so lines holds a single empty array.
  EXPECT_EQ(builder.content(), json(R"({"lines": [[]]})"));
  EXPECT_FALSE(builder.shows(QStringLiteral("No lines yet. Add one, then add what it shows.")));
  EXPECT_TRUE(builder.shows(QStringLiteral("Line 1")));
  EXPECT_TRUE(builder.shows(QStringLiteral("Empty. Add what this line shows.")));
  auto* menu = builder.find<QToolButton>(QStringLiteral("Add to line 1"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuEntries(menu),
            (std::vector<std::string>{"Session:", "Model", "Effort", "Session name", "Output style", "Vim mode",
                                      "Agent", "Place:", "Folder", "Project folder", "Repository", "Worktree",
                                      "Branch", "Changed files", "Usage:", "Context used", "Context bar", "Cost",
                                      "Duration", "Lines changed", "5-hour limit", "7-day limit", "Pull request",
                                      "Your own:", "Text", "Command"}));
  EXPECT_EQ(builder.find<QAbstractButton>(QStringLiteral("Remove line 1"))->toolTip(),
            QStringLiteral("Removes this line"));
  builder.picture("statusline-one-empty-line-" + name);

  // Choosing an entry appends the segment and selects it, so its chip is checked and the inspector
  // shows its title and about text.
  builder.choose(QStringLiteral("Add to line 1"), QStringLiteral("Cost"));
  EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "cost"}]]})"));
  auto* chip = builder.find<SegmentChip>(QStringLiteral("Cost, line 1"));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isChecked());
  EXPECT_EQ(builder.inspector->titleView()->text(), QStringLiteral("Cost"));
  EXPECT_EQ(builder.inspector->aboutView()->text(), QStringLiteral("The estimated cost of the session"));
  builder.picture("statusline-cost-selected-" + name);

  if (repository) {
    // Ticking writes includePersonal true; unticking removes the member rather than writing false.
    builder.click(QStringLiteral("Show each person's own statusline below"));
    EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "cost"}]], "includePersonal": true})"));
    builder.click(QStringLiteral("Show each person's own statusline below"));
    EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "cost"}]]})"));
    // The box stands out from the page, empty and ticked, in either look.
    auto* personal = builder.find<QCheckBox>(QStringLiteral("Show each person's own statusline below"));
    for (const bool ticked : {false, true}) {
      // The box is ticked once, before the ticked pass, and stays ticked for both looks.
      if (ticked) builder.click(QStringLiteral("Show each person's own statusline below"));
      ASSERT_EQ(personal->isChecked(), ticked);
      for (const bool dark : {false, true}) {
        ScopedLook look(dark);
        EXPECT_GE(markEdgeContrast(*personal), leastEdgeContrast) << (ticked ? "ticked, " : "empty, ")
                                                                  << (dark ? "dark" : "light");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, StatuslineViewsForEachTarget,
                         ::testing::Values(Statusline::Target::user, Statusline::Target::repository));

TEST(StatuslineViews, ThePersonalToggleNamesTheRepositoriesTheLayerIsWrittenTo) {
  // Each kind of layer written into repositories gets its own wording for whose statusline it
  // replaces.
  const std::vector<std::pair<LayerTarget, QString>> cases{
      {LayerTarget::organization(UUID::random()), QStringLiteral("The statusline of the organization's repositories")},
      {LayerTarget::project(UUID::random()), QStringLiteral("The statusline of the project's repositories")},
      {LayerTarget::repository(UUID::random()), QStringLiteral("The statusline of this repository")},
  };
  for (const auto& [layer, whose] : cases) {
    // A repository target with an explicit layer, so the wording follows the layer and not the
    // target.
    Builder builder(Statusline::Target::repository, "{}", true, layer);
    EXPECT_TRUE(builder.shows(whose + QStringLiteral(" replaces the one a person set up for themselves. This shows "
                                                     "theirs too.")))
        << whose.toStdString();
  }
}

TEST(StatuslineViews, AChipShowsItsColourAndPressingItTwiceClearsTheSelection) {
  // git-branch carries the extra member x, which every edit below must keep; pink is not a colour
  // the chip draws.
  Builder builder(Statusline::Target::repository,
                  R"({"lines": [[{"show": "git-branch", "color": "magenta", "x": 1}, {"show": "model", "color": "pink"}]]})");
  auto* branch = builder.find<SegmentChip>(QStringLiteral("Branch, line 1"));
  auto* model = builder.find<SegmentChip>(QStringLiteral("Model, line 1"));
  ASSERT_TRUE(branch && model);
  EXPECT_EQ(branch->dot(), &Tokens::Colors::terminalMagenta);
  EXPECT_EQ(model->dot(), nullptr);  // not one of the nine names
  // At least 28 high, so the dot and text fit and the pixel read below lies inside.
  EXPECT_GE(branch->height(), 28);
  // The dot is painted 8 in from the chip's left, centred.
  const QImage picture = branch->grab().toImage();
  // x 12 lies 4 past where the dot starts, at the chip's vertical middle, so it reads the dot's
  // fill.
  EXPECT_TRUE(near(picture.pixelColor(12, branch->height() / 2), Tokens::Colors::terminalMagenta.current()));

  builder.click(QStringLiteral("Branch, line 1"));
  EXPECT_EQ(builder.model->selection(), (Address{0, 0}));
  EXPECT_TRUE(branch->isChecked());
  builder.picture("statusline-branch-selected");
  // Choosing another chip moves the selection to it and unchecks the first one.
  builder.click(QStringLiteral("Model, line 1"));
  EXPECT_EQ(builder.model->selection(), (Address{0, 1}));
  EXPECT_FALSE(branch->isChecked());
  // Pressing the selected chip again clears the selection.
  builder.click(QStringLiteral("Model, line 1"));
  EXPECT_EQ(builder.model->selection(), std::nullopt);
  EXPECT_FALSE(model->isChecked());

  builder.click(QStringLiteral("Branch, line 1"));
  auto* colour = builder.inspector->colourPicker();
  // The picker reads the segment's colour member.
  EXPECT_EQ(colour->currentText(), QStringLiteral("Magenta"));
  colour->setFocus();
  QTest::keyClick(colour, Qt::Key_Home);  // "As the terminal", the first choice
  // As the terminal removes color entirely, while x and the other segment stay as they were.
  EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "git-branch", "x": 1}, {"show": "model", "color": "pink"}]]})"));
  EXPECT_EQ(branch->dot(), nullptr);
  // Two steps down from the first choice reach red, which is written as the name red and drawn as
  // the dot.
  QTest::keyClick(colour, Qt::Key_Down);
  QTest::keyClick(colour, Qt::Key_Down);
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "git-branch", "x": 1, "color": "red"})"));
  EXPECT_EQ(branch->dot(), &Tokens::Colors::terminalRed);
}

TEST(StatuslineViews, AnUnknownSegmentKeepsItsMembersAndTheInspectorWritesOnlyWhatItShows) {
  Builder builder(Statusline::Target::user,
                  R"({"lines": [[{"show": "nope", "extra": [1]}], [{"show": "command", "run": "echo hi", "label": "x"}]]})");
  builder.click(QStringLiteral("Unknown, line 1"));
  EXPECT_EQ(builder.inspector->titleView()->text(), QStringLiteral("Unknown segment"));
  EXPECT_EQ(builder.inspector->aboutView()->text(),
            QStringLiteral("This version of Quorvalent does not know it. It is kept as it is."));
  // None of the kind-specific fields show for a kind the inspector does not know.
  for (QWidget* extra : {static_cast<QWidget*>(builder.inspector->widthField()), static_cast<QWidget*>(builder.inspector->linkBox()),
                         static_cast<QWidget*>(builder.inspector->textField()),
                         static_cast<QWidget*>(builder.inspector->commandField()), builder.inspector->thresholdsView()}) {
    EXPECT_FALSE(extra->isVisibleTo(builder.inspector));
  }
  builder.picture("statusline-unknown-selected");
  // Bold is written only while ticked; unticking removes the member, and extra stays throughout.
  builder.click(QStringLiteral("Bold"));
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "nope", "extra": [1], "bold": true})"));
  builder.click(QStringLiteral("Bold"));
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "nope", "extra": [1]})"));

  builder.click(QStringLiteral("Command, line 2"));
  EXPECT_EQ(builder.inspector->commandField()->lineEdit()->text(), QStringLiteral("echo hi"));
  builder.picture("statusline-command-selected");
  // Both fields are emptied before the check, so the result shows both rules at once.
  builder.retype(builder.inspector->commandField()->lineEdit(), QString());
  builder.retype(builder.inspector->labelField()->lineEdit(), QString());
  // An emptied command stays as the empty text; an emptied label goes.
  EXPECT_EQ(builder.model->segment(1, 0), json(R"({"show": "command", "run": ""})"));
  // Markup in a label is kept as plain text, in the member and in the field, trailing space
  // included.
  builder.retype(builder.inspector->labelField()->lineEdit(), QStringLiteral("<b>up</b> "));
  EXPECT_EQ(builder.model->segment(1, 0), json(R"({"show": "command", "run": "", "label": "<b>up</b> "})"));
  EXPECT_EQ(builder.inspector->labelField()->lineEdit()->text(), QStringLiteral("<b>up</b> "));
}

TEST(StatuslineViews, ThresholdsAndWidthTakeOnlyWholeNumbersUpTo100) {
  Builder builder(Statusline::Target::user, R"({"lines": [[{"show": "context-bar"}], [{"show": "context-bar", "width": 12.5}]]})");
  builder.click(QStringLiteral("Context bar, line 1"));
  auto* width = builder.inspector->widthField();
  EXPECT_TRUE(width->isVisibleTo(builder.inspector));
  // An unset width shows the default of 10 cells.
  EXPECT_EQ(width->text(), QStringLiteral("Cells: 10"));
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar"})"));  // showing writes nothing
  // Stepping up writes 11; stepping back to 10 removes width, so the default is never stored.
  width->stepUp();
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar", "width": 11})"));
  width->stepDown();
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar"})"));

  auto* red = builder.inspector->dangerField()->lineEdit();
  // Letters are refused as they are typed, so keys 1, a, 5 leave 15.
  builder.retype(red, QStringLiteral("1a5"));
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar", "dangerAt": 15})"));
  EXPECT_EQ(red->text(), QStringLiteral("15"));
  QTest::keyClick(red, Qt::Key_0);  // 150 is refused and taken back at once
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar", "dangerAt": 15})"));
  EXPECT_EQ(red->text(), QStringLiteral("15"));
  // Digits of another script are numbers, but not whole numbers this reads.
  builder.retype(red, QString());
  builder.retype(red, QStringLiteral("15"));
  // The digits are sent as key text with no key code, as an input method would send them.
  for (const QChar digit : QStringLiteral("\u0661\u0665")) QTest::sendKeyEvent(QTest::Click, red, Qt::Key_unknown, digit, {});
  EXPECT_EQ(red->text(), QStringLiteral("15"));
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar", "dangerAt": 15})"));
  // Leading zeros are dropped: 007 is stored and shown as 7.
  builder.retype(red, QStringLiteral("007"));
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar", "dangerAt": 7})"));
  EXPECT_EQ(red->text(), QStringLiteral("7"));
  // Setting the warn threshold first shows that emptying red removes only dangerAt.
  builder.retype(builder.inspector->warnField()->lineEdit(), QStringLiteral("80"));
  builder.picture("statusline-context-bar-thresholds");
  builder.retype(red, QString());
  EXPECT_EQ(builder.model->segment(0, 0), json(R"({"show": "context-bar", "warnAt": 80})"));

  // A width that is no whole number reads as the default.
  builder.click(QStringLiteral("Context bar, line 2"));
  EXPECT_EQ(width->text(), QStringLiteral("Cells: 10"));
}

TEST(StatuslineViews, SegmentsMoveWithTheInspectorFollowingAndRemovalsClearIt) {
  Builder builder(Statusline::Target::repository, R"({"lines": [[{"show": "model"}, {"show": "cost"}], [{"show": "vim"}]]})");
  builder.click(QStringLiteral("Model, line 1"));
  // The first segment of a line cannot move left.
  EXPECT_FALSE(builder.inspector->moveLeftButton()->isEnabled());
  // Move right swaps model with cost, and the selection follows to Address{0, 1}.
  builder.click(QStringLiteral("Move right"));
  EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "cost"}, {"show": "model"}], [{"show": "vim"}]]})"));
  EXPECT_EQ(builder.model->selection(), (Address{0, 1}));
  EXPECT_EQ(builder.inspector->titleView()->text(), QStringLiteral("Model"));
  EXPECT_TRUE(builder.find<SegmentChip>(QStringLiteral("Model, line 1"))->isChecked());
  // Now last in its line, model cannot move further right.
  EXPECT_FALSE(builder.inspector->moveRightButton()->isEnabled());
  EXPECT_TRUE(builder.inspector->moveLeftButton()->isEnabled());
  builder.picture("statusline-moved-right");

  // Removing the selected segment clears the selection and the inspector shows its empty view.
  builder.click(QStringLiteral("Remove"));
  EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "cost"}], [{"show": "vim"}]]})"));
  EXPECT_EQ(builder.model->selection(), std::nullopt);
  EXPECT_TRUE(builder.inspector->emptyView()->isVisible());

  // Line 1 is the model's line 0; the line after it takes its place.
  builder.click(QStringLiteral("Remove line 1"));
  EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "vim"}]]})"));
  EXPECT_EQ(builder.lines->lineCards().size(), 1u);
  EXPECT_NE(builder.find<SegmentChip>(QStringLiteral("Vim mode, line 1")), nullptr);
  EXPECT_EQ(builder.find<QAbstractButton>(QStringLiteral("Remove line 2")), nullptr);
}

TEST(StatuslineViews, WithoutTheRightToEditOnlySelectingWorks) {
  Builder builder(Statusline::Target::repository,
                  R"({"lines": [[{"show": "context"}, {"show": "pr"}]], "files": {"a.sh": "x", "b.sh": "y"},
                      "separator": " | "})",
                  false);
  builder.click(QStringLiteral("Context used, line 1"));
  EXPECT_EQ(builder.model->selection(), (Address{0, 0}));
  // Each editing control must be found exactly once and be disabled; find fails on a missing or
  // doubled name.
  for (const char* name : {"Add a line", "Add to line 1", "Remove line 1", "Show each person's own statusline below",
                           "Remove", "Move right", "Move left", "Bold", "Dim", "Colour", "Label", "Yellow from",
                           "Red from", "Between segments", "Then run"}) {
    auto* control = builder.find(QString::fromUtf8(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_FALSE(control->isEnabled()) << name;
  }
  // The separator member still shows, read only.
  EXPECT_EQ(builder.lines->separatorField()->lineEdit()->text(), QStringLiteral(" | "));
  EXPECT_EQ(builder.lines->afterField()->message()->text,
            QStringLiteral("Finds a.sh, b.sh through $QVT_STATUSLINE_DIR, next to the runner."));
  builder.picture("statusline-read-only");
  // Selecting works without the right to edit, but the link box of the pull request segment stays
  // off.
  builder.click(QStringLiteral("Pull request, line 1"));
  EXPECT_FALSE(builder.inspector->linkBox()->isEnabled());
  // Selecting and viewing wrote nothing: the text is exactly as it was.
  EXPECT_EQ(builder.content(), json(R"({"lines": [[{"show": "context"}, {"show": "pr"}]], "files": {"a.sh": "x", "b.sh": "y"},
                                       "separator": " | "})"));
}

TEST(StatuslineViews, TypingTheSeparatorAndTheCommandIsNeverDisturbed) {
  Builder builder(Statusline::Target::user, R"({"lines": [], "after": "tail -1"})");
  auto* separator = builder.lines->separatorField()->lineEdit();
  // An unset separator shows the default in the field without writing it.
  EXPECT_EQ(separator->text(), QStringLiteral(" \u00B7 "));
  builder.retype(separator, QStringLiteral(" / "));
  // Typing a separator writes the member; lines and after keep theirs.
  EXPECT_EQ(builder.content(), json(R"({"lines": [], "after": "tail -1", "separator": " / "})"));
  // Typing in the middle keeps the cursor where the person types.
  separator->setCursorPosition(1);
  QTest::keyClicks(separator, QStringLiteral("//"));
  EXPECT_EQ(separator->text(), QStringLiteral(" /// "));
  EXPECT_EQ(separator->cursorPosition(), 3);
  // The default separator is no member.
  builder.retype(separator, QStringLiteral(" \u00B7 "));
  builder.retype(builder.lines->afterField()->lineEdit(), QString());
  EXPECT_EQ(builder.content(), json(R"({"lines": []})"));
  // A change made as text shows at once.
  builder.editor->setText(R"({"after": "date"})");
  EXPECT_EQ(builder.lines->afterField()->lineEdit()->text(), QStringLiteral("date"));
}

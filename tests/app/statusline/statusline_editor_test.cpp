/*
 * Drives the statusline editor view end to end over a recorded in-memory backend: each test builds
 * a Layer holding one stored statusline layer, shows the editor over it, and releases the held
 * pause so the real preview runs the layer's commands through /bin/sh. The tests check how the
 * preview renders runs of colour, weight and links, that an organization's layer never runs its
 * commands, and how unreadable or unbuildable text falls back to text mode. They also check that
 * quick edits preview once, and that saving follows the mode, the page's action and the right to
 * edit. A test calls show first, then edit or preview, and each of these settles the event loop
 * before the checks read the view.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "features/support/recording_backend.hpp"
#include "kit/code_text.hpp"
#include "platform/process_runner.hpp"
#include "runtime/tasks.hpp"
#include "statusline/statusline_editor.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using Mode = StatuslineEditor::Mode;

namespace {

// Three passes, because a pass can post more work: a layout request or a deleteLater queued while
// one pass runs is only handled by the next.
void settle() {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// One statusline layer stored in the in-memory backend (behind the recorder), its real builder
// with the real preview running /bin/sh in a private temporary folder, and the editor over it,
// whose pauses the test holds and releases.
struct Layer {
  // TMPDIR points into this folder, so the files the preview's commands make stay inside the
  // test's own folder.
  test::TemporaryFolder folder;
  test::ScopedEnvironment environment;
  InlineTasks tasks;
  // inner is the store the layer is put into; the recorder in front lists calls such as
  // readSettings and saveSettings for the checks.
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  Navigation navigation;
  LayerTarget target;
  std::shared_ptr<LayerEditorModel> editor;
  std::shared_ptr<StatuslineBuilderModel> model;
  // Keeps every pause it is asked for, so tests can count them with asked() and end one with
  // release; none ends by itself.
  std::shared_ptr<HeldWait> wait = std::make_shared<HeldWait>();
  // Made only by show, so a Layer can be built and its model used before any view exists;
  // resetting it closes the editor.
  std::unique_ptr<StatuslineEditor> view;

  // own picks a user's layer with a user target, whose commands the preview runs; otherwise an
  // organization's layer with a repository target, whose commands it must not run.
  explicit Layer(std::string_view stored, bool own = true)
      : target(own ? LayerTarget::user(UUID::random()) : LayerTarget::organization(UUID::random())) {
    // The folder exists before TMPDIR names it, so commands that write to TMPDIR find it.
    std::filesystem::create_directories(folder.path() / "tmp");
    environment.set("TMPDIR", (folder.path() / "tmp").string());
    // The layer is stored before the editor model exists, so the editor finds it when the view
    // loads it; stored must parse as a JSON object.
    backend->inner->putLayer({target, SettingsKind::statusline, *JSONObject::parse(stored), 1, std::nullopt});
    editor = std::make_shared<LayerEditorModel>(target, SettingsKind::statusline, backend, tasks,
                                                SettingsCatalog::shared());
    model = std::make_shared<StatuslineBuilderModel>(
        editor, own ? qv::Statusline::Target::user : qv::Statusline::Target::repository,
        StatuslinePreview(std::make_shared<ProcessRunner>()), tasks);
  }

  // Builds a fresh editor over the same model on each call, replacing any earlier one, and waits
  // until it is exposed and settled, so loading and the first preview's pause have been asked for
  // by return; canEdit false makes it read only, and save is what the page's save runs.
  StatuslineEditor& show(bool canEdit = true, SaveAction save = {}) {
    view = std::make_unique<StatuslineEditor>(model, canEdit, navigation, std::move(save), wait);
    view->resize(1100, 720);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    return *view;
  }

  // Ends the pause that is held now, so the preview runs.
  void preview() {
    settle();
    // Exactly one pause must be held; the newest ask is released because after quick edits the
    // older asks are no longer held.
    ASSERT_EQ(wait->held(), 1u);
    ASSERT_TRUE(wait->release(wait->asked().size() - 1));
    settle();
  }
  void edit(std::string_view text) {
    editor->setText(std::string(text));
    settle();
  }
  // One text per preview line, in order; empty when the view shows a message instead of lines.
  std::vector<QString> previewTexts() const {
    std::vector<QString> texts;
    for (auto* line : view->previewLines()) texts.push_back(static_cast<QTextEdit*>(line)->toPlainText());
    return texts;
  }
  // The format of the character at `position` of the first preview line.
  QTextCharFormat formatAt(int position) const {
    auto* line = static_cast<QTextEdit*>(view->previewLines().at(0));
    QTextCursor cursor(line->document());
    // position + 1 because a cursor's character format is that of the character before it, so this
    // reads the character at position itself.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
  }
  // The window is activated before the key, since a window shortcut only reaches an active window.
  void pressSave() {
    view->activateWindow();
    // In text mode Ctrl+S goes to the text view, in builder mode to the first mode segment, so the
    // key starts from the part that is shown.
    QWidget* focus = view->textEditor() != nullptr ? static_cast<QWidget*>(view->textEditor()->codeEditor()->textView())
                                                   : view->modeSwitch()->segment(0);
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    settle();
  }
  // Counts only saves that reached the backend, not calls of the page's action.
  std::size_t saves() const { return backend->calls("saveSettings").size(); }
  void picture(const std::string& name) {
    settle();
    savePicture(*view, name);
  }
};

}  // namespace

TEST(StatuslineEditor, PreviewsTheOwnLayerRunByRunAsTyped) {
  Layer statusline(
      R"({"lines": [[{"show": "text", "text": "hi", "color": "cyan"}, {"show": "text", "text": "<b>", "bold": true},
                     {"show": "text", "text": "dim", "dim": true},
                     {"show": "text", "text": "red", "color": "red", "dim": true},
                     {"show": "command", "run": "printf '\\033]8;;https://example.org\\007site\\033]8;;\\007'"}]],
          "separator": " "})");
  // A user's layer opens in the builder, and its first pause is already held when show returns.
  auto& view = statusline.show();
  EXPECT_EQ(view.mode(), Mode::builder);
  EXPECT_EQ(view.previewCard()->accessibleName(), "Preview of the statusline");
  statusline.preview();

  // Segments join with one space: hi is 0 to 1, <b> 3 to 5 and stays literal text, dim 7 to 9, red
  // 11 to 13 and the link text site 15 to 18, which the positions below read.
  ASSERT_EQ(statusline.previewTexts(), std::vector<QString>{"hi <b> dim red site"});
  const auto colour = [&](int position) { return statusline.formatAt(position).foreground().color(); };
  EXPECT_EQ(colour(0), Tokens::Colors::terminalCyan.current());
  EXPECT_TRUE(statusline.formatAt(3).font().bold());
  EXPECT_FALSE(statusline.formatAt(0).font().bold());
  // Bold or not, every run uses the code font.
  EXPECT_EQ(statusline.formatAt(3).font().family(), codeFont().family());
  EXPECT_EQ(colour(7), Tokens::Colors::secondaryText.current());  // dim without a colour
  EXPECT_EQ(colour(11), Tokens::Colors::terminalRed.current());   // a colour wins over dim
  EXPECT_EQ(colour(16), Tokens::Colors::text.current());
  EXPECT_TRUE(statusline.formatAt(16).fontUnderline());  // the link
  EXPECT_FALSE(statusline.formatAt(0).fontUnderline());
  auto* line = static_cast<QTextEdit*>(view.previewLines().front());
  EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(line->isReadOnly());
  statusline.picture("statusline_editor_builder");

  // The new text keeps only a separator, so there are no lines to preview and a new pause is held
  // for the edit.
  statusline.edit(R"({"separator": " | "})");
  statusline.preview();
  ASSERT_NE(view.previewMessage(), nullptr);
  EXPECT_EQ(view.previewMessage()->text(), "Nothing to show yet. Add a segment.");
  EXPECT_NE(view.linesView(), nullptr);  // a layer without lines is one the builder shows
  statusline.picture("statusline_editor_empty");
}

TEST(StatuslineEditor, ALayerOfAnOrganizationNeverRunsItsCommands) {
  test::TemporaryFolder marks;
  const auto ran = marks.path() / "ran";
  const auto after = marks.path() / "after";
  // Either command would leave a file in marks if it ran; false makes this an organization's
  // layer.
  Layer statusline(R"({"lines": [[{"show": "command", "run": "touch )" + ran.string() + R"("}]], "after": "touch )" +
                            after.string() + R"("})",
                        false);
  statusline.show();
  statusline.preview();
  ASSERT_FALSE(statusline.previewTexts().empty());
  // The command segment shows as a placeholder instead of its output.
  EXPECT_EQ(statusline.previewTexts().front(), "[command]");
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_FALSE(std::filesystem::exists(after));
}

TEST(StatuslineEditor, AFormTheBuilderCannotShowIsChangedAsText) {
  // A line holding a number rather than a segment object is a form the builder cannot show.
  Layer statusline(R"({"lines": [[1]]})");
  auto& view = statusline.show();
  ASSERT_NE(view.cannotBuildBanner(), nullptr);
  EXPECT_EQ(view.cannotBuildBanner()->text(), "The text has a form the builder cannot show. Change it as text.");
  EXPECT_EQ(view.cannotBuildBanner()->tone(), Tone::warning);
  // No lines view is built while the banner stands.
  EXPECT_EQ(view.linesView(), nullptr);
  statusline.picture("statusline_editor_cannot_build");

  // Change as text switches to text mode, which is segment 1 of the mode switch.
  QTest::mouseClick(view.changeAsTextButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(view.mode(), Mode::text);
  EXPECT_EQ(view.modeSwitch()->currentIndex(), 1);
  ASSERT_NE(view.textEditor(), nullptr);
  EXPECT_EQ(view.actions(), nullptr);  // the text mode's controls are the layer editor view's
  // The text view shows the editor model's text unchanged.
  EXPECT_EQ(view.textEditor()->codeEditor()->textView()->toPlainText().toStdString(), statusline.editor->text());
  statusline.picture("statusline_editor_text");

  // Back in the builder the banner shows again, since the text still has that form.
  QTest::mouseClick(view.modeSwitch()->segment(0), Qt::LeftButton);
  settle();
  EXPECT_EQ(view.mode(), Mode::builder);
  ASSERT_NE(view.cannotBuildBanner(), nullptr);
  EXPECT_EQ(view.cannotBuildBanner()->text(), "The text has a form the builder cannot show. Change it as text.");
}

TEST(StatuslineEditor, ALayerNotLoadedYetIsAnEmptyLayerToTheBuilder) {
  Layer statusline(R"({"lines": [[{"show": "model"}]]})");
  // Built without show, the view has loaded nothing, so the builder sees an empty layer and raises
  // no banner.
  StatuslineEditor view(statusline.model, true, statusline.navigation, {}, statusline.wait);
  EXPECT_EQ(view.cannotBuildBanner(), nullptr);
  EXPECT_NE(view.linesView(), nullptr);
  EXPECT_TRUE(statusline.backend->calls("readSettings").empty());  // nothing loads before it is shown
}

TEST(StatuslineEditor, UnreadableTextShowsTheEditorsProblemAndCannotBeSaved) {
  Layer statusline(R"({"lines": [[{"show": "model"}]]})");
  auto& view = statusline.show();
  statusline.preview();
  // The edit asks a new pause; the preview after it ends it, and the view must then show the
  // message instead of old lines.
  statusline.edit("{");
  statusline.preview();
  ASSERT_TRUE(statusline.editor->problem());
  ASSERT_NE(view.cannotBuildBanner(), nullptr);
  // The banner shows the editor model's own problem text word for word.
  EXPECT_EQ(view.cannotBuildBanner()->text().toStdString(), *statusline.editor->problem());
  ASSERT_NE(view.previewMessage(), nullptr);
  EXPECT_EQ(view.previewMessage()->text(), "The text cannot be read, so there is no preview.");
  EXPECT_TRUE(view.previewLines().empty());
  ASSERT_NE(view.actions(), nullptr);
  // Saving is off while the text cannot be read, but put back stays on so the change can be
  // undone.
  EXPECT_FALSE(view.actions()->saveButton()->isEnabled());
  EXPECT_TRUE(view.actions()->putBackButton()->isEnabled());
  statusline.picture("statusline_editor_unreadable");
}

TEST(StatuslineEditor, ThePreviewRunsOnceForTheLastOfQuickEdits) {
  test::TemporaryFolder marks;
  const auto count = marks.path() / "count";
  // Each run appends one line to count and then prints word, so count holds one line per run of
  // the preview.
  const auto layer = [&](std::string_view word) {
    return R"({"lines": [[{"show": "command", "run": "echo x >> )" + count.string() + "; echo " + std::string(word) +
           R"("}]]})";
  };
  Layer statusline(layer("first"));
  statusline.show();
  statusline.edit(layer("second"));
  statusline.edit(layer("third"));
  statusline.edit(layer("fourth"));
  EXPECT_EQ(statusline.wait->asked().size(), 4u);  // the first show, then one per edit
  // No preview has run yet, since every pause is still held.
  EXPECT_FALSE(std::filesystem::exists(count));
  // Releasing only the newest pause runs the preview once, with the text of the last edit.
  statusline.preview();
  EXPECT_EQ(statusline.previewTexts(), std::vector<QString>{"fourth"});
  std::ifstream runs(count);
  std::string line;
  int lines = 0;
  while (std::getline(runs, line)) ++lines;
  // One line in count: the three pauses asked before the last never ran their previews.
  EXPECT_EQ(lines, 1);

  // An editor closed during the pause previews nothing.
  statusline.edit(layer("fifth"));
  EXPECT_EQ(statusline.wait->held(), 1u);
  // Closing the editor ends its held pause without running the preview.
  statusline.view.reset();
  settle();
  EXPECT_EQ(statusline.wait->held(), 0u);
  // Two bytes are the x and newline of the single earlier run, so the fifth text never ran.
  EXPECT_EQ(std::filesystem::file_size(count), 2u);
}

TEST(StatuslineEditor, SaveFollowsTheModeAndThePagesAction) {
  Layer statusline(R"({"lines": [[{"show": "model"}]]})");
  int pageSaves = 0;
  // The page's action only counts its calls, so saves() staying at 0 shows that Ctrl+S ran the
  // page's action and not a save of its own.
  auto& view = statusline.show(true, [&pageSaves]() -> QCoro::Task<void> {
    ++pageSaves;
    co_return;
  });
  statusline.edit(R"({"lines": [[{"show": "model"}, {"show": "cost"}]]})");
  // The edit makes the layer differ from the stored one, which turns save on.
  ASSERT_TRUE(view.actions()->saveButton()->isEnabled());
  statusline.pressSave();
  EXPECT_EQ(pageSaves, 1);
  EXPECT_EQ(statusline.saves(), 0u);

  // In text mode the layer editor view's Ctrl+S is the only one, also after a round trip.
  view.setMode(Mode::text);
  settle();
  view.setMode(Mode::builder);
  settle();
  view.setMode(Mode::text);
  settle();
  statusline.pressSave();
  // Exactly one more call: the round trip between modes leaves a single Ctrl+S in text mode.
  EXPECT_EQ(pageSaves, 2);
}

TEST(StatuslineEditor, APersonWhoMayOnlyReadCanPutBackButNotSave) {
  Layer statusline(R"({"lines": [[{"show": "model"}]]})");
  auto& view = statusline.show(false);
  // Showing reads the layer once.
  EXPECT_EQ(statusline.backend->calls("readSettings").size(), 1u);
  EXPECT_FALSE(view.actions()->saveButton()->isEnabled());
  EXPECT_FALSE(view.actions()->putBackButton()->isEnabled());
  // An edit turns put back on even without the right to save, so a person can undo what they
  // typed.
  statusline.edit(R"({"lines": [[{"show": "cost"}]]})");
  EXPECT_FALSE(view.actions()->saveButton()->isEnabled());
  EXPECT_TRUE(view.actions()->putBackButton()->isEnabled());
  // Ctrl+S in a read-only editor saves nothing.
  statusline.pressSave();
  EXPECT_EQ(statusline.saves(), 0u);
  statusline.picture("statusline_editor_read_only");

  // The modes can still be switched; a loaded layer shown again is not fetched again.
  QTest::mouseClick(view.modeSwitch()->segment(1), Qt::LeftButton);
  settle();
  EXPECT_EQ(view.mode(), Mode::text);
  // show builds a new editor, which opens in builder mode, over the same model that has already
  // loaded, so readSettings stays at one.
  statusline.show(false);
  EXPECT_EQ(statusline.view->mode(), Mode::builder);
  EXPECT_EQ(statusline.backend->calls("readSettings").size(), 1u);
}

TEST(StatuslineEditor, OnANarrowPageTheInspectorGoesUnderTheLinesSoNothingStandsOutOfView) {
  Layer statusline(R"({"lines": [[{"show": "model"}]]})");
  auto& view = statusline.show();
  ASSERT_NE(view.linesView(), nullptr);
  ASSERT_NE(view.inspector(), nullptr);
  // A widget's rectangle in the editor's coordinates, so areas from different parents can be
  // compared.
  const auto placeOf = [&view](QWidget* widget) { return QRect(widget->mapTo(&view, QPoint()), widget->size()); };
  // The areas the lines and the inspector scroll in.
  const auto lines = [&] { return placeOf(view.linesView()->parentWidget()->parentWidget()); };
  const auto inspector = [&] { return placeOf(view.inspector()->parentWidget()->parentWidget()); };
  // On the wide page the inspector's area starts right of the lines' area and beside them.
  EXPECT_GE(inspector().left(), lines().right()) << "a wide page holds them beside each other";
  EXPECT_LT(inspector().top(), lines().bottom());

  // About the width a small screen leaves the page: the editor asks for no more, so it is never
  // scrolled sideways, and the mode row's buttons stand inside it.
  view.resize(360, 1200);
  settle();
  EXPECT_LE(view.minimumSizeHint().width(), 360);
  EXPECT_GE(inspector().top(), lines().bottom());
  // A rectangle starting at 0 ends at width - 1, so this keeps the inspector inside the view.
  EXPECT_LE(inspector().right(), view.width() - 1);
  for (QWidget* button : {static_cast<QWidget*>(view.actions()->putBackButton()),
                          static_cast<QWidget*>(view.actions()->saveButton())}) {
    // The put back and save buttons lie wholly within the view.
    EXPECT_TRUE(view.rect().contains(placeOf(button))) << button->objectName().toStdString();
  }
  statusline.picture("statusline_editor_narrow");

  // Widening again puts them side by side, so the layout switches both ways.
  view.resize(1100, 720);
  settle();
  EXPECT_GE(inspector().left(), lines().right());
}

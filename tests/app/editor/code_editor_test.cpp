/*
 * Tests the JSON code editor and its mapping between byte offsets and character places. Marks and
 * completion work in UTF-8 byte offsets of the text, while the Qt view works in UTF-16 positions,
 * and TextOffsets converts between the two. BoundEditor feeds every edit back through update with
 * the same marks and a scripted completion provider. The tests check mark underlines and tooltips,
 * the caret's colour, the completion list, how outside text replaces what the view holds, find,
 * and keyboard focus moves. Several checks read colours off grabbed pictures.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "editor/code_editor.hpp"
#include "editor/text_offsets.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using qv::testing::savePicture;
using qv::testing::ScopedLook;

namespace {

// Offers keys where the text before the caret ends in a quote or a letter, recording each byte
// offset it is asked at. The offer replaces the quote and letters before the caret.
struct ScriptedProvider {
  // The byte offsets the provider was called with, in call order. Tests read it to see whether and
  // where completion was asked.
  std::vector<std::size_t> asked;
  // Points at the bound text, so the provider sees the latest edit; it must be set before the
  // provider is first called.
  const std::string* text = nullptr;
  std::vector<std::string> keys = {"\"model\": \"\"", "\"env\": {}"};

  CompletionProvider provider() {
    // Walks back over ASCII letters from `at`. If the byte before them is a quote, the keys are
    // offered for the range from that quote to `at`: for "{\"mo" with at 4 the range is 1 to 4;
    // for "{}" with at 1 nothing is offered. The cast to unsigned char keeps bytes of multi-byte
    // characters valid input to isalpha.
    return [this](std::size_t at) -> std::optional<CodeCompletion> {
      asked.push_back(at);
      std::size_t start = at;
      while (start > 0 && std::isalpha(static_cast<unsigned char>((*text)[start - 1]))) --start;
      if (start == 0 || (*text)[start - 1] != '"') return std::nullopt;
      return CodeCompletion{{start - 1, at}, keys};
    };
  }
};

// An editor bound as the layer editor binds it: every edit goes back in with the same marks.
struct BoundEditor {
  CodeEditor editor;
  std::string text;
  bool editable = true;
  std::vector<CodeMark> marks;
  ScriptedProvider scripted;

  // scripted.text is set before the first apply so the provider reads this string. The edited
  // connection stores each edit and applies it back, so text holds what was typed.
  explicit BoundEditor(std::string start) : text(std::move(start)) {
    scripted.text = &text;
    QObject::connect(&editor, &CodeEditor::edited, [this](const std::string& edited) {
      text = edited;
      apply();
    });
    apply();
    editor.resize(420, 200);
    editor.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Gives the text view focus so key clicks reach it.
    editor.textView()->setFocus();
  }
  // Pushes the current text, editability and marks, with a fresh provider, as an outside update.
  // Tests change the fields and call this.
  void apply() { editor.update(text, editable, marks, scripted.provider()); }
  CompletingTextView& view() { return *editor.textView(); }
  // The completer's popup is the list whose visibility and rows the tests check.
  QAbstractItemView& list() { return *editor.textView()->completer()->popup(); }
  // Positions here are UTF-16 places in the view, not bytes.
  void caretAt(int position) {
    QTextCursor cursor = view().textCursor();
    cursor.setPosition(position);
    view().setTextCursor(cursor);
  }
};

}  // namespace

TEST(TextOffsets, MapsThePlacesOfTheSameCharactersAndNothingInsideOne) {
  // "é" is two bytes and one unit; "😀" four bytes and two units.
  const TextOffsets offsets(QStringLiteral("aé😀b"));
  // 1 + 2 + 4 + 1 gives 8 bytes, against 5 UTF-16 units.
  EXPECT_EQ(offsets.utf8Length(), 8u);
  // Byte 1 starts "é" at place 1, byte 3 starts the emoji at place 2, byte 7 is "b" at place 4,
  // and byte 8, the end, is place 5. Bytes 2 and 4 to 6 fall inside a character and 9 lies past
  // the end, so they map to nothing.
  const std::vector<std::pair<std::size_t, std::optional<int>>> cases = {
      {0, 0}, {1, 1}, {2, std::nullopt}, {3, 2}, {4, std::nullopt}, {5, std::nullopt}, {6, std::nullopt},
      {7, 4}, {8, 5}, {9, std::nullopt}};
  for (const auto& [byte, position] : cases) EXPECT_EQ(offsets.utf16At(byte), position) << byte;
  // Many at once, in any order, in one walk: the same places.
  std::vector<std::size_t> bytes;
  // Asked in reverse order, so the batch call must answer in the order asked.
  for (auto each = cases.rbegin(); each != cases.rend(); ++each) bytes.push_back(each->first);
  const std::vector<std::optional<int>> places = offsets.utf16At(bytes);
  for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(places[n], cases[cases.size() - 1 - n].second) << bytes[n];
  EXPECT_EQ(offsets.utf8At(3), std::nullopt);  // between the halves of the pair
  // utf8At goes the other way: place 4 ("b") is byte 7, place 5 (the end) is byte 8, and place 6
  // is past the end.
  EXPECT_EQ(offsets.utf8At(4), 7u);
  EXPECT_EQ(offsets.utf8At(5), 8u);
  EXPECT_EQ(offsets.utf8At(6), std::nullopt);
  EXPECT_EQ(offsets.utf8At(-1), std::nullopt);
}

TEST(CodeEditor, MarksAndTheCaretCrossInUtf8Bytes) {
  ScopedLook light(false);
  // The text's bytes are "[" 0, quote 1, the emoji 2 to 5, quote 6, comma 7, "1" 8 and "]" 9, ten
  // in all. Marks 8–9 and 9–10 are drawn. Mark 3–5 starts inside the emoji and 10–11 runs past the
  // end, so both are dropped.
  BoundEditor bound("[\"😀\",1]");
  bound.marks = {{{8, 9}, Tone::danger, "Expected a string."},
                 {{3, 5}, Tone::warning, "inside a character"},
                 {{10, 11}, Tone::warning, "ends past the text"},
                 {{9, 10}, Tone::accent, "ends at the end"}};
  bound.apply();
  const std::vector<CompletingTextView::Underline>& drawn = bound.view().underlines();
  ASSERT_EQ(drawn.size(), 2U);
  const QString shown = bound.view().toPlainText();
  // In the view the emoji takes two places, so "1" sits at 6 and "]" at 7.
  EXPECT_EQ(shown.mid(drawn[0].start, drawn[0].end - drawn[0].start), QStringLiteral("1"));
  EXPECT_EQ(shown.mid(drawn[1].start, drawn[1].end - drawn[1].start), QStringLiteral("]"));
  EXPECT_EQ(drawn[0].tone, Tone::danger);
  const QImage picture = savePicture(*bound.view().viewport(), "code-editor-mark-light");
  // Under the "1" a line 2 thick in the danger colour; under the "," none.
  QTextCursor one(bound.view().document());
  // Place 6 is just before the "1": 3 pixels right of that edge lies on the "1", 3 pixels left on
  // the comma.
  one.setPosition(6);
  const QRect place = bound.view().cursorRect(one);
  const QColor danger = Tokens::Colors::danger.current();
  auto underlined = [&](int x) {
    int rows = 0;
    for (int y = place.top(); y < place.bottom() + 6; ++y) rows += qv::testing::near(picture.pixelColor(x, y), danger);
    return rows;
  };
  EXPECT_EQ(underlined(place.left() + 3), 2);
  EXPECT_EQ(underlined(place.left() - 3), 0);

  // Place 7 maps to byte 9. The byte before it is "1", neither a letter nor a quote, so the
  // provider returns nothing.
  bound.caretAt(7);  // after the "1"
  QTest::keyClick(&bound.view(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(bound.scripted.asked, std::vector<std::size_t>{9});
  EXPECT_FALSE(bound.list().isVisible());  // no quote before it: nothing offered
}

// How many rows under the character at `position` (UTF-16) the viewport's picture draws in
// `colour`.
int underlinedRows(CompletingTextView& view, const QImage& picture, int position, const QColor& colour) {
  QTextCursor at(view.document());
  at.setPosition(position);
  const QRect place = view.cursorRect(at);
  int rows = 0;
  for (int y = place.top(); y < place.bottom() + 6; ++y) rows += qv::testing::near(picture.pixelColor(place.left() + 3, y), colour);
  return rows;
}

// Sends a tooltip event 2 pixels right of the character's middle and reads the tooltip's text if
// one opened. It hides the tooltip so the next call starts with none.
QString tooltipAt(CompletingTextView& view, int position) {
  QTextCursor at(view.document());
  at.setPosition(position);
  const QPoint point = view.cursorRect(at).center() + QPoint(2, 0);
  QHelpEvent help(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
  QApplication::sendEvent(view.viewport(), &help);
  const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return text;
}

TEST(CodeEditor, MarksOfALongTextAreDrawnWhereverItIsScrolledAndFollowEditsUntilNewOnesComeIn) {
  ScopedLook light(false);
  // 3,000 lines, a warning under each line's key, and one danger mark over the whole text.
  std::string text = "{\n";
  std::vector<CodeMark> marks{{{0, 0}, Tone::danger, "the whole text"}};
  // Each line is two spaces, the quoted key, ": 1," and a break. The mark starts 2 bytes past the
  // line's start, so it covers just the key with its quotes. The text is ASCII, so byte offsets
  // equal view positions.
  for (int line = 0; line < 3000; ++line) {
    const std::string key = "\"key" + std::to_string(line) + "\"";
    marks.push_back({{text.size() + 2, text.size() + 2 + key.size()}, Tone::warning, "line " + std::to_string(line)});
    text += "  " + key + ": 1,\n";
  }
  text += "  \"end\": 1\n}";
  // The whole-text mark can only be given its end once the text's full length is known.
  marks.front().range.end = text.size();
  CodeEditor editor;
  editor.update(text, true, marks, {});
  editor.resize(420, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  CompletingTextView& view = *editor.textView();
  const QColor warning = Tokens::Colors::warning.current();

  // Scrolls to the end so the last key is drawn; the grab holds only the visible part.
  view.moveCursor(QTextCursor::End);
  view.ensureCursorVisible();
  const QString shown = view.toPlainText();
  const int lastKey = static_cast<int>(shown.lastIndexOf(QStringLiteral("\"key2999\"")));
  QImage picture = view.viewport()->grab().toImage();
  EXPECT_EQ(underlinedRows(view, picture, lastKey, warning), 2);
  // The key's tooltip names its own line's mark, which lies over it as well as the whole-text
  // mark.
  EXPECT_TRUE(tooltipAt(view, lastKey + 1).contains(QStringLiteral("line 2999")));
  // Where only the mark over the whole text lies, its own text shows: a later mark wins only
  // where it lies.
  EXPECT_TRUE(tooltipAt(view, static_cast<int>(shown.lastIndexOf(QStringLiteral("end")))).contains(
      QStringLiteral("the whole text")));
  savePicture(*view.viewport(), "code-editor-long-text-end-light");

  // Typed before the last key without new marks: its underline moves with it.
  QTextCursor before(view.document());
  before.setPosition(lastKey);
  before.insertText(QStringLiteral("xy"));
  ASSERT_EQ(view.underlines().size(), marks.size());
  const CompletingTextView::Underline& moved = view.underlines()[3000];
  EXPECT_EQ(view.toPlainText().mid(moved.start, moved.end - moved.start), QStringLiteral("\"key2999\""));
  picture = view.viewport()->grab().toImage();
  // After "xy" the key starts 2 later; its old place now holds "x", which has no underline.
  EXPECT_EQ(underlinedRows(view, picture, lastKey + 2, warning), 2);
  EXPECT_EQ(underlinedRows(view, picture, lastKey, warning), 0);
}

TEST(CodeEditor, TheCaretIsDrawnInTheAccentColourOnlyWhileEditable) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    BoundEditor bound("{\"model\": \"x\"}");
    bound.caretAt(3);
    const QRect caret = bound.view().cursorRect();
    const QColor accent = Tokens::Colors::accent.current();
    auto caretRows = [&](const QImage& picture) {
      int rows = 0;
      for (int y = caret.top(); y <= caret.bottom(); ++y) rows += qv::testing::near(picture.pixelColor(caret.left(), y), accent);
      return rows;
    };
    const QImage shown = savePicture(*bound.view().viewport(), dark ? "code-editor-caret-dark" : "code-editor-caret-light");
    // A caret drawn in the accent colour covers at least all but one row of its rectangle in the
    // sampled column.
    EXPECT_GE(caretRows(shown), caret.height() - 1);

    bound.editable = false;
    // Made read-only through update, the same column shows no accent pixel.
    bound.apply();
    EXPECT_EQ(caretRows(bound.view().viewport()->grab().toImage()), 0);
  }
}

TEST(CodeEditor, TypingAQuoteOpensTheListWhereOtherEditsOpenNothing) {
  ScopedLook light(false);
  BoundEditor bound("{}");
  bound.caretAt(1);
  QTest::keyClicks(&bound.view(), QStringLiteral("\""));
  // The typed quote goes out through edited. The provider is asked at byte 2, right after the
  // quote, and the list opens with both keys and the first one current.
  EXPECT_EQ(bound.text, "{\"}");
  ASSERT_TRUE(bound.list().isVisible());
  EXPECT_EQ(bound.list().currentIndex().row(), 0);
  EXPECT_EQ(bound.scripted.asked.back(), 2u);
  savePicture(bound.list(), "code-editor-list-light");
  EXPECT_EQ(bound.list().model()->rowCount(), 2);

  // A letter narrows nothing but asks again; a colon or a deletion opens nothing.
  QTest::keyClick(&bound.list(), Qt::Key_Escape);
  EXPECT_FALSE(bound.list().isVisible());
  EXPECT_EQ(bound.text, "{\"}");
  // After Escape, ":" makes "{\":}" and Backspace removes it again; neither opens the list.
  QTest::keyClicks(&bound.view(), QStringLiteral(":"));
  EXPECT_FALSE(bound.list().isVisible());
  QTest::keyClick(&bound.view(), Qt::Key_Backspace);
  EXPECT_EQ(bound.text, "{\"}");
  EXPECT_FALSE(bound.list().isVisible());

  // With a selection, Ctrl+Space shows nothing and asks nothing.
  const std::size_t askedBefore = bound.scripted.asked.size();
  QTextCursor cursor = bound.view().textCursor();
  cursor.setPosition(0);
  cursor.setPosition(2, QTextCursor::KeepAnchor);
  bound.view().setTextCursor(cursor);
  QTest::keyClick(&bound.view(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(bound.list().isVisible());
  EXPECT_EQ(bound.scripted.asked.size(), askedBefore);
}

TEST(CodeEditor, ChoosingAnEntryEndingInEmptyQuotesPutsTheCaretBetweenThem) {
  ScopedLook dark(true);
  BoundEditor bound("{\n  \n}");
  // Place 4 is on the empty line, after its two spaces.
  bound.caretAt(4);
  QTest::keyClicks(&bound.view(), QStringLiteral("\"mo"));
  ASSERT_TRUE(bound.list().isVisible());
  savePicture(bound.editor, "code-editor-typed-dark");
  savePicture(bound.list(), "code-editor-list-dark");
  // Before Return the text is "{\n  \"mo\n}", so the offer covers bytes 4 to 7: the quote and
  // "mo". The 11-character entry replaces them and ends in "", so the caret goes one back from its
  // end: 4 + 11 - 1 = 14.
  QTest::keyClick(&bound.list(), Qt::Key_Return);
  EXPECT_FALSE(bound.list().isVisible());
  EXPECT_EQ(bound.text, "{\n  \"model\": \"\"\n}");
  EXPECT_EQ(bound.view().textCursor().position(), 4 + 11 - 1);
  EXPECT_FALSE(bound.view().textCursor().hasSelection());

  // The second entry, chosen with the arrow keys, keeps the caret at its end.
  bound.caretAt(bound.view().toPlainText().size() - 2);
  QTest::keyClicks(&bound.view(), QStringLiteral(",\"e"));
  ASSERT_TRUE(bound.list().isVisible());
  QTest::keyClick(&bound.list(), Qt::Key_Down);
  QTest::keyClick(&bound.list(), Qt::Key_Return);
  // "\"env\": {}" does not end in empty quotes, so the caret stays at its end, again just before
  // "\n}".
  EXPECT_EQ(bound.text, "{\n  \"model\": \"\",\"env\": {}\n}");
  EXPECT_EQ(bound.view().textCursor().position(), bound.view().toPlainText().size() - 2);
}

TEST(CodeEditor, TextFromOutsideKeepsTheCaretWhereItFitsAndIsOneUndoStep) {
  BoundEditor bound("{}");
  bound.caretAt(1);
  QTest::keyClicks(&bound.view(), QStringLiteral("\"a\": 1"));
  bound.list().hide();
  EXPECT_EQ(bound.text, "{\"a\": 1}");
  // markDrawings counts how often the editor has drawn marks. The later steps check that it rises
  // only when the text or the marks change.
  const int drawings = bound.editor.markDrawings();

  // Put back from outside: shorter than the caret's place.
  bound.text = "{}";
  bound.apply();
  EXPECT_EQ(bound.view().toPlainText(), QStringLiteral("{}"));
  // The caret was at 7, after the typed text. The new text has only two places, so the caret goes
  // to its end, 2.
  EXPECT_EQ(bound.view().textCursor().position(), 2);
  EXPECT_GT(bound.editor.markDrawings(), drawings);

  // The same text and marks again draw nothing; new marks on the same text draw.
  const int settled = bound.editor.markDrawings();
  bound.apply();
  EXPECT_EQ(bound.editor.markDrawings(), settled);
  bound.marks = {{{0, 1}, Tone::accent, "x"}};
  bound.apply();
  EXPECT_EQ(bound.editor.markDrawings(), settled + 1);

  // Longer text keeps the caret; undo brings back what was typed.
  bound.caretAt(1);
  bound.text = "{\"b\": 2}";
  bound.apply();
  EXPECT_EQ(bound.view().textCursor().position(), 1);
  // Each outside text was one undo step: the first Ctrl+Z brings back "{}", and the second brings
  // back the typed "{\"a\": 1}".
  QTest::keyClick(&bound.view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(bound.view().toPlainText(), QStringLiteral("{}"));
  QTest::keyClick(&bound.view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(bound.view().toPlainText(), QStringLiteral("{\"a\": 1}"));
  EXPECT_EQ(bound.text, "{\"a\": 1}");  // an undo is an edit: it goes back out
}

TEST(CodeEditor, ReadOnlyTakesNoTypingAndOffersNothingAndTooltipsArePlain) {
  ScopedLook light(false);
  BoundEditor bound("{\"k\": 1}");
  bound.editable = false;
  bound.marks = {{{6, 7}, Tone::warning, "<b>x</b>"}};
  bound.apply();
  bound.caretAt(2);
  // Read-only: typed keys change nothing, and Ctrl+Space never calls the provider.
  QTest::keyClicks(&bound.view(), QStringLiteral("\"zz"));
  EXPECT_EQ(bound.view().toPlainText(), QStringLiteral("{\"k\": 1}"));
  QTest::keyClick(&bound.view(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(bound.list().isVisible());
  EXPECT_TRUE(bound.scripted.asked.empty());

  // The pointer resting on the "1" shows the mark's text as written.
  QTextCursor one(bound.view().document());
  one.setPosition(6);
  const QRect place = bound.view().cursorRect(one);
  const QPoint at = place.center() + QPoint(2, 0);
  QHelpEvent help(QEvent::ToolTip, at, bound.view().viewport()->mapToGlobal(at));
  QApplication::sendEvent(bound.view().viewport(), &help);
  ASSERT_TRUE(QToolTip::isVisible());
  // The mark's text comes escaped, so its tags show as written instead of as formatting.
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
  QToolTip::hideText();
}

TEST(CodeEditor, FindsIncrementallyAndIsTallEnoughOfferedNoHeight) {
  BoundEditor bound("{\"env\": {}, \"model\": \"x\"}");
  // A new editor with no height given has a size hint 256 pixels high.
  EXPECT_EQ(CodeEditor().sizeHint().height(), 256);
  EXPECT_EQ(bound.view().accessibleName(), QStringLiteral("Settings as JSON"));
  QTest::keyClick(&bound.view(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bound.editor.findField()->isVisible());
  QTest::keyClicks(bound.editor.findField(), QStringLiteral("mod"));
  EXPECT_EQ(bound.view().textCursor().selectedText(), QStringLiteral("mod"));
  // In "{\"env\": {}, \"model\": \"x\"}" the "m" of model is at 13. The search follows the typing,
  // so "mod" ends up selected there.
  EXPECT_EQ(bound.view().textCursor().selectionStart(), 13);
  QTest::keyClick(bound.editor.findField(), Qt::Key_Escape);
  EXPECT_FALSE(bound.editor.findField()->isVisible());
}

TEST(CodeEditor, CtrlTabLeavesTheTextForwardAndCtrlShiftTabBackWhileTabTypesATab) {
  QWidget window;
  auto* before = new QPushButton(QStringLiteral("Before"));
  auto* editor = new CodeEditor;
  auto* after = new QPushButton(QStringLiteral("After"));
  auto* column = new QVBoxLayout(&window);
  column->addWidget(before);
  column->addWidget(editor);
  column->addWidget(after);
  std::string text = "{}";
  QObject::connect(editor, &CodeEditor::edited, [&text](const std::string& edited) { text = edited; });
  editor->update(text, true, {}, {});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  CompletingTextView& view = *editor->textView();
  EXPECT_EQ(view.accessibleDescription(),
            "Tab types a tab. Ctrl+Tab moves to the next control, Ctrl+Shift+Tab to the previous one.");

  // Ctrl+Shift+Tab comes as Backtab from some keyboards and as Tab with Shift from others.
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QWidget* reached;
  };
  // Each press lists its key, its modifiers and the widget that should get focus.
  for (const Press& press : {Press{Qt::Key_Tab, Qt::ControlModifier, after},
                             Press{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before},
                             Press{Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, before}}) {
    // Focus goes back on the view before each press. A Ctrl combination must move focus and leave
    // the view, the bound string and the edited output unchanged.
    view.setFocus(Qt::MouseFocusReason);
    QTest::keyClick(&view, press.key, press.modifiers);
    EXPECT_EQ(QApplication::focusWidget(), press.reached) << press.key << " " << press.modifiers.toInt();
    EXPECT_EQ(view.toPlainText(), "{}");
    EXPECT_EQ(text, "{}");
  }

  view.setFocus(Qt::MouseFocusReason);
  // A plain Tab is typed into the text at the caret, here before the "{".
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &view);
  EXPECT_EQ(view.toPlainText(), "\t{}");
}

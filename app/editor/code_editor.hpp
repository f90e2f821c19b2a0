#pragma once
// The editor of a settings layer's JSON text: a monospaced plain-text editor whose findings are
// underlined in their tone with the explanation on hover, which offers keys and values at the
// caret while typing (and on Ctrl+Space), with undo and a find bar (Ctrl+F). It knows nothing of
// settings: the text, the editable flag, the marks and the completion provider come in through
// `update`, and every edit goes out whole through `edited`. Every offset that crosses to the
// model counts UTF-8 bytes; a mark or completion whose range does not fit the text is skipped.

#include <QCompleter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/json_locations.hpp"
#include "kit/tone.hpp"

namespace qv {

struct CodeMark {
  ByteRange range;  // UTF-8 byte offsets
  Tone tone = Tone::neutral;
  std::string text;  // shown while the pointer rests on the range
  friend bool operator==(const CodeMark&, const CodeMark&) = default;
};

struct CodeCompletion {
  ByteRange range;                   // what a chosen entry replaces
  std::vector<std::string> choices;  // each the whole text that replaces `range`, in order
  friend bool operator==(const CodeCompletion&, const CodeCompletion&) = default;
};

// Asked at the caret's UTF-8 byte offset.
using CompletionProvider = std::function<std::optional<CodeCompletion>(std::size_t)>;

// The text view: completion at the caret through an unfiltered popup list, and the marks'
// explanations as plain-text tooltips.
class CompletingTextView : public QPlainTextEdit {
  Q_OBJECT

 public:
  // The text of the mark an underline stands for, by the mark's place in its list: made only
  // when the pointer rests on the underline.
  using MarkText = std::function<QString(std::size_t)>;

  explicit CompletingTextView(MarkText markText, QWidget* parent = nullptr);

  void setCompletion(CompletionProvider completion);
  bool hasCompletion() const { return static_cast<bool>(completion_); }
  // Shows the list of choices at the caret when there are any; hides it otherwise.
  void complete();
  QCompleter* completer() const { return completer_; }
  bool isInsertingCompletion() const { return isInsertingCompletion_; }

  // Underlines to draw, already mapped to UTF-16 positions.
  struct Underline {
    int start;
    int end;
    Tone tone;
    std::size_t mark;  // its mark's place in the list, for the tooltip
    friend bool operator==(const Underline&, const Underline&) = default;
  };
  // Only those over the lines in view are looked at when drawing, however many the text holds;
  // until others come in they follow the edits of the text, as a cursor would.
  void setUnderlines(std::vector<Underline> underlines);
  // In their order, where they stand now.
  const std::vector<Underline>& underlines() const { return underlines_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Offer {
    int start;
    int end;
    QStringList choices;
  };
  std::optional<Offer> completionAtCursor() const;
  void insertCompletion(const QString& entry);
  // The underlines that reach into [from, to), in their order: a later one is drawn over an
  // earlier one.
  std::vector<std::size_t> underlinesWithin(int from, int to) const;
  void followEdit(int position, int removed, int added);

  MarkText markText_;
  CompletionProvider completion_;
  bool isInsertingCompletion_ = false;
  QCompleter* completer_;
  QStringListModel* choices_;
  std::optional<Offer> offer_;  // the range the open list replaces
  std::vector<Underline> underlines_;
  // The underlines by start, and for each place in that order the greatest end up to it: the
  // underlines reaching into a range are found by halving instead of looking at every one.
  std::vector<std::size_t> byStart_;
  std::vector<int> reach_;
  // The text view draws its own caret in the palette's text colour; this one is the accent.
  void showCaret();
  QTimer* caretBlink_;
  bool isCaretShown_ = false;
};

class CodeEditor : public QWidget {
  Q_OBJECT

 public:
  explicit CodeEditor(QWidget* parent = nullptr);

  // Brings the inputs in: the text (put into the editor only when it differs, in one undo step,
  // the caret kept where the new text allows), whether it can be edited (a read-only editor
  // offers no completion), the marks (drawn again only when they or the text changed) and the
  // completion provider (none: no completion).
  void update(const std::string& text, bool isEditable, std::vector<CodeMark> marks,
              CompletionProvider completion);

  CompletingTextView* textView() const { return view_; }
  QLineEdit* findField() const { return find_; }
  // How many times the marks were drawn.
  int markDrawings() const { return markDrawings_; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  // The whole text after each edit of the person's, as UTF-8.
  void edited(const std::string& text);

 private:
  void drawMarks();
  void contentsChanged(int position, int removed, int added);
  void textChanged();
  void findNext(bool fromSelectionStart);

  CompletingTextView* view_;
  QWidget* findBar_;
  QLineEdit* find_;
  std::string text_;  // what the view holds, as UTF-8
  bool applying_ = false;  // text from outside going in: neither an edit nor typing
  std::optional<QString> typed_;
  std::vector<CodeMark> marked_;
  std::string markedText_;
  int markDrawings_ = 0;
};

}  // namespace qv

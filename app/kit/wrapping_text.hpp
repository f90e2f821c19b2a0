#pragma once
// A text that wraps onto as many lines as the width allows and is never cut: lines break at
// word boundaries, and a word longer than the line (a path, a hash, a value without spaces)
// breaks anywhere, so no text can make its box wider than the room it is given. The text is
// shown exactly as given: code pieces between backticks only change the font (no markup is
// ever read), and line breaks in the text start new lines. The text can be selected with the
// mouse (a double click takes a word) and copied with Ctrl+C or the context menu.
//
// Its colour is the widget's window text colour (`Tokens::setTextColor`); what is selected is
// drawn in the colour on the accent over the accent.

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <string_view>

namespace qv {

class WrappingText : public QWidget {
  Q_OBJECT

 public:
  explicit WrappingText(QWidget* parent = nullptr);
  // `text` shown as typed.
  explicit WrappingText(const QString& text, QWidget* parent = nullptr);

  // Shows `text` as typed.
  void setText(const QString& text);
  // Shows the pieces of `text` (see kit/code_text.hpp), the code pieces in the code font.
  void setCodeFormattedText(std::string_view text);
  // What is shown, backticks of code pieces left out.
  const QString& text() const { return text_; }

  // A text as shown: the characters, and the ranges set in the code font.
  struct Shown {
    QString text;
    QList<QTextLayout::FormatRange> formats;
  };
  // The pieces of `text` as `setCodeFormattedText` shows them.
  static Shown codeFormatted(std::string_view text);
  // The height `shown` takes at `width` in `font`, as shown by this widget, worked out without
  // one: a list of thousands of texts measures them all but makes only those in view.
  static int heightOf(const Shown& shown, const QFont& font, int width);

  // Qt::AlignLeft (the default) or Qt::AlignHCenter: each line centred in the width.
  void setAlignment(Qt::Alignment alignment);

  // Qt::TextSelectableByMouse (the default) or Qt::NoTextInteraction.
  void setTextInteractionFlags(Qt::TextInteractionFlags flags);
  Qt::TextInteractionFlags textInteractionFlags() const { return flags_; }
  bool hasSelectedText() const { return selectionStart() != selectionEnd(); }
  QString selectedText() const;
  void selectAll();

  // The distance from the top to the baseline of the first line, at the current width.
  int firstBaseline() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // The whole text on lines of its own; the least width is one character's.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void setShown(QString text, QList<QTextLayout::FormatRange> formats);
  // Lays the text out at `width` unless it is laid out at that width already; gives its height.
  int layOut(int width) const;
  int positionAt(QPointF point) const;
  int selectionStart() const { return std::min(anchor_, cursor_); }
  int selectionEnd() const { return std::max(anchor_, cursor_); }
  void copy() const;
  bool selectable() const { return flags_.testFlag(Qt::TextSelectableByMouse); }

  QString text_;
  mutable QTextLayout layout_;
  mutable int laidOutWidth_ = -1;
  mutable int laidOutHeight_ = 0;
  mutable int naturalWidth_ = -1;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  Qt::TextInteractionFlags flags_ = Qt::TextSelectableByMouse;
  int anchor_ = 0;
  int cursor_ = 0;
  bool selecting_ = false;
};

}  // namespace qv

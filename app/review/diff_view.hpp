#pragma once
// A file before and after a write, as a line diff in one framed box: only the changed lines,
// each with three unchanged lines around it; runs of lines far apart are parted by a row
// showing "⋯". Each line shows its old and new numbers, a mark (" ", "+" or "−") and its text in
// the monospaced font, wrapping anywhere, on the tint of its kind. The box never grows wider
// than the room it is given. A pure view of a diff the caller computed.

#include <QWidget>

#include <vector>

#include "kit/wrapping_text.hpp"
#include "text/text_diff.hpp"

namespace qv {

class DiffBody;

// One line of a diff; made by `DiffView` only. The numbers are painted in columns of the width
// the view gives every line, and are not accessible; the mark is named for its kind.
class DiffLine : public QWidget {
 public:
  DiffLine(const TextDiff::Line& line, int numberWidth, QWidget* parent = nullptr);

  const TextDiff::Line& line() const { return line_; }
  // The numbers as shown; empty where the line has none.
  QString beforeText() const;
  QString afterText() const;
  // Where the numbers are painted, right-aligned.
  QRect beforeRect() const;
  QRect afterRect() const;
  QWidget* markView() const { return mark_; }
  WrappingText* textView() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyLook();

  TextDiff::Line line_;
  int numberWidth_;
  QWidget* mark_;
  WrappingText* text_;
};

class DiffView : public QWidget {
 public:
  explicit DiffView(QWidget* parent = nullptr);
  explicit DiffView(TextDiff diff, QWidget* parent = nullptr);

  // Draws `diff`; a diff equal to the one shown changes nothing.
  void setDiff(TextDiff diff);
  const TextDiff& diff() const { return diff_; }

  // The lines shown, top to bottom.
  std::vector<DiffLine*> lines() const;
  // The rows between two runs of lines.
  int separatorCount() const;
  // Where those rows are, in this view.
  std::vector<QRect> separatorRects() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();

  TextDiff diff_;
  DiffBody* body_ = nullptr;
};

}  // namespace qv

#pragma once
// A file before and after a write, as a line diff in one framed box: only the changed lines,
// each with three unchanged lines around it; runs of lines far apart are parted by a row
// showing "⋯". Each line shows its old and new numbers, a mark (" ", "+" or "−") and its text in
// the monospaced font, wrapping anywhere, on the tint of its kind. The box never grows wider
// than the room it is given. A pure view of a diff the caller computed.
//
// Only the lines in view are made: a file with every line changed shows thousands of lines, and
// the box is as high as all of them, but only the ones the window shows (and a little around
// them) have widgets; the rest are made as the page scrolls to them.

#include <QFont>
#include <QWidget>

#include <vector>

#include "kit/measured_rows.hpp"
#include "kit/wrapping_text.hpp"
#include "text/text_diff.hpp"

namespace qv {

class DiffBody;

// What every line of one diff shares, worked out once for the diff.
struct DiffLineMeasures {
  QFont font;           // of the texts and the marks
  int numberWidth = 0;  // of each number column
  int markWidth = 0;
  int fontHeight = 0;
  // Where a line's text starts: after the two number columns and the mark.
  int textLeft() const;
  static DiffLineMeasures of(const TextDiff& diff);
};

// One line of a diff; made by `DiffView` only. The numbers are painted in columns of the width
// the view gives every line, and are not accessible; the mark is named for its kind.
class DiffLine : public QWidget {
 public:
  DiffLine(const TextDiff::Line& line, const DiffLineMeasures& measures, QWidget* parent = nullptr);

  // The height of the row of `line` at `width`, worked out without making it.
  static int heightFor(const TextDiff::Line& line, const DiffLineMeasures& measures, int width);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return heightFor(line_, measures_, width); }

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
  void resizeEvent(QResizeEvent* event) override;

 private:
  TextDiff::Line line_;
  DiffLineMeasures measures_;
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

  // Every row of the box, top to bottom, in view or not: a line of the diff, or null for the
  // row between two runs of lines.
  const std::vector<const TextDiff::Line*>& rows() const { return rows_; }
  // Where row `row` stands, in this view.
  QRect rowRect(std::size_t row) const;
  // The lines made, top to bottom: those in view and a little around them.
  std::vector<DiffLine*> lines() const;
  // The rows between two runs of lines.
  int separatorCount() const;
  // Where those rows are, in this view.
  std::vector<QRect> separatorRects() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class DiffBody;
  void build();
  int rowHeight(std::size_t row, int width) const;

  TextDiff diff_;
  std::vector<const TextDiff::Line*> rows_;  // into `diff_`
  DiffLineMeasures measures_;
  DiffBody* body_;
};

}  // namespace qv

#pragma once
// A column of rows of which only those in view are made. A long diff or plan holds thousands of
// rows, and a widget for each costs far more than drawing the screen it stands on; here the
// caller tells each row's height at a width without making the row, so the column is as high as
// all its rows, and the widgets of the rows the window shows are made as they come into view and
// dropped once well out of it. What is in view follows every scroll area and window the column
// stands in: a scroll of the page makes the rows it uncovers before they are painted.
//
// A row the caller paints itself (a separator) has no widget: `make` gives null for it, and the
// column's own paint event draws it (`rowsIn` names the rows an area crosses).
//
// Beside `RowsInView`: its rows share one height and are kept by item id once made; these rows
// each have their own height and are dropped again when far out of view.

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace qv {

class MeasuredRows : public QWidget {
 public:
  // The exact height of row `row` at `width`; `make` gives its widget, or null for a row painted
  // by the column itself.
  using Height = std::function<int(std::size_t row, int width)>;
  using Make = std::function<QWidget*(std::size_t row)>;

  MeasuredRows(Height height, Make make, QWidget* parent = nullptr);

  // `count` rows; every row made before is dropped and the heights are measured again.
  void setRowCount(std::size_t count);
  std::size_t rowCount() const { return count_; }

  // Where row `row` stands at the current width.
  QRect rowRect(std::size_t row) const;
  // The first row and the row after the last that `area` crosses.
  std::pair<std::size_t, std::size_t> rowsIn(const QRect& area) const;
  // The widgets made, by row, top to bottom.
  const std::map<std::size_t, QWidget*>& madeRows() const { return made_; }
  // The part of the column the window shows, in its own coordinates; empty while hidden.
  QRect shownArea() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The top of every row at `width`, and the column's height last.
  const std::vector<int>& tops(int width) const;
  // What the window shows around the column, in its coordinates: it may lie wholly above or below
  // the column. Empty while hidden.
  QRect viewArea() const;
  void makeRowsInView();
  void followAncestors();
  void dropAll();

  Height height_;
  Make make_;
  std::size_t count_ = 0;
  // The tops at the widths asked last: a layout asks for a few widths in turn.
  mutable std::vector<std::pair<int, std::vector<int>>> measured_;
  std::map<std::size_t, QWidget*> made_;
  std::vector<QPointer<QWidget>> ancestors_;
};

}  // namespace qv

#pragma once
// Where the keyboard goes when the row it is in goes, or is switched off for a while: a person
// who declines, withdraws or removes one row after another keeps their place in the list instead
// of starting over at the top of the window.
//
// The list tells this keeper of its rows' changes. When the row holding the focus goes, the focus
// moves to the control at the same place in the row now where it stood (the next row), else in
// the last row, else to the list; the control comes into view. While a row's controls are off
// the row (or, with every row off, the list) holds the focus in their stead and hands it to the
// control as soon as it is on again.
//
// The focus meant is the one of the list's window, also while another window is in front: a row
// switched off, or gone, while the person answers a confirmation gives the window's focus on to
// the control that takes its place, which has it when the window is active again.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qv {

class KeptRowFocus final : public QObject {
 public:
  // `rows` gives the list's rows now, in order (null for one not made yet).
  KeptRowFocus(QWidget& list, std::function<std::vector<QWidget*>()> rows);

  // Before the rows of `before` that are not in `after` are deleted (a row not made yet is null in
  // both): where the focus stood in a row that goes, or is held for one, it is carried to the row
  // that takes its place, made by `make` when it is not made yet.
  void rowsChange(const std::vector<QWidget*>& before, const std::vector<QWidget*>& after,
                  const std::function<QWidget*(std::size_t)>& make);

  // Switches every row of `rows` on or off; while they are off the list holds the focus that was
  // in one of them, and gives it back when they are on again.
  void setRowsEnabled(const std::vector<QWidget*>& rows, bool enabled);

  // Gives the focus held for a control to it, if it is on now. The list calls it whenever its rows
  // were brought up to new items.
  void handBack();

 private:
  // The row of `rows` that holds `widget`, by position.
  static std::optional<std::size_t> rowOf(const std::vector<QWidget*>& rows, const QWidget* widget);
  // The place of the focus in `row`: its control's among the row's controls, or where the row
  // holds it itself, the place it holds it for.
  int placeIn(QWidget& row, const QWidget* focus) const;
  // Gives the focus to the control at `place` in `row`, else to its first control on, else lets
  // the row (or the list) hold it until that control is on.
  void giveTo(QWidget& row, int place);
  QWidget& list_;
  std::function<std::vector<QWidget*>()> rows_;
  // The control the focus was at last, by its row and place there.
  QPointer<QWidget> lastRow_;
  int lastPlace_ = 0;
  // While the row or the list holds the focus for a control that is off: that row and place.
  QPointer<QWidget> heldRow_;
  int heldPlace_ = 0;
};

}  // namespace qv

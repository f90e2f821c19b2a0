#pragma once
// Lists too long to make every row of at once (an organization's members, the repositories an
// account reaches): rows of one height, each made only when it first comes into view of the
// scrolling area the list lies in, and kept after. The list is as tall as all its rows, so the
// scroll bar and whatever stands below the list are as if every row were there.
//
// Rows are known by their item's id, as `Rows` knows them: new items keep the row of every id
// that stays (the list's refresh brings it up to the new item), drop the rows of ids that are gone,
// and give new ids rows when they come into view. A second item with an id already in the list is
// left out.
//
// The keyboard meets the rows in the list's order, whichever were made first: the controls of a
// row made late stand in the focus chain between those of the rows around it, Tab and Shift+Tab
// make the next rows on their way as they go, and a control the focus reaches is scrolled into
// view. A row may hold the focus itself where a control of its goes or is switched off while it
// has it: Tab and Shift+Tab go on from the row's place in the list, and while the keyboard is in
// use the row shows a ring. Where the row that holds the focus goes, the focus stays in the list
// (kit/kept_row_focus.hpp).

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {

class FocusRing;
class KeptRowFocus;

class RowsInViewBase : public QWidget {
  Q_OBJECT

 public:
  enum class Look {
    plain,  // the rows one under the other, nothing drawn around or between them
    card,   // as `Rows` draws them: in a card, each row inset 16 at the sides and 12 above and below,
            // a divider between rows; an empty list draws nothing
  };

  std::size_t count() const { return placed_.size(); }
  // The row at `position`; null until it has come into view.
  QWidget* madeRow(std::size_t position) const;
  // The rows made so far, by position.
  std::map<std::size_t, QWidget*> madeRows() const;
  // Makes the rows of the positions in view. The list does so itself whenever it, or anything
  // between it and the scrolling area, is shown, moved or resized, and whenever the area scrolls.
  void makeRowsInView();
  // The height of one row without its insets.
  int rowHeight() const { return rowHeight_; }
  // Switches every row on or off (while a model works), also those made later; the list keeps
  // the focus of a row switched off and gives it back when it is on again.
  void setRowsEnabled(bool enabled);

  QSize sizeHint() const override;
  // As tall as the rows and as wide as the widest row made needs: a row never lies narrower than
  // its parts.
  QSize minimumSizeHint() const override;

 protected:
  // `rowHeight` none: the first row made gives the height of them all, at the width rows get.
  RowsInViewBase(Look look, std::optional<int> rowHeight, QWidget* parent);

  virtual QWidget* makeRow(std::size_t position) = 0;
  // Takes `rows` (per position its row, or null for a row not made) as the list's rows now;
  // rows of the earlier list that are not among them are deleted.
  void place(std::vector<QWidget*> rows);
  const std::vector<QWidget*>& placed() const { return placed_; }

  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  int stride() const;
  QRect rowGeometry(std::size_t position) const;
  void makeRowAt(std::size_t position);
  // Takes the row height again from a made row; whether it changed.
  bool measure();
  void followScrolling();
  // The position of the row `widget` lies in, if it lies in one.
  std::optional<std::size_t> positionOf(const QWidget* widget) const;
  // The first (`forward`) or last control of the row at `position` that Tab can reach now.
  QWidget* reachable(std::size_t position, bool forward) const;
  // From `position` on in the direction, makes rows up to the first that has a control Tab can
  // reach, and gives that control; null when no row there has one.
  QWidget* makeRowsUpToReachable(std::size_t position, bool forward);
  // Lays the controls of the rows `first` to `last` into the focus chain after those of the rows
  // above them.
  void chainRows(std::size_t first, std::size_t last);
  bool focusArrived(QWidget* widget, Qt::FocusReason reason);
  // Shows the ring around the row that holds the focus itself, if the keyboard brought it to the
  // window; hides it otherwise.
  void showFocusedRow();

  Look look_;
  std::optional<int> givenHeight_;
  int rowHeight_ = 0;
  std::vector<QWidget*> placed_;
  QPointer<QScrollArea> area_;
  std::vector<QPointer<QWidget>> watched_;  // the widgets between the list and the area's viewport
  bool pending_ = false;                      // a look at the rows in view is queued
  int leastRowWidth_ = 0;                     // the widest least width of the rows made
  // Per position, the last widget of the row laid into the chain: its last control that Tab
  // reaches, or the row itself.
  std::vector<QPointer<QWidget>> lastControls_;
  // While Tab moves the focus on from a row of the list: that row and the direction.
  struct Tabbing {
    std::size_t from;
    bool forward;
  };
  std::optional<Tabbing> tabbing_;
  FocusRing* focusRing_;
  bool rowsEnabled_ = true;
  KeptRowFocus* focus_;
};

// A list of rows in view over items that each have an `id` (with equality and std::hash).
// `make` makes the row of an item; `refresh` brings a kept row up to its item's new value and to
// whatever else the row shows, each time new items come in (rows not yet made are made from the
// items of the moment).
template <typename Item>
class RowsInView : public RowsInViewBase {
 public:
  using Id = std::remove_cvref_t<decltype(std::declval<const Item&>().id)>;
  using Make = std::function<QWidget*(const Item&)>;
  using Refresh = std::function<void(QWidget&, const Item&)>;

  RowsInView(Look look, std::optional<int> rowHeight, Make make, Refresh refresh, QWidget* parent = nullptr)
      : RowsInViewBase(look, rowHeight, parent), make_(std::move(make)), refresh_(std::move(refresh)) {}

  void setItems(std::vector<Item> items) {
    std::unordered_map<Id, QWidget*> made;
    for (std::size_t position = 0; position < items_.size(); ++position) {
      if (placed()[position] != nullptr) made.emplace(items_[position].id, placed()[position]);
    }
    std::unordered_set<Id> listed;
    std::vector<Item> kept;
    std::vector<QWidget*> rows;
    for (Item& item : items) {
      if (!listed.insert(item.id).second) continue;
      QWidget* row = nullptr;
      if (auto found = made.find(item.id); found != made.end()) {
        row = found->second;
        if (refresh_) refresh_(*row, item);
      }
      rows.push_back(row);
      kept.push_back(std::move(item));
    }
    items_ = std::move(kept);
    place(std::move(rows));
  }

  const std::vector<Item>& items() const { return items_; }

 protected:
  QWidget* makeRow(std::size_t position) override { return make_(items_[position]); }

 private:
  Make make_;
  Refresh refresh_;
  std::vector<Item> items_;
};

}  // namespace qv

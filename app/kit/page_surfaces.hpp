#pragma once
// The surfaces every page is laid out from, so that all pages share their margins, fonts and
// colours: the page (a scrolling column under a header), its header, a titled section, the card,
// a list of rows in a card with dividers between them, the divider itself and the page
// background. Titles, subtitles and notes are plain text; subtitles and notes wrap onto as many
// lines as they need and are never cut. A page title often holds a name a person chose, of any
// length: it ends in "…" where the row is too narrow, and neither it nor the subtitle ever
// makes the page wider than the room it is given. Lengths are device-independent pixels.

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/elided_label.hpp"
#include "kit/kept_row_focus.hpp"
#include "kit/wrapping_text.hpp"

namespace qv {

// Fills `widget` with the page background colour, following the desktop's look; what is chosen
// on the page is drawn in the accent (`Tokens::setSelectionColors`).
void pageBackground(QWidget& widget);

// A line 1 high across the whole width offered, in the border colour.
class RowDivider : public QWidget {
 public:
  explicit RowDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A bordered surface spanning the full width it is given: the content inset by `padding` on all
// sides over a rounded rectangle in the surface colour, outlined inside its edge in the border
// colour.
class FocusRing;

class Card : public QWidget {
 public:
  Card(QWidget* content, double padding, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Whether there is anything to draw; an empty list of rows draws nothing.
  virtual bool drawsSurface() const { return true; }

 private:
  QWidget* content_;
};

// The card's surface over `rect`: for lists that draw their card themselves.
void paintCardSurface(QPainter& painter, const QRect& rect);

// `content` put in a card with `padding`.
Card* card(QWidget* content, double padding);

// The title (semibold, 20) with the subtitle under it when there is one, and the actions at
// the end of the row. The actions always show whole; where the row is too narrow the title gives
// way and ends in "…", its whole text the tooltip and the accessible name, and the subtitle wraps
// (inside a word where a word is longer than the line).
class PageHeader : public QWidget {
 public:
  // `actions` may be null: nothing is shown at the end of the row.
  PageHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* actions = nullptr,
             QWidget* parent = nullptr);
  ElidedLabel* titleView() const { return title_; }
  void setTitle(const QString& title) { title_->setFullText(title); }
  // Null without a subtitle.
  WrappingText* subtitleView() const { return subtitle_; }

 private:
  void applyLook();
  ElidedLabel* title_;
  WrappingText* subtitle_ = nullptr;
};

// A titled group inside a page: the title (semibold, 15) with its note under it when there is
// one and the trailing view at the end of the line, then the content.
class PageSection : public QWidget {
 public:
  // `trailing` may be null.
  PageSection(const QString& title, const std::optional<QString>& note, QWidget* trailing, QWidget* content,
              QWidget* parent = nullptr);
  QLabel* titleView() const { return title_; }
  // Null without a note.
  QLabel* noteView() const { return note_; }

 private:
  void applyLook();
  QLabel* title_;
  QLabel* note_ = nullptr;
};

// A page of one plain column: the header, then the content, in a column at most `width` wide
// with 24 of margin all round, kept at the left of a vertically scrolling area whose remaining
// width shows the page background.
class Page : public QScrollArea {
 public:
  Page(const QString& title, const std::optional<QString>& subtitle, double width, QWidget* actions,
       QWidget* content, QWidget* parent = nullptr);
  PageHeader* header() const { return header_; }
  QWidget* column() const { return column_; }

 private:
  PageHeader* header_;
  QWidget* column_;
};

// The room a page is shown in. A page laid out to fill the room it is given (a header over tabs
// over an editor) takes all of it; where the room is smaller than the page needs, the page keeps
// the size it needs and the room scrolls, either way, so every label stays whole and every control
// can be brought into view (the keyboard brings it there). A page that scrolls up and down by
// itself, as `Page` does, makes the room scroll sideways only, where its column is narrower than
// its content's least width. The page is given the height it needs at least, not the height it
// would like: where its lists and editors can give way to the room, it does not scroll.
class PageRoom : public QScrollArea {
 public:
  explicit PageRoom(QWidget* page, QWidget* parent = nullptr);
  QWidget* page() const { return page_; }

 private:
  QWidget* page_;
};

// The contents of a page's tabs, one shown at a time. The room they need is the shown one's: a
// tab opened before does not make another wider or taller than it needs.
class ShownTabLayout final : public QStackedLayout {
 public:
  explicit ShownTabLayout(QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  int minimumHeightForWidth(int width) const override;
};

// Where a page shows its tabs, under its header and strips. The shown tab fills it; where the tab
// needs more width than the page gives, it keeps its least width and scrolls sideways here, so the
// page keeps the room's width and its header and strips keep their shape from tab to tab. It is
// as tall as the shown tab needs at least for its width: it never scrolls up and down itself.
class TabRoom final : public QScrollArea {
 public:
  explicit TabRoom(QWidget* parent = nullptr);
  ShownTabLayout* tabs() const { return tabs_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  // A change of the shown tab's size changes the room's: the page lays it out again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ShownTabLayout* tabs_;
  QWidget* holder_;
};

// What a list of rows shares whatever its items: the entries in a card with padding 0, each row
// inset 16 at the sides and 12 above and below, and a divider above each entry from the second
// on. Where the row that holds the keyboard's focus goes, the focus stays in the list
// (kit/kept_row_focus.hpp).
class RowsBase : public Card {
 public:
  // The row views in list order.
  std::vector<QWidget*> rowViews() const;
  std::vector<RowDivider*> dividers() const { return dividers_; }
  // Switches every row on or off (while a model works); the list keeps the focus of a row
  // switched off and gives it back when it is on again.
  void setRowsEnabled(bool enabled);
  // Makes every row, now and later, a stop of the keyboard's before its controls, ringed while it
  // has the focus: for rows that are read rather than used, so that Tab brings each one into view
  // wherever the page scrolls it (a row that holds no control would be passed by).
  void setRowsAsStops();

 protected:
  explicit RowsBase(QWidget* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // An entry holding `row` with its insets.
  QWidget* makeEntry(QWidget* row);
  // Shows `entries` in this order, then deletes the entries of `gone`; the dividers are made
  // again for the new positions.
  void arrange(std::vector<QWidget*> entries, const std::vector<QWidget*>& gone = {});
  bool drawsSurface() const override { return !order_.empty(); }

 private:
  QVBoxLayout* stack_;
  std::vector<QWidget*> order_;
  std::vector<RowDivider*> dividers_;
  bool rowsEnabled_ = true;
  KeptRowFocus* focus_;
  QWidget* ring_ = nullptr;  // around the row that is a stop and has the focus
  // Makes `row` a stop with its ring.
  void makeStop(QWidget& row);
  void placeRing();
};

// A list of rows over items that each have an `id` (with equality and std::hash). Rows are
// known by their item's id, not their position: setting new items keeps the row widget of every
// id that stays, makes rows only for new ids and drops those of ids that are gone, so a row
// keeps its state while others come and go. A row widget follows its own model for changes of
// its item; the list decides only which rows stand where. A second item with an id already in
// the list is left out.
template <typename Item>
class Rows final : public RowsBase {
 public:
  using Id = std::remove_cvref_t<decltype(std::declval<const Item&>().id)>;
  using Row = std::function<QWidget*(const Item&)>;

  Rows(std::vector<Item> items, Row row, QWidget* parent = nullptr) : RowsBase(parent), row_(std::move(row)) {
    setItems(std::move(items));
  }

  void setItems(std::vector<Item> items) {
    std::unordered_map<Id, QWidget*> shown;
    std::vector<QWidget*> order;
    for (const Item& item : items) {
      if (shown.contains(item.id)) continue;
      QWidget* entry = nullptr;
      if (auto kept = entries_.find(item.id); kept != entries_.end()) {
        entry = kept->second;
        entries_.erase(kept);
      } else {
        entry = makeEntry(row_(item));
      }
      shown.emplace(item.id, entry);
      order.push_back(entry);
    }
    std::vector<QWidget*> gone;
    for (auto& [id, entry] : entries_) gone.push_back(entry);
    entries_ = std::move(shown);
    arrange(std::move(order), gone);
  }

 private:
  Row row_;
  std::unordered_map<Id, QWidget*> entries_;
};

}  // namespace qv

#include "kit/page_surfaces.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "kit/buttons.hpp"
#include "kit/focus_ring.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

QLabel* plainLabel(const QString& text, QFont font, bool wraps, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setWordWrap(wraps);
  return label;
}

// Lays its one widget over the whole of its holder, and asks for the height that widget needs at
// least for a width where it would like more. A widget whose height follows its width gives no
// least height of its own: that would be its height at its least width, where every line of text
// breaks after a word or two (a tab that shows a note while it loads), and the room would take the
// page for one that cannot fit.
class LeastHeightLayout final : public QLayout {
 public:
  explicit LeastHeightLayout(QWidget* holder) : QLayout(holder) { setContentsMargins(0, 0, 0, 0); }
  ~LeastHeightLayout() override { delete item_; }

  void addItem(QLayoutItem* item) override {
    delete item_;
    item_ = item;
  }
  int count() const override { return item_ != nullptr ? 1 : 0; }
  QLayoutItem* itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
  QLayoutItem* takeAt(int index) override { return index == 0 ? std::exchange(item_, nullptr) : nullptr; }
  QSize sizeHint() const override { return item_ != nullptr ? item_->sizeHint() : QSize(); }
  QSize minimumSize() const override {
    if (item_ == nullptr) return {};
    const QSize least = item_->minimumSize();
    return item_->hasHeightForWidth() ? QSize(least.width(), 0) : least;
  }
  QSize maximumSize() const override { return item_ != nullptr ? item_->maximumSize() : QLayout::maximumSize(); }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
  bool hasHeightForWidth() const override { return item_ != nullptr && item_->hasHeightForWidth(); }
  int heightForWidth(int width) const override { return minimumHeightForWidth(width); }
  int minimumHeightForWidth(int width) const override {
    return item_ != nullptr ? item_->minimumHeightForWidth(width) : -1;
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    if (item_ != nullptr) item_->setGeometry(rect);
  }

 private:
  QLayoutItem* item_ = nullptr;
};

// Where a page needs more height than its room has even with its lists and editors at their least,
// the room scrolls up and down; those lists and editors then show their content whole instead of
// scrolling too, so the page shows one vertical bar. Where the room has the height again, they
// scroll inside as before.
class WholeWhereRoomScrolls final : public QObject {
 public:
  WholeWhereRoomScrolls(QScrollArea& room, QWidget& holder) : QObject(&room), room_(room), holder_(holder) {
    room.installEventFilter(this);
    holder.installEventFilter(this);
    connect(room.verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { request(false); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool resized = watched == &room_ && event->type() == QEvent::Resize;
    if (resized || (watched != &room_ && event->type() == QEvent::LayoutRequest)) request(resized);
    return false;
  }

 private:
  struct Whole {
    QPointer<QScrollArea> area;
    int least;  // the area's own least height
  };

  // The areas inside the page that scroll up and down only.
  std::vector<QScrollArea*> areas() const {
    std::vector<QScrollArea*> found;
    for (QScrollArea* area : holder_.findChildren<QScrollArea*>()) {
      if (area->widget() != nullptr && area->window() == holder_.window() && area->isVisibleTo(&holder_) &&
          area->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
          area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
        found.push_back(area);
      }
    }
    return found;
  }

  // The height `area` needs to show its content whole.
  static int wholeHeight(const QScrollArea& area) {
    const QWidget& content = *area.widget();
    int height = content.height();
    if (area.widgetResizable()) {
      const QSize least = content.minimumSizeHint().expandedTo(content.minimumSize());
      height = least.height();
      if (content.hasHeightForWidth()) {
        height = std::max(height, content.heightForWidth(std::max(area.viewport()->width(), least.width())));
      }
    }
    return height + area.height() - area.viewport()->height();
  }

  void request(bool resized) {
    if (resized) restore();
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, [this] { decide(); }, Qt::QueuedConnection);
  }

  void decide() {
    pending_ = false;
    const std::vector<QScrollArea*> shown = areas();
    if (!whole_.empty()) {
      const bool same = std::ranges::all_of(whole_, [&](const Whole& each) {
        return each.area != nullptr && std::ranges::find(shown, each.area.data()) != shown.end();
      });
      // Another tab or another page: its least height is measured anew, with its areas at their least.
      if (!same) {
        restore();
        return;
      }
      makeWhole();
      return;
    }
    if (fits()) return;
    // A change deep in the page reaches the room one layout at a time, each on a turn of the event
    // loop, and a layout on the way answers with the sizes it had before (a tab that showed a tall
    // note a moment ago): the page is measured again once all of them are laid out, or a page shown
    // straight on a tab would be kept at a height it no longer needs.
    settleLayoutsIn(holder_);
    if (fits()) return;
    for (QScrollArea* area : shown) {
      whole_.push_back({area, area->minimumHeight()});
      area->widget()->installEventFilter(this);
    }
    makeWhole();
  }

  // Gives each area the height that shows its content whole, and lays the page out at once. Left to
  // the event loop, the new heights would reach the room one layout at a time, a turn each, and
  // twice over where an area measured beside the bar it showed at its least is measured again once
  // whole: the page would keep heights it no longer needs for as long.
  void makeWhole() {
    bool changed = false;
    for (const Whole& each : whole_) {
      changed = setHeight(*each.area, std::max(each.least, wholeHeight(*each.area))) || changed;
    }
    if (changed) settleLayoutsIn(holder_);
  }

  // Whether the page, with its areas at their least, fits the room's height (less a sideways
  // bar's where the page is wider than the room). The room is measured as it is without a vertical
  // bar: a page the bar made narrower would need the bar.
  bool fits() const {
    const QSize room = room_.maximumViewportSize();
    const int width = std::max(room.width(), holder_.minimumSizeHint().width());
    const int needed = holder_.hasHeightForWidth() ? holder_.heightForWidth(width) : holder_.minimumSizeHint().height();
    const int bar = width > room.width() ? room_.horizontalScrollBar()->sizeHint().height() : 0;
    return needed <= room.height() - bar;
  }

  // Lays out now every layout in `root` that waits for its turn, the innermost first, so that each
  // passes its new sizes on to the one around it.
  static void settleLayoutsIn(QWidget& root) {
    const QList<QWidget*> inside = root.findChildren<QWidget*>();
    for (auto each = inside.rbegin(); each != inside.rend(); ++each) {
      QWidget& widget = **each;
      if (widget.layout() != nullptr && widget.window() == root.window() && widget.isVisibleTo(&root)) {
        widget.layout()->activate();
      }
    }
    if (root.layout() != nullptr) root.layout()->activate();
  }

  void restore() {
    for (const Whole& each : std::exchange(whole_, {})) {
      if (each.area == nullptr) continue;
      each.area->widget()->removeEventFilter(this);
      setHeight(*each.area, each.least);
    }
  }

  // Whether the height changed.
  static bool setHeight(QScrollArea& area, int height) {
    if (area.minimumHeight() == height) return false;
    area.setMinimumHeight(height);
    return true;
  }

  QScrollArea& room_;
  QWidget& holder_;
  std::vector<Whole> whole_;
  bool pending_ = false;
};

}  // namespace

void pageBackground(QWidget& widget) {
  Tokens::setBackgroundColor(widget, Tokens::Colors::pageBackground);
  Tokens::setSelectionColors(widget);
}

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Tokens::followLook(*this, [this] { update(); });
}

void RowDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Tokens::Colors::border.current());
}

Card::Card(QWidget* content, double padding, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(px(padding), px(padding), px(padding), px(padding));
  layout->setSpacing(0);
  if (content != nullptr) layout->addWidget(content);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Tokens::followLook(*this, [this] { update(); });
}

void Card::paintEvent(QPaintEvent*) {
  if (!drawsSurface()) return;
  QPainter painter(this);
  paintCardSurface(painter, rect());
}

void paintCardSurface(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline lies wholly inside the edge: the stroke is inset by half its width.
  const QRectF shape = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(shape, Tokens::Radius::large, Tokens::Radius::large);
  painter.fillPath(path, Tokens::Colors::surface.current());
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.drawPath(path);
  painter.restore();
}

Card* card(QWidget* content, double padding) { return new Card(content, padding); }

PageHeader::PageHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* actions,
                       QWidget* parent)
    : QWidget(parent), title_(new ElidedLabel(title, Qt::ElideRight, this)) {
  title_->setFont(Tokens::font(Tokens::FontSize::title, QFont::DemiBold));
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(px(Tokens::Space::xs));
  texts->addWidget(title_);
  if (subtitle) {
    subtitle_ = new WrappingText(*subtitle, this);
    subtitle_->setFont(Tokens::font(Tokens::FontSize::body));
    subtitle_->setTextInteractionFlags(Qt::NoTextInteraction);
    texts->addWidget(subtitle_);
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The spacing is also the least gap between the texts and the actions.
  row->setSpacing(px(Tokens::Space::m));
  row->addLayout(texts, 1);
  if (actions != nullptr) {
    // Buttons and badges keep their whole labels: a long title gives way to them.
    actions->setSizePolicy(QSizePolicy::Fixed, actions->sizePolicy().verticalPolicy());
    row->addWidget(actions, 0, Qt::AlignTop);
  }
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void PageHeader::applyLook() {
  Tokens::setTextColor(*title_, Tokens::Colors::text);
  if (subtitle_ != nullptr) Tokens::setTextColor(*subtitle_, Tokens::Colors::secondaryText);
}

PageSection::PageSection(const QString& title, const std::optional<QString>& note, QWidget* trailing,
                         QWidget* content, QWidget* parent)
    : QWidget(parent),
      title_(plainLabel(title, Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), false, this)) {
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(px(Tokens::Space::xxs));
  texts->addWidget(title_);
  if (note) {
    note_ = plainLabel(*note, Tokens::font(Tokens::FontSize::label, QFont::Medium), true, this);
    texts->addWidget(note_);
  }
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(Tokens::Space::s));
  line->addLayout(texts, 1);
  if (trailing != nullptr) line->addWidget(trailing, 0, Qt::AlignTop);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::m));
  stack->addLayout(line);
  if (content != nullptr) stack->addWidget(content);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void PageSection::applyLook() {
  Tokens::setTextColor(*title_, Tokens::Colors::text);
  if (note_ != nullptr) Tokens::setTextColor(*note_, Tokens::Colors::secondaryText);
}

Page::Page(const QString& title, const std::optional<QString>& subtitle, double width, QWidget* actions,
           QWidget* content, QWidget* parent)
    : QScrollArea(parent), header_(new PageHeader(title, subtitle, actions)), column_(new QWidget) {
  scrollVertically(*this);
  setWidgetResizable(true);

  auto* stack = new QVBoxLayout(column_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::xl));
  stack->addWidget(header_);
  if (content != nullptr) stack->addWidget(content);
  stack->addStretch(1);  // a short column stays at the top
  column_->setMaximumWidth(px(width));
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  // The column takes the width up to its greatest; what is left over lies to its right.
  auto* area = new QWidget;
  auto* row = new QHBoxLayout(area);
  const int margin = px(Tokens::Space::xl);
  row->setContentsMargins(margin, margin, margin, margin);
  row->setSpacing(0);
  row->addWidget(column_, 1);
  row->addStretch(0);
  setWidget(area);
  pageBackground(*viewport());
  area->setAutoFillBackground(false);
}

PageRoom::PageRoom(QWidget* page, QWidget* parent) : QScrollArea(parent), page_(page) {
  scrollWhereSmaller(*this);
  setWidgetResizable(true);
  // A scrolling area gives a widget whose height follows its width the height it would like; the
  // holder asks for the page's least height instead.
  auto* holder = new QWidget;
  (new LeastHeightLayout(holder))->addWidget(page);
  holder->setAutoFillBackground(false);
  setWidget(holder);
  new WholeWhereRoomScrolls(*this, *holder);
  pageBackground(*viewport());
  // Where both bars show, the corner between them is page too.
  auto* corner = new QWidget;
  pageBackground(*corner);
  setCornerWidget(corner);
}

ShownTabLayout::ShownTabLayout(QWidget* parent) : QStackedLayout(parent) {
  connect(this, &QStackedLayout::currentChanged, this, [this] { invalidate(); });
}

QSize ShownTabLayout::sizeHint() const {
  const QWidget* shown = currentWidget();
  return shown != nullptr ? shown->sizeHint().expandedTo(shown->minimumSize()) : QSize();
}

QSize ShownTabLayout::minimumSize() const {
  const QWidget* shown = currentWidget();
  return shown != nullptr ? shown->minimumSizeHint().expandedTo(shown->minimumSize()) : QSize();
}

bool ShownTabLayout::hasHeightForWidth() const {
  const QWidget* shown = currentWidget();
  return shown != nullptr && shown->hasHeightForWidth();
}

int ShownTabLayout::heightForWidth(int width) const {
  const QWidget* shown = currentWidget();
  return shown != nullptr ? shown->heightForWidth(width) : -1;
}

int ShownTabLayout::minimumHeightForWidth(int width) const {
  QWidget* shown = currentWidget();
  return shown != nullptr ? QWidgetItem(shown).minimumHeightForWidth(width) : -1;
}

TabRoom::TabRoom(QWidget* parent) : QScrollArea(parent), holder_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);  // the keyboard meets the tab's controls, which scroll it
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  slimScrollBar(*horizontalScrollBar());
  setWidgetResizable(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* shown = new QWidget(holder_);
  tabs_ = new ShownTabLayout(shown);
  tabs_->setContentsMargins(0, 0, 0, 0);
  (new LeastHeightLayout(holder_))->addWidget(shown);
  setWidget(holder_);
  pageBackground(*viewport());
  holder_->setAutoFillBackground(false);
  followKeyboardFocus();
}

QSize TabRoom::minimumSizeHint() const {
  // Narrow as a bar's handle; as tall as the shown tab at its least width.
  return {horizontalScrollBar()->sizeHint().width(), heightForWidth(0)};
}

QSize TabRoom::sizeHint() const {
  const QSize wished = holder_->sizeHint();
  return {wished.width(), heightForWidth(wished.width())};
}

int TabRoom::heightForWidth(int width) const {
  const QSize least = holder_->minimumSizeHint().expandedTo(holder_->minimumSize());
  const int laid = std::max(width, least.width());
  const int height = holder_->hasHeightForWidth() ? holder_->heightForWidth(laid) : least.height();
  // Where the tab is wider than the room, the bar under it takes height of its own.
  return height + (laid > width ? horizontalScrollBar()->sizeHint().height() : 0);
}

bool TabRoom::eventFilter(QObject* watched, QEvent* event) {
  if (watched == holder_ && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

RowsBase::RowsBase(QWidget* parent)
    : Card(new QWidget, 0, parent),
      stack_(new QVBoxLayout(content())),
      focus_(new KeptRowFocus(*this, [this] { return order_; })) {
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);
}

std::vector<QWidget*> RowsBase::rowViews() const {
  std::vector<QWidget*> rows;
  for (QWidget* entry : order_) rows.push_back(entry->layout()->itemAt(0)->widget());
  return rows;
}

void RowsBase::setRowsAsStops() {
  if (ring_ != nullptr) return;
  ring_ = new FocusRing(*content());
  ring_->hide();
  for (QWidget* row : rowViews()) makeStop(*row);
}

void RowsBase::makeStop(QWidget& row) {
  row.setFocusPolicy(Qt::TabFocus);
  row.installEventFilter(this);
}

void RowsBase::placeRing() {
  QWidget* focused = QApplication::focusWidget();
  const std::vector<QWidget*> rows = rowViews();
  if (focused == nullptr || std::ranges::find(rows, focused) == rows.end() || !showsKeyboardFocus(*focused)) {
    ring_->hide();
    return;
  }
  // Within the row's insets, just clear of its content.
  const int offset = px(Tokens::Space::xs);
  ring_->setGeometry(QRect(focused->mapTo(content(), QPoint(0, 0)), focused->size())
                         .adjusted(-offset, -offset, offset, offset));
  ring_->raise();
  ring_->show();
}

bool RowsBase::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
      if (ring_ != nullptr) placeRing();
      break;
    default:
      break;
  }
  return Card::eventFilter(watched, event);
}

QWidget* RowsBase::makeEntry(QWidget* row) {
  if (ring_ != nullptr) makeStop(*row);
  auto* entry = new QWidget(content());
  auto* insets = new QHBoxLayout(entry);
  insets->setContentsMargins(px(Tokens::Space::l), px(Tokens::Space::m), px(Tokens::Space::l), px(Tokens::Space::m));
  insets->addWidget(row, 1);
  return entry;
}

void RowsBase::setRowsEnabled(bool enabled) {
  rowsEnabled_ = enabled;
  focus_->setRowsEnabled(order_, enabled);
}

void RowsBase::arrange(std::vector<QWidget*> entries, const std::vector<QWidget*>& gone) {
  for (RowDivider* divider : dividers_) delete divider;
  dividers_.clear();
  while (stack_->count() > 0) delete stack_->takeAt(0);
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (position > 0) {
      dividers_.push_back(new RowDivider(content()));
      stack_->addWidget(dividers_.back());
    }
    stack_->addWidget(entries[position]);
    entries[position]->setEnabled(rowsEnabled_);
    entries[position]->show();
  }
  const std::vector<QWidget*> before = std::exchange(order_, std::move(entries));
  // The focus moves on before the row that holds it goes: Qt would hand it to the next control of
  // the window, wherever that is.
  focus_->rowsChange(before, order_, [this](std::size_t position) { return order_[position]; });
  for (QWidget* entry : gone) delete entry;
  update();
}

}  // namespace qv

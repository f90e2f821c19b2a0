#include "kit/segmented_control.hpp"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numeric>

#include "kit/buttons.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {
namespace {

constexpr int segmentHeight = 28;
constexpr int inset = 2;  // between the outline and a chosen segment's fill

// Tab meets the chosen segment alone, whichever segment had the focus last: the button group
// would leave the stop at the segment focused last, so after the navigation chose another tab
// Tab met a segment that was not chosen and Space opened it.
void stopAtChosenOnly(const QButtonGroup& group) {
  for (QAbstractButton* segment : group.buttons()) {
    const Qt::FocusPolicy policy = segment->focusPolicy();
    segment->setFocusPolicy(segment->isChecked() ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                 : Qt::FocusPolicy(policy & ~Qt::TabFocus));
  }
}

class Segment final : public QAbstractButton {
 public:
  Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFont(actionButtonFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {textWidth(font(), text()) + 2 * static_cast<int>(Tokens::Space::m),
            std::max(segmentHeight, metrics.height())};
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QAbstractButton::focusInEvent(event);
    if (group() != nullptr) stopAtChosenOnly(*group());
  }

  // Right and Left go to the next and previous segment in order, choosing it when this one is
  // chosen, as they do along one row; rows of a wrapped control would otherwise lead them by
  // position, past the end of a row or over segments of another. At either end the key goes on
  // to the parent. Up and Down go on to the parent, as on one row: by position they would choose
  // a segment of another row that a person cannot foresee, and Up would not undo Down.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      event->ignore();
      return;
    }
    const bool next = event->key() == Qt::Key_Right;
    if ((!next && event->key() != Qt::Key_Left) || group() == nullptr) {
      QAbstractButton::keyPressEvent(event);
      return;
    }
    const QList<QAbstractButton*> order = group()->buttons();
    QAbstractButton* neighbour = nullptr;
    for (qsizetype index = order.indexOf(this) + (next ? 1 : -1); index >= 0 && index < order.size();
         index += next ? 1 : -1) {
      if (order[index]->isEnabled() && !order[index]->isHidden()) {
        neighbour = order[index];
        break;
      }
    }
    if (neighbour == nullptr) {
      event->ignore();
      return;
    }
    if (isChecked()) neighbour->click();
    neighbour->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    if (isChecked()) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), Tokens::Radius::small,
                          Tokens::Radius::small);
      painter.fillPath(path, Tokens::Colors::accent.current());
    }
    painter.setPen((isChecked() ? Tokens::Colors::onAccent : Tokens::Colors::text).current());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, fittedText(font(), text(), width() - 2 * inset));
    if (showsKeyboardFocus(*this)) paintFocus(painter);
  }

 private:
  // A ring as the action buttons draw theirs: in the accent on a plain segment, and inside the
  // fill in the colour on the accent on the chosen one.
  void paintFocus(QPainter& painter) const {
    const double ringInset = isChecked() ? inset + 2.0 : 1.0;
    painter.setPen(QPen((isChecked() ? Tokens::Colors::onAccent : Tokens::Colors::accent).current(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(ringInset, ringInset, -ringInset, -ringInset),
                            Tokens::Radius::small, Tokens::Radius::small);
  }
};

// The index of each row's first segment when segments of `widths` are laid in rows from the
// first, each row as full as `room` allows.
std::vector<std::size_t> packedRows(const std::vector<int>& widths, int room) {
  std::vector<std::size_t> starts{0};
  int used = 0;
  for (std::size_t index = 0; index < widths.size(); ++index) {
    if (index > starts.back() && used + widths[index] > room) {
      starts.push_back(index);
      used = 0;
    }
    used += widths[index];
  }
  return starts;
}

// Each row's first segment for segments of `widths` in `room`: one row when they fit, else the
// fewest rows that fit, with the widest of them as narrow as it can be, so the rows come out
// about as wide as each other rather than a full row over a nearly empty one.
std::vector<std::size_t> rowStarts(const std::vector<int>& widths, int room) {
  const std::size_t rows = packedRows(widths, room).size();
  // The least row width that still takes no more rows: packing is monotonic in the width.
  int low = widths.empty() ? 0 : *std::ranges::max_element(widths);
  int high = std::max(low, room);
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (packedRows(widths, middle).size() <= rows) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return packedRows(widths, low);
}

// `widths` widened to fill `room` together, as a row of expanding widgets shares it: as nearly
// equal as their own widths allow, the pixels left by rounding going to the first. In less room
// than they need (a control squeezed below its least width) each gives way in proportion.
std::vector<int> sharedOut(std::vector<int> widths, int room) {
  const int total = std::accumulate(widths.begin(), widths.end(), 0);
  if (total > room) {
    int given = 0;
    for (int& width : widths) {
      width = static_cast<int>(static_cast<long long>(width) * room / total);
      given += width;
    }
    if (!widths.empty()) widths.front() += room - given;
    return widths;
  }
  std::vector<bool> kept(widths.size(), false);
  for (bool settled = false; !settled;) {
    settled = true;
    int free = room;
    std::size_t sharing = 0;
    for (std::size_t index = 0; index < widths.size(); ++index) {
      if (kept[index]) {
        free -= widths[index];
      } else {
        ++sharing;
      }
    }
    if (sharing == 0) break;
    const int share = free / static_cast<int>(sharing);
    for (std::size_t index = 0; index < widths.size(); ++index) {
      if (!kept[index] && widths[index] > share) {
        kept[index] = true;
        settled = false;
      }
    }
    if (!settled) continue;
    int left = free - share * static_cast<int>(sharing);
    for (std::size_t index = 0; index < widths.size(); ++index) {
      if (kept[index]) continue;
      widths[index] = share + (left > 0 ? 1 : 0);
      if (left > 0) --left;
    }
  }
  return widths;
}

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent) {
  group_.setExclusive(true);
  for (int index = 0; index < titles.size(); ++index) {
    auto* segment = new Segment(titles[index], this);
    group_.addButton(segment, index);
    segments_.push_back(segment);
  }
  if (!segments_.empty()) segments_.front()->setChecked(true);
  stopAtChosenOnly(group_);
  connect(&group_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
    if (!checked) return;
    stopAtChosenOnly(group_);
    Q_EMIT currentChanged(index);
  });
  // Free in height: a layout holds a control of fixed height to one row, however many rows its
  // width takes.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Tokens::followLook(*this, [this] { update(); });
}

void SegmentedControl::setCurrentIndex(int index) {
  if (index < 0 || index >= static_cast<int>(segments_.size()) || index == currentIndex()) return;
  segments_[static_cast<std::size_t>(index)]->setChecked(true);
}

std::vector<int> SegmentedControl::segmentWidths() const {
  std::vector<int> widths;
  for (const QAbstractButton* segment : segments_) widths.push_back(segment->sizeHint().width());
  return widths;
}

int SegmentedControl::rowHeight() const {
  return segments_.empty() ? segmentHeight : segments_.front()->sizeHint().height();
}

QSize SegmentedControl::sizeHint() const {
  const std::vector<int> widths = segmentWidths();
  return {std::accumulate(widths.begin(), widths.end(), 0), rowHeight()};
}

QSize SegmentedControl::minimumSizeHint() const {
  const std::vector<int> widths = segmentWidths();
  return {widths.empty() ? 0 : *std::ranges::max_element(widths), rowHeight()};
}

int SegmentedControl::heightForWidth(int width) const {
  return static_cast<int>(rowStarts(segmentWidths(), width).size()) * rowHeight();
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void SegmentedControl::arrange() {
  const std::vector<int> widths = segmentWidths();
  const std::vector<std::size_t> starts = rowStarts(widths, width());
  std::vector<std::vector<int>> rows;
  for (std::size_t row = 0; row < starts.size(); ++row) {
    const auto end = row + 1 < starts.size() ? starts[row + 1] : widths.size();
    rows.emplace_back(widths.begin() + static_cast<std::ptrdiff_t>(starts[row]),
                      widths.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // One row fills the control; wrapped rows are as wide as the widest of them.
  int rowWidth = width();
  if (rows.size() > 1) {
    rowWidth = 0;
    for (const std::vector<int>& row : rows) rowWidth = std::max(rowWidth, std::accumulate(row.begin(), row.end(), 0));
    rowWidth = std::min(rowWidth, width());
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::vector<int> shared = sharedOut(rows[row], rowWidth);
    int x = 0;
    for (std::size_t place = 0; place < shared.size(); ++place) {
      segments_[starts[row] + place]->setGeometry(x, static_cast<int>(row) * rowHeight(), shared[place], rowHeight());
      x += shared[place];
    }
  }
  update();
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Around the segments: wrapped rows may leave part of the control's width empty.
  const QRectF outline = QRectF(childrenRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(outline, Tokens::Radius::medium, Tokens::Radius::medium);
  painter.fillPath(path, Tokens::Colors::fieldBackground.current());
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.drawPath(path);
}

}  // namespace qv

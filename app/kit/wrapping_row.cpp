/*
 * Lays out two widgets, a lead and a follower, beside each other when the width allows and the
 * follower under the lead when it does not. places works out both rectangles for a given area:
 * setGeometry applies them, heightForWidth reads their lowest edge, and sizeHint asks for the
 * height at the width both hints take together. The first item added becomes the lead, the second
 * the follower, and any later one is deleted. With Follow::atEnd the follower sits at the right
 * edge; with afterLead it sits just after the lead, on the lead's baseline.
 */
#include "kit/wrapping_row.hpp"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace qv {

BesideOrUnderLayout::BesideOrUnderLayout(QWidget* lead, QWidget* follower, Follow follow, int leastLeadWidth,
                                         int spacing, QWidget* parent)
    : QLayout(parent), follow_(follow), leastLeadWidth_(leastLeadWidth), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
  addWidget(lead);
  addWidget(follower);
}

// takeAt(0) returns the follower once the lead is gone, so the loop deletes both items and ends on
// null.
BesideOrUnderLayout::~BesideOrUnderLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void BesideOrUnderLayout::addItem(QLayoutItem* item) {
  if (lead_ == nullptr) {
    lead_ = item;
  } else if (follower_ == nullptr) {
    follower_ = item;
  } else {
    delete item;  // the row holds two parts only
  }
}

QLayoutItem* BesideOrUnderLayout::itemAt(int index) const {
  // Once the lead is taken the follower becomes index 0, so indices stay contiguous for QLayout's
  // walks.
  if (index == 0) return lead_ != nullptr ? lead_ : follower_;
  if (index == 1 && lead_ != nullptr) return follower_;
  return nullptr;
}

QLayoutItem* BesideOrUnderLayout::takeAt(int index) {
  QLayoutItem* item = itemAt(index);
  if (item == lead_) lead_ = nullptr;
  if (item == follower_) follower_ = nullptr;
  return item;
}

int BesideOrUnderLayout::count() const { return (lead_ != nullptr ? 1 : 0) + (follower_ != nullptr ? 1 : 0); }

// This needs a lead; both callers check for one first.
int BesideOrUnderLayout::leadNeedBeside() const {
  return std::max(leastLeadWidth_, lead_->minimumSize().width());
}

bool BesideOrUnderLayout::besideAt(int width) const {
  // A missing or hidden part leaves nothing to stack, so it counts as beside.
  if (lead_ == nullptr || follower_ == nullptr || lead_->isEmpty() || follower_->isEmpty()) return true;
  // With a least lead width of 120, a lead minimum of 80, a gap of 8 and a follower hint of 100,
  // the parts stand beside each other at 228 or wider and the follower goes under at 227.
  return width >= leadNeedBeside() + gap_ + follower_->sizeHint().width();
}

int BesideOrUnderLayout::heightOf(const QLayoutItem& item, int width) const {
  if (item.isEmpty()) return 0;
  // A part kept narrower than its place is laid out at its own greatest width.
  width = std::min(width, item.maximumSize().width());
  return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

QSize BesideOrUnderLayout::sizeHint() const {
  QSize lead = lead_ != nullptr && !lead_->isEmpty() ? lead_->sizeHint() : QSize();
  QSize follower = follower_ != nullptr && !follower_->isEmpty() ? follower_->sizeHint() : QSize();
  // The gap is only counted when both parts show.
  const int gap = lead.isValid() && follower.isValid() ? gap_ : 0;
  const int width = std::max(lead.width(), 0) + gap + std::max(follower.width(), 0);
  return {width, heightForWidth(width)};
}

QSize BesideOrUnderLayout::minimumSize() const {
  int width = 0;
  if (lead_ != nullptr && !lead_->isEmpty()) width = std::max(width, lead_->minimumSize().width());
  if (follower_ != nullptr && !follower_->isEmpty()) width = std::max(width, follower_->minimumSize().width());
  // The height follows the width given (`heightForWidth`); at the least width a text would wrap
  // a word a line, which is no least height a page should ask for.
  return {width, heightForWidth(sizeHint().width())};
}

int BesideOrUnderLayout::heightForWidth(int width) const {
  int height = 0;
  // QRect's bottom is top + height - 1, and a default QRect gives -1, so an unplaced part adds
  // nothing.
  for (const QRect& place : places(QRect(0, 0, width, 0))) height = std::max(height, place.bottom() + 1);
  return height;
}

std::array<QRect, 2> BesideOrUnderLayout::places(const QRect& rect) const {
  std::array<QRect, 2> at;
  const int width = rect.width();
  const bool hasLead = lead_ != nullptr && !lead_->isEmpty();
  const bool hasFollower = follower_ != nullptr && !follower_->isEmpty();
  if (!hasLead || !hasFollower) {
    if (hasLead) at[0] = QRect(rect.topLeft(), QSize(width, heightOf(*lead_, width)));
    if (hasFollower) {
      // A lone follower keeps its hint width rather than stretching across.
      const int followerWidth = std::min(width, follower_->sizeHint().width());
      at[1] = QRect(rect.topLeft(), QSize(followerWidth, heightOf(*follower_, followerWidth)));
    }
    return at;
  }
  const int followerWidth = std::min(width, std::max(follower_->sizeHint().width(), follower_->minimumSize().width()));
  const int followerHeight = heightOf(*follower_, followerWidth);
  if (!besideAt(width)) {
    const int leadHeight = heightOf(*lead_, width);
    at[0] = QRect(rect.topLeft(), QSize(width, leadHeight));
    // Under the lead, the follower starts at the left edge, one gap below.
    at[1] = QRect(rect.left(), rect.top() + leadHeight + gap_, followerWidth, followerHeight);
    return at;
  }
  // At a width of 400 with a gap of 8 and a follower 100 wide, room is 292: atEnd gives the lead
  // all of it, while afterLead gives it its hint or need, capped at 292.
  const int room = width - gap_ - followerWidth;
  const int leadWidth =
      follow_ == Follow::atEnd ? room : std::min(room, std::max(lead_->sizeHint().width(), leadNeedBeside()));
  const int leadHeight = heightOf(*lead_, leadWidth);
  at[0] = QRect(rect.topLeft(), QSize(leadWidth, leadHeight));
  // For a rect from x 0 that is 400 wide, right() is 399, so an atEnd follower starts at 300.
  const int left = follow_ == Follow::atEnd ? rect.right() + 1 - followerWidth : rect.left() + leadWidth + gap_;
  int top = rect.top();
  if (follow_ == Follow::afterLead) {
    // Both texts stand on one baseline: the second moves down by the difference of their ascents.
    QWidget* lead = lead_->widget();
    QWidget* follower = follower_->widget();
    if (lead != nullptr && follower != nullptr) {
      // A lead with ascent 18 and a follower with ascent 12, both without margins, move the
      // follower down 6; the max keeps it from rising above the top.
      top += std::max(0, lead->fontMetrics().ascent() + lead->contentsMargins().top() -
                             follower->fontMetrics().ascent() - follower->contentsMargins().top());
    }
  }
  at[1] = QRect(left, top, followerWidth, followerHeight);
  return at;
}

void BesideOrUnderLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const std::array<QRect, 2> at = places(rect);
  // Hidden parts are not given a place.
  if (lead_ != nullptr && !lead_->isEmpty()) lead_->setGeometry(at[0]);
  if (follower_ != nullptr && !follower_->isEmpty()) follower_->setGeometry(at[1]);
}

}  // namespace qv

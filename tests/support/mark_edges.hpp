#pragma once
// How the mark of a check box or radio button shows in a picture: how far its edge stands out from
// what lies around the control, and whether its tick or dot is there.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

#include "support/drawn_text.hpp"
#include "support/view_pictures.hpp"

namespace qv::testing {

// The edge of a control stands out from what lies around it by at least this contrast ratio
// (WCAG 2, non-text contrast).
inline constexpr double leastEdgeContrast = 3.0;

// Where the mark of `button` lies in a picture of `root`, in the picture's pixels.
inline QRect markPlace(QAbstractButton& button, QWidget& root, const QImage& picture) {
  QStyleOptionButton option;
  option.initFrom(&button);
  const auto element =
      qobject_cast<QRadioButton*>(&button) != nullptr ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
  const QRect mark = button.style()->subElementRect(element, &option, &button).translated(button.mapTo(&root, QPoint()));
  const double scale = picture.devicePixelRatio();
  return QRectF(QPointF(mark.topLeft()) * scale, QSizeF(mark.size()) * scale).toAlignedRect();
}

// What lies around `button`'s mark in the picture: the commonest colour of the button.
inline QColor aroundMark(QAbstractButton& button, QWidget& root, const QImage& picture) {
  const double scale = picture.devicePixelRatio();
  const QRect place(button.mapTo(&root, QPoint()), button.size());
  const QRect area = QRectF(QPointF(place.topLeft()) * scale, QSizeF(place.size()) * scale).toAlignedRect();
  return detail::commonestColor(picture, area, [](QPoint) { return true; }).value_or(QColor(Qt::magenta));
}

// How far the edge of `button`'s mark stands out from what lies around it: on each of its four
// sides, the pixel of the outer three on the mark's middle line that stands out most; the least of
// the four sides.
inline double markEdgeContrast(const QImage& picture, QAbstractButton& button, QWidget& root) {
  const QRect mark = markPlace(button, root, picture);
  const QColor around = aroundMark(button, root, picture);
  const auto most = [&](QPoint from, QPoint step) {
    double best = 1;
    for (int pixel = 0; pixel < 3; ++pixel) {
      const QPoint at = from + pixel * step;
      if (picture.rect().contains(at)) best = std::max(best, contrastRatio(picture.pixelColor(at), around));
    }
    return best;
  };
  const QPoint middle = mark.center();
  return std::min({most({mark.left(), middle.y()}, {1, 0}), most({mark.right(), middle.y()}, {-1, 0}),
                   most({middle.x(), mark.top()}, {0, 1}), most({middle.x(), mark.bottom()}, {0, -1})});
}

// Whether the mark shows its tick or dot: a pixel of its middle half stands out from its fill (the
// colour just inside its edge on the middle line) by 3:1 or more.
inline bool markShowsChecked(const QImage& picture, QAbstractButton& button, QWidget& root) {
  const QRect mark = markPlace(button, root, picture);
  const int edge = static_cast<int>(std::ceil(picture.devicePixelRatio()));
  const QColor fill = picture.pixelColor(mark.left() + edge, mark.center().y());
  const QRect middle = mark.adjusted(mark.width() / 4, mark.height() / 4, -mark.width() / 4, -mark.height() / 4);
  for (int y = middle.top(); y <= middle.bottom(); ++y) {
    for (int x = middle.left(); x <= middle.right(); ++x) {
      if (contrastRatio(picture.pixelColor(x, y), fill) >= leastEdgeContrast) return true;
    }
  }
  return false;
}

// The nearest widget around `button` that fills its background, or the window: a picture of it
// shows what lies behind the button, a card drawn inside it included.
inline QWidget& behindMark(QAbstractButton& button) {
  QWidget* up = button.parentWidget();
  while (up != nullptr && !up->isWindow() && !up->autoFillBackground()) up = up->parentWidget();
  return up != nullptr ? *up : button;
}

// How far the edge of `button`'s mark stands out, in a picture taken now of what lies behind it.
inline double markEdgeContrast(QAbstractButton& button) {
  settleLayouts();
  QWidget& root = behindMark(button);
  return markEdgeContrast(root.grab().toImage(), button, root);
}

}  // namespace qv::testing

#pragma once
// Every line of text a view draws, as it draws it: the text itself (cut with "…" or whole), the
// widget that drew it, where, the room it had there, the colour of its pen and its font. The view
// is drawn once more onto a paint device of the tests' own that keeps the texts and draws nothing,
// so what the picture checks read is exactly what the widgets' painting does, whatever widget
// draws the text: labels, the style's buttons, badges, pickers, the rows of item views.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qv::testing {

struct DrawnText {
  QPointer<QWidget> widget;  // whose paint event drew it
  QString text;
  QRectF place;  // its advance, from its font's ascent to its descent, in the widget's coordinates
  QRectF room;   // the widget's rectangle and the painter's clip, in the widget's coordinates
  std::optional<QRegion> clip;  // the painter's clip, in the widget's coordinates, when it has one
  QColor pen;    // with the painter's opacity in its alpha
  QFont font;
};

namespace detail {

// Keeps the texts drawn through it; everything else it is asked to draw it drops.
class TextKeepingEngine final : public QPaintEngine {
 public:
  TextKeepingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  QWidget* painting = nullptr;  // the widget whose paint event runs
  std::vector<DrawnText> texts;

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }

  void drawTextItem(const QPointF& origin, const QTextItem& item) override {
    if (painting == nullptr || item.text().trimmed().isEmpty()) return;
    QPainter& painter = *this->painter();
    const QTransform toWidget = painter.worldTransform();
    const QRectF drawn(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    QRectF room = QRectF(painting->rect());
    std::optional<QRegion> clip;
    if (painter.hasClipping()) {
      clip = toWidget.map(painter.clipRegion());
      room &= toWidget.mapRect(painter.clipBoundingRect());
    }
    QColor pen = painter.pen().color();
    pen.setAlphaF(pen.alphaF() * painter.opacity());
    texts.push_back({painting, item.text(), toWidget.mapRect(drawn), room, clip, pen, item.font()});
  }

  void drawRects(const QRect*, int) override {}
  void drawRects(const QRectF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
};

// A paint device as large as the view, with the screen's resolution, that paints through the
// engine above. An application event filter names the widget whose paint event runs.
class TextKeepingDevice final : public QPaintDevice, public QObject {
 public:
  explicit TextKeepingDevice(QWidget& view) : view_(view) {}

  QPaintEngine* paintEngine() const override { return &engine_; }
  TextKeepingEngine& engine() { return engine_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) engine_.painting = static_cast<QWidget*>(watched);
    return false;
  }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return view_.width();
      case PdmHeight: return view_.height();
      case PdmWidthMM: return view_.widthMM();
      case PdmHeightMM: return view_.heightMM();
      case PdmNumColors: return view_.colorCount();
      case PdmDepth: return 32;
      case PdmDpiX: return view_.logicalDpiX();
      case PdmDpiY: return view_.logicalDpiY();
      case PdmPhysicalDpiX: return view_.physicalDpiX();
      case PdmPhysicalDpiY: return view_.physicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QWidget& view_;
  mutable TextKeepingEngine engine_;
};

}  // namespace detail

// The texts `view` and the widgets in it draw now, in the order they are drawn.
inline std::vector<DrawnText> drawnTexts(QWidget& view) {
  detail::TextKeepingDevice device(view);
  qApp->installEventFilter(&device);
  view.render(&device);
  qApp->removeEventFilter(&device);
  return std::move(device.engine().texts);
}

// WCAG 2's relative luminance of an sRGB colour, and the contrast ratio of two colours (1 to 21).
inline double relativeLuminance(QColor color) {
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}
inline double contrastRatio(QColor a, QColor b) {
  const double one = relativeLuminance(a), other = relativeLuminance(b);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

}  // namespace qv::testing

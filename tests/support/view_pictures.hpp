#pragma once
// Helpers of the view tests: a page to put views on, the desktop's look switched for a test, a
// widget found by its text, and pictures of views saved under the build folder's test-artefacts/
// to be looked at.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace qv::testing {

// Switches the application palette to a light or dark look for as long as it lives.
class ScopedLook {
 public:
  explicit ScopedLook(bool dark) : saved_(QApplication::palette()) {
    QPalette palette = saved_;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF6, 0xF7, 0xF9));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xEE, 0xF1, 0xF5) : QColor(0x14, 0x17, 0x1C));
    QApplication::setPalette(palette);
  }
  ScopedLook(const ScopedLook&) = delete;
  ScopedLook& operator=(const ScopedLook&) = delete;
  ~ScopedLook() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

// A plain page of a fixed colour, laid out top to bottom with a margin, that views are put on.
class Page : public QWidget {
 public:
  explicit Page(QColor background, int width = 400) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(12);
    layout_->addStretch(1);  // room left over goes below the views
    setFixedWidth(width);
  }
  // A window takes the height its layout asks for at the width of its size hint: the page's is
  // its fixed width, so views whose height follows their width are shown whole.
  QSize sizeHint() const override { return {width(), QWidget::sizeHint().height()}; }
  template <typename View>
  View* add(View* view) {
    layout_->insertWidget(layout_->count() - 1, view);
    return view;
  }
  QVBoxLayout* column() const { return layout_; }

 private:
  QVBoxLayout* layout_;
};

// The visible widget of type W under `root` whose text reads `text`.
template <typename W>
W* findByText(QWidget& root, const QString& text) {
  for (W* widget : root.findChildren<W*>()) {
    if constexpr (requires { widget->text(); }) {
      if (widget->text() == text && widget->isVisibleTo(&root)) return widget;
    }
  }
  return nullptr;
}

// Saves `widget.grab()` as test-artefacts/<name>.png in the build folder and gives the picture.
inline QImage savePicture(QWidget& widget, const std::string& name) {
  const QImage picture = widget.grab().toImage();
  QDir().mkpath(QStringLiteral(QV_TEST_ARTEFACTS));
  picture.save(QStringLiteral(QV_TEST_ARTEFACTS) + QLatin1Char('/') + QString::fromStdString(name) +
               QStringLiteral(".png"));
  return picture;
}

// `over` painted over `under` at `opacity`, as QPainter blends it (each channel rounded).
inline QColor blended(QColor over, QColor under, double opacity) {
  auto mix = [&](int a, int b) { return static_cast<int>(a * opacity + b * (1 - opacity) + 0.5); };
  return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// Whether two colours differ by at most `tolerance` in each channel (blending rounds).
inline bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace qv::testing

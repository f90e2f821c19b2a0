#pragma once
// Helpers of the view tests: a page to put views on, the desktop's look switched for a test, a
// widget found by its text, and pictures of views saved under the build folder's test-artefacts/
// to be looked at, in the light and the dark look, with a check that no text in them is cut.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kit/elided_label.hpp"
#include "kit/tokens.hpp"
#include "kit/wrapping_text.hpp"

namespace qv::testing {

// The whole palette a desktop gives in its light or dark look: the dark one has dark fields,
// lists, buttons, tool tips and selection as well as a dark window, drawn from the design tokens'
// dark values, so views that take a colour from the palette show what a dark desktop shows.
inline QPalette desktopPalette(bool dark) {
  QPalette palette = QApplication::style()->standardPalette();
  if (!dark) {
    palette.setColor(QPalette::Window, QColor(0xF6, 0xF7, 0xF9));
    palette.setColor(QPalette::WindowText, QColor(0x14, 0x17, 0x1C));
    return palette;
  }
  const QColor window(0x17, 0x1B, 0x21), field(0x0F, 0x12, 0x16), surface(0x1E, 0x23, 0x2B),
      border(0x2C, 0x33, 0x3D), text(0xEE, 0xF1, 0xF5), secondary(0x9B, 0xA6, 0xB4), accent(0x7B, 0xA2, 0xFF),
      onAccent(0x0B, 0x15, 0x30), dimmed(0x5A, 0x64, 0x72);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::WindowText, disabled ? dimmed : text);
    palette.setColor(group, QPalette::Base, field);
    palette.setColor(group, QPalette::AlternateBase, surface);
    palette.setColor(group, QPalette::Text, disabled ? dimmed : text);
    palette.setColor(group, QPalette::PlaceholderText, secondary);
    palette.setColor(group, QPalette::Button, surface);
    palette.setColor(group, QPalette::ButtonText, disabled ? dimmed : text);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::Light, QColor(0x3A, 0x41, 0x4B));
    palette.setColor(group, QPalette::Midlight, border);
    palette.setColor(group, QPalette::Mid, QColor(0x25, 0x2B, 0x34));
    palette.setColor(group, QPalette::Dark, field);
    palette.setColor(group, QPalette::Shadow, Qt::black);
    palette.setColor(group, QPalette::Highlight, disabled ? border : accent);
    palette.setColor(group, QPalette::HighlightedText, disabled ? secondary : onAccent);
    palette.setColor(group, QPalette::ToolTipBase, surface);
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::Link, accent);
    palette.setColor(group, QPalette::LinkVisited, accent);
  }
  return palette;
}

// Switches the application to the desktop's light or dark look for as long as it lives.
class ScopedLook {
 public:
  explicit ScopedLook(bool dark) : saved_(QApplication::palette()) { QApplication::setPalette(desktopPalette(dark)); }
  ScopedLook(const ScopedLook&) = delete;
  ScopedLook& operator=(const ScopedLook&) = delete;
  ~ScopedLook() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

// A plain page laid out top to bottom with a margin, that views are put on. Given the page
// background of either look, it follows the look as pages do; any other colour stays.
class Page : public QWidget {
 public:
  explicit Page(QColor background, int width = 400) {
    setAutoFillBackground(true);
    const auto& page = Tokens::Colors::pageBackground;
    if (background == page.resolve(Tokens::Appearance::light) || background == page.resolve(Tokens::Appearance::dark)) {
      Tokens::setBackgroundColor(*this, page);
      Tokens::followLook(*this, [this] { Tokens::setBackgroundColor(*this, Tokens::Colors::pageBackground); });
    } else {
      QPalette palette = this->palette();
      palette.setColor(QPalette::Window, background);
      setPalette(palette);
    }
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

// A long view on a page 704 wide, shown in a window 600 high that scrolls up and down: the
// window shows a part of the view. Wait for `area` to be exposed before looking at it.
template <typename View>
struct ScrolledPage {
  QScrollArea area;
  View* view;

  explicit ScrolledPage(View* shown) : view(shown) {
    auto* page = new Page(Tokens::Colors::pageBackground.current(), 704);
    page->add(view);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(704 + area.verticalScrollBar()->sizeHint().width(), 600);
    area.show();
  }
  void scrollTo(int value) {
    area.verticalScrollBar()->setValue(value);
    QApplication::processEvents();
  }
  void scrollToEnd() { scrollTo(area.verticalScrollBar()->maximum()); }
  // The part of the view the window shows, in the view's coordinates.
  QRect shown() const {
    return QRect(view->mapFrom(area.viewport(), QPoint(0, 0)), area.viewport()->size()) & view->rect();
  }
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

// Lets the event loop turn until the layouts have settled: a layout nested in another takes a
// turn of its own, and rows made as they come into view take one more.
inline void settleLayouts() {
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
}

namespace detail {

// Waits until no animation under `widget` runs (a page fading in), so a picture shows what
// stays on screen, not a step of the fade.
inline void waitForAnimations(QWidget& widget) {
  const auto running = [&widget] {
    for (QAbstractAnimation* animation : widget.window()->findChildren<QAbstractAnimation*>()) {
      if (animation->state() == QAbstractAnimation::Running) return true;
    }
    return false;
  };
  if (running()) (void)QTest::qWaitFor([&] { return !running(); }, 5000);
  QCoreApplication::processEvents();
}

// What `widget` (a label, wrapping text or a button with text) shows of its text cut off, or none. A label
// that wraps must be as tall as its text at its width; one that does not, and a button, as wide
// as the text asks; an eliding label must show its whole text. Past that, the widget must lie
// inside each of its parents up to `root`, where a parent does not scroll it.
inline std::optional<std::string> cutText(QWidget& widget, QWidget& root) {
  QString text;
  QSize needed;
  if (auto* elided = qobject_cast<ElidedLabel*>(&widget)) {
    text = elided->fullText();
    if (elided->isCut()) return "is elided";
  } else if (auto* wrapping = qobject_cast<WrappingText*>(&widget)) {
    text = wrapping->text();
    needed = QSize(0, wrapping->heightForWidth(wrapping->width()));
  } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
    text = label->text();
    if (text.isEmpty()) return std::nullopt;
    needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->minimumSizeHint();
  } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    text = button->text();
    if (text.isEmpty()) return std::nullopt;
    needed = QSize(button->sizeHint().width(), 0);
    // A plain push button asks for a least width of the style's besides its text: only the text
    // and the icon count.
    if (QString(button->metaObject()->className()) == QStringLiteral("QPushButton")) {
      const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
      needed.setWidth(std::min(needed.width(), button->fontMetrics().horizontalAdvance(text.remove(QLatin1Char('&'))) +
                                                   icon + 8));
    }
  }
  if (text.isEmpty()) return std::nullopt;
  if (widget.width() < needed.width() || widget.height() < needed.height()) {
    return "is " + std::to_string(widget.width()) + "x" + std::to_string(widget.height()) + " where its text needs " +
           std::to_string(std::max(needed.width(), widget.width())) + "x" +
           std::to_string(std::max(needed.height(), widget.height()));
  }
  QRect place = widget.rect();
  for (QWidget* child = &widget; child != &root && child->parentWidget() != nullptr; child = child->parentWidget()) {
    QWidget* parent = child->parentWidget();
    // Scrolled content lies partly outside the viewport by design.
    if (qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
        static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent) {
      break;
    }
    place.translate(child->pos());
    if (!parent->rect().contains(place)) return std::string("is cut off by ") + parent->metaObject()->className();
  }
  return std::nullopt;
}

// Fails the running test for every label or button under `root`, shown at its size now, whose
// text does not fit.
inline void expectNoCutText(QWidget& root, const std::string& picture) {
  if (!root.isVisible()) return;
  std::vector<QWidget*> shown{&root};
  for (QWidget* each : root.findChildren<QWidget*>()) shown.push_back(each);
  for (QWidget* widget : shown) {
    if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget) &&
        !qobject_cast<WrappingText*>(widget)) {
      continue;
    }
    if (widget != &root && !widget->isVisibleTo(&root)) continue;
    if (const auto cut = cutText(*widget, root)) {
      const QString text = qobject_cast<ElidedLabel*>(widget)    ? static_cast<ElidedLabel*>(widget)->fullText()
                           : qobject_cast<WrappingText*>(widget) ? static_cast<WrappingText*>(widget)->text()
                           : qobject_cast<QLabel*>(widget)       ? static_cast<QLabel*>(widget)->text()
                                                                 : static_cast<QAbstractButton*>(widget)->text();
      ADD_FAILURE() << picture << ": " << widget->metaObject()->className() << " \"" << text.toStdString() << "\" "
                    << *cut;
    }
  }
}

inline QImage grabAndSave(QWidget& widget, const std::string& name) {
  waitForAnimations(widget);
  expectNoCutText(widget, name);
  const QImage picture = widget.grab().toImage();
  QDir().mkpath(QStringLiteral(QV_TEST_ARTEFACTS));
  picture.save(QStringLiteral(QV_TEST_ARTEFACTS) + QLatin1Char('/') + QString::fromStdString(name) +
               QStringLiteral(".png"));
  return picture;
}

}  // namespace detail

// Saves `widget.grab()` as test-artefacts/<name>.png in the build folder and gives the picture,
// taken once running animations have ended. A picture taken in the light look, unless its name
// says it is the light one of a pair the test takes itself, has a second one in the dark look,
// <name>-dark.png. Every label, wrapping text and button in view must show its whole text at the
// widget's size: the test fails for each that does not.
inline QImage savePicture(QWidget& widget, const std::string& name) {
  const QImage shown = detail::grabAndSave(widget, name);
  if (Tokens::currentAppearance() == Tokens::Appearance::dark || name.ends_with("-light")) return shown;
  {
    ScopedLook dark(true);
    detail::grabAndSave(widget, name + "-dark");
  }
  detail::waitForAnimations(widget);
  return shown;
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

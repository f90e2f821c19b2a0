#pragma once
// Helpers of the view tests: a page to put views on, the desktop's look switched for a test, a
// widget found by its text, and pictures of views saved under the build folder's test-artefacts/
// to be looked at, in the light and the dark look, with a check that no text in them is cut and
// every text can be read.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/elided_label.hpp"
#include "kit/tokens.hpp"
#include "kit/wrapping_text.hpp"
#include "support/drawn_text.hpp"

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
// background of either look, it follows the look and draws what is chosen in the accent, as pages
// do; any other colour stays.
class Page : public QWidget {
 public:
  explicit Page(QColor background, int width = 400) {
    setAutoFillBackground(true);
    const auto& page = Tokens::Colors::pageBackground;
    if (background == page.resolve(Tokens::Appearance::light) || background == page.resolve(Tokens::Appearance::dark)) {
      Tokens::setBackgroundColor(*this, page);
      Tokens::setSelectionColors(*this);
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

// `over` painted over `under` at `opacity`, as QPainter blends it (each channel rounded).
inline QColor blended(QColor over, QColor under, double opacity) {
  auto mix = [&](int a, int b) { return static_cast<int>(a * opacity + b * (1 - opacity) + 0.5); };
  return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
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

// The widget a text drawn by `painting` belongs to for the person: the item view whose rows a
// viewport draws, else the widget itself.
inline QWidget* textOwner(QWidget* painting) {
  auto* area = qobject_cast<QAbstractScrollArea*>(painting->parentWidget());
  return area != nullptr && area->viewport() == painting ? area : painting;
}

// Whether the rules for labels below look at `widget`'s size: they know how it lays its text out.
inline bool measuredAsLabel(const QWidget* widget) {
  return qobject_cast<const QLabel*>(widget) != nullptr || qobject_cast<const WrappingText*>(widget) != nullptr;
}

// What a label or wrapping text shows of its text cut off, or none. A label that wraps must be as
// tall as its text at its width; one that does not as wide as the text asks; an eliding label must
// show its whole text.
inline std::optional<std::string> labelCut(QWidget& widget) {
  QSize needed;
  if (auto* elided = qobject_cast<ElidedLabel*>(&widget)) {
    if (elided->isCut()) return "is elided";
    return std::nullopt;
  }
  if (auto* wrapping = qobject_cast<WrappingText*>(&widget)) {
    if (wrapping->text().isEmpty()) return std::nullopt;
    needed = QSize(0, wrapping->heightForWidth(wrapping->width()));
  } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
    if (label->text().isEmpty()) return std::nullopt;
    needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->minimumSizeHint();
  }
  if (widget.width() < needed.width() || widget.height() < needed.height()) {
    return "is " + std::to_string(widget.width()) + "x" + std::to_string(widget.height()) + " where its text needs " +
           std::to_string(std::max(needed.width(), widget.width())) + "x" +
           std::to_string(std::max(needed.height(), widget.height()));
  }
  return std::nullopt;
}

// Where a widget that shows text is cut off by one of its parents up to `root` (one that does not
// scroll it), or none.
inline std::optional<std::string> cutOffByParent(QWidget& widget, QWidget& root) {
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

// The texts a widget stands for whole: its text, its entries or rows, its accessible name and its
// tool tip. A line it draws that is none of them, nor a part of one, and ends in "…" is cut.
inline QStringList wholeTexts(QWidget& widget) {
  QStringList texts{widget.accessibleName(), widget.toolTip()};
  if (const QVariant text = widget.property("text"); text.isValid()) texts << text.toString();
  if (auto* picker = qobject_cast<QComboBox*>(&widget)) {
    for (int index = 0; index < picker->count(); ++index) texts << picker->itemText(index);
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(&widget); view != nullptr && view->model() != nullptr) {
    const QAbstractItemModel& model = *view->model();
    std::vector<QModelIndex> parents{QModelIndex()};
    while (!parents.empty()) {
      const QModelIndex parent = parents.back();
      parents.pop_back();
      for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
          const QModelIndex index = model.index(row, column, parent);
          texts << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString();
          if (column == 0) parents.push_back(index);
        }
      }
    }
  }
  texts.removeAll(QString());
  return texts;
}

inline std::string describe(const QRectF& rect) {
  const auto number = [](double value) { return QString::number(value, 'f', 2).toStdString(); };
  return number(rect.width()) + "x" + number(rect.height()) + " at (" + number(rect.x()) + ", " + number(rect.y()) +
         ")";
}

// What a widget that draws `drawn` shows of it cut, or none: shortened with "…", or drawn past
// the widget's edge or the clip it was drawn in. Exact to the fraction of a pixel: a text given
// exactly the room it asks for is whole.
inline std::optional<std::string> drawnCut(const DrawnText& drawn) {
  QWidget& owner = *textOwner(drawn.widget);
  if (drawn.text.contains(QChar(0x2026))) {
    // Code is shown with non-breaking hyphens (kit/code_text.hpp) where the text has plain ones.
    const auto plain = [](QString text) { return text.replace(QChar(0x2011), QLatin1Char('-')); };
    bool whole = false;
    for (const QString& text : wholeTexts(owner)) whole = whole || plain(text).contains(plain(drawn.text));
    if (!whole) return "shows only \"" + drawn.text.toStdString() + "\"";
  }
  constexpr double rounding = 1e-3;
  // Labels are measured for their height above, but a line of one can still run past its sides:
  // a word longer than the line that its wrapping does not break.
  if (measuredAsLabel(&owner) && &owner == drawn.widget) {
    const QRectF sides = QRectF(owner.rect()).adjusted(-rounding, 0, rounding, 0);
    if (drawn.place.left() < sides.left() || drawn.place.right() > sides.right()) {
      return "draws \"" + drawn.text.toStdString() + "\" " + describe(drawn.place) + " where it is " +
             std::to_string(owner.width()) + " wide";
    }
  }
  // The rows of a view scroll past its edges by design, and so does the text of a field, which
  // shows the part around its cursor.
  if (measuredAsLabel(&owner) || &owner != drawn.widget || qobject_cast<QLineEdit*>(&owner) != nullptr) {
    return std::nullopt;
  }
  if (!drawn.room.adjusted(-rounding, -rounding, rounding, rounding).contains(drawn.place)) {
    return "draws \"" + drawn.text.toStdString() + "\" " + describe(drawn.place) + " where it has " +
           describe(drawn.room);
  }
  return std::nullopt;
}

// The part of `widget` that shows in `root`, in `root`'s coordinates: parents cut it off.
inline QRect shownPart(QWidget& widget, QWidget& root) {
  QRect shown(widget.mapTo(&root, QPoint(0, 0)), widget.size());
  for (QWidget* parent = widget.parentWidget(); parent != nullptr && parent != root.parentWidget();
       parent = parent->parentWidget()) {
    shown &= QRect(parent->mapTo(&root, QPoint(0, 0)), parent->size());
    if (parent == &root) break;
  }
  return shown;
}

// The colour most of `area` of `picture` has, of the pixels `inside` takes: what lies behind a
// line of text in it.
inline std::optional<QColor> commonestColor(const QImage& picture, QRect area,
                                            const std::function<bool(QPoint)>& inside) {
  area &= picture.rect();
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (inside(QPoint(x, y))) ++counts[picture.pixel(x, y) | 0xFF000000u];
    }
  }
  if (counts.empty()) return std::nullopt;
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& one, const auto& other) { return one.second < other.second; });
  return QColor::fromRgb(most->first);
}

// Whether `widget`, a label or button standing for `text`, draws nothing of it where it shows in
// `root`: a button too narrow for even "…" draws no line at all, which no rule about a drawn
// line can catch. A widget scrolled out of its view shows nothing and is passed by, and so are a
// tool button that shows its symbol alone and a widget of another window (a sheet over `root`).
inline bool drawsNoneOf(QWidget& widget, const QString& text, const std::vector<DrawnText>& texts, QWidget& root) {
  if (text.trimmed().isEmpty() || (&widget != &root && !root.isAncestorOf(&widget))) return false;
  if (auto* tool = qobject_cast<QToolButton*>(&widget)) {
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return false;
  }
  if (!widget.size().isEmpty() && shownPart(widget, root).isEmpty()) return false;
  return std::none_of(texts.begin(), texts.end(), [&widget](const DrawnText& drawn) {
    return drawn.widget != nullptr && textOwner(drawn.widget) == &widget;
  });
}

// Text must stand out from what lies behind it by at least this contrast ratio (WCAG 2, level AA).
inline constexpr double leastContrast = 4.5;

// How little `drawn` stands out from what lies behind it in `picture` (of `root`), or none when
// it stands out enough. Texts of disabled controls are exempt, as WCAG has them, and so is a
// button held down, which fades for the moment of the press.
inline std::optional<std::string> faintText(const DrawnText& drawn, QWidget& root, const QImage& picture) {
  QWidget& owner = *textOwner(drawn.widget);
  if (!owner.isEnabled()) return std::nullopt;
  if (auto* button = qobject_cast<QAbstractButton*>(&owner); button != nullptr && button->isDown()) return std::nullopt;
  const QRectF drawnInRoot = (drawn.place & drawn.room).translated(drawn.widget->mapTo(&root, QPoint(0, 0)));
  const double scale = picture.devicePixelRatio();
  const QRectF shown = shownPart(*drawn.widget, root);
  const QRect area = QRectF(drawnInRoot.topLeft() * scale, drawnInRoot.size() * scale).toAlignedRect() &
                     QRectF(shown.topLeft() * scale, shown.size() * scale).toAlignedRect();
  // Where the painter was clipped (the part of a line drawn again as selected), only the pixels
  // inside its clip show the text.
  const QPoint offset = drawn.widget->mapTo(&root, QPoint(0, 0));
  const std::optional<QColor> behind = commonestColor(picture, area, [&](QPoint pixel) {
    return !drawn.clip || drawn.clip->contains((QPointF(pixel) / scale).toPoint() - offset);
  });
  if (!behind) return std::nullopt;
  const QColor text = blended(drawn.pen, *behind, drawn.pen.alphaF());
  const double ratio = contrastRatio(text, *behind);
  if (ratio >= leastContrast) return std::nullopt;
  return "stands out only " + QString::number(ratio, 'f', 2).toStdString() + ":1 (" + text.name().toStdString() +
         " on " + behind->name().toStdString() + ")";
}

// Fails the running test for every text under `root`, shown at its size now, that does not fit,
// and for every text that stands out from what lies behind it in `picture` by less than 4.5:1.
inline void expectWholeReadableText(QWidget& root, const QImage& picture, const std::string& name) {
  if (!root.isVisible()) return;
  const std::vector<DrawnText> texts = drawnTexts(root);
  const auto fail = [&](QWidget& widget, const QString& text, const std::string& what) {
    ADD_FAILURE() << name << ": " << widget.metaObject()->className() << " \"" << text.toStdString() << "\" " << what;
  };
  // A widget is named by its own text where it has one, else by the text it drew.
  const auto named = [](QWidget& widget, const QString& drawn) {
    if (auto* picker = qobject_cast<QComboBox*>(&widget)) return picker->currentText();
    const QVariant text = widget.property("text");
    return text.isValid() && !text.toString().isEmpty() ? text.toString() : drawn;
  };

  // Each label, button and wrapping text in view, and each widget that draws a text, lies inside
  // its parents; a label or wrapping text is as large as its text asks.
  std::vector<std::pair<QWidget*, QString>> showing;
  std::vector<QWidget*> shown{&root};
  for (QWidget* each : root.findChildren<QWidget*>()) shown.push_back(each);
  for (QWidget* widget : shown) {
    if (widget != &root && !widget->isVisibleTo(&root)) continue;
    const QString text = qobject_cast<ElidedLabel*>(widget)      ? static_cast<ElidedLabel*>(widget)->fullText()
                         : qobject_cast<WrappingText*>(widget)   ? static_cast<WrappingText*>(widget)->text()
                         : qobject_cast<QLabel*>(widget)         ? static_cast<QLabel*>(widget)->text()
                         : qobject_cast<QAbstractButton*>(widget) ? static_cast<QAbstractButton*>(widget)->text()
                                                                  : QString();
    if (text.isEmpty()) continue;
    showing.emplace_back(widget, text);
    if (!measuredAsLabel(widget)) continue;
    if (const auto cut = labelCut(*widget)) fail(*widget, text, *cut);
  }
  for (const DrawnText& drawn : texts) {
    if (drawn.widget == nullptr) continue;
    QWidget* owner = textOwner(drawn.widget);
    const auto known = [owner](const auto& each) { return each.first == owner; };
    if (std::find_if(showing.begin(), showing.end(), known) == showing.end()) {
      showing.emplace_back(owner, named(*owner, drawn.text));
    }
  }
  for (const auto& [widget, text] : showing) {
    if (const auto cut = cutOffByParent(*widget, root)) fail(*widget, text, *cut);
    if (drawsNoneOf(*widget, text, texts, root)) fail(*widget, text, "draws none of its text");
  }
  for (const DrawnText& drawn : texts) {
    if (drawn.widget == nullptr) continue;
    QWidget& owner = *textOwner(drawn.widget);
    if (const auto cut = drawnCut(drawn)) fail(owner, named(owner, drawn.text), *cut);
    if (const auto faint = faintText(drawn, root, picture)) fail(owner, named(owner, drawn.text), *faint);
  }
}

inline QImage grabAndCheck(QWidget& widget, const std::string& name) {
  waitForAnimations(widget);
  settleLayouts();
  const QImage picture = widget.grab().toImage();
  expectWholeReadableText(widget, picture, name);
  return picture;
}

inline QImage grabAndSave(QWidget& widget, const std::string& name) {
  const QImage picture = grabAndCheck(widget, name);
  QDir().mkpath(QStringLiteral(QV_TEST_ARTEFACTS));
  picture.save(QStringLiteral(QV_TEST_ARTEFACTS) + QLatin1Char('/') + QString::fromStdString(name) +
               QStringLiteral(".png"));
  return picture;
}

}  // namespace detail

// Saves `widget.grab()` as test-artefacts/<name>.png in the build folder and gives the picture,
// taken once running animations have ended. A picture taken in the light look, unless its name
// says it is the light one of a pair the test takes itself, has a second one in the dark look,
// <name>-dark.png, and the view is looked at once more back in the light look: the looks change
// while the view stays, as the desktop's do. In each, every text in view must show whole at its
// widget's size and stand out from what lies behind it by at least 4.5:1, and every label and
// button in view must draw its text: the test fails for each that does not.
inline QImage savePicture(QWidget& widget, const std::string& name) {
  const QImage shown = detail::grabAndSave(widget, name);
  if (Tokens::currentAppearance() == Tokens::Appearance::dark || name.ends_with("-light")) return shown;
  {
    ScopedLook dark(true);
    detail::grabAndSave(widget, name + "-dark");
  }
  detail::grabAndCheck(widget, name + " (light again)");
  return shown;
}

// The failures that `check` reports, one message each, kept from failing the running test: for a
// test whose picture shows a finding on purpose (a text cut with "…" at a narrow width).
inline std::vector<std::string> failuresOf(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    check();
  }
  std::vector<std::string> messages;
  for (int index = 0; index < results.size(); ++index) messages.emplace_back(results.GetTestPartResult(index).message());
  return messages;
}

// Presses `key` until the focus leaves the rows of type `Row`, and gives what `note` makes of the
// row and the control the focus stood at after each press. Every control it comes to lies inside
// `viewport`: the view follows the focus.
template <class Row, class Note>
auto tabThroughRows(QWidget& viewport, Qt::Key key, Note note) {
  std::vector<std::invoke_result_t<Note, Row&, QWidget&>> met;
  for (int press = 0; press < 1000; ++press) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QWidget* focused = QApplication::focusWidget();
    Row* row = nullptr;
    for (QWidget* up = focused; up != nullptr && row == nullptr; up = up->parentWidget()) row = qobject_cast<Row*>(up);
    if (row == nullptr) break;
    const QRect place(focused->mapTo(&viewport, QPoint(0, 0)), focused->size());
    EXPECT_TRUE(viewport.rect().contains(place)) << "the focus stands outside the view after press " << press;
    met.push_back(note(*row, *focused));
  }
  return met;
}

// Whether two colours differ by at most `tolerance` in each channel (blending rounds).
inline bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace qv::testing

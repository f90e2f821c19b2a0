#pragma once
// The two button looks of the application. Both paint themselves from the tokens; whether a
// button is enabled is `isEnabled()`, so disabling any parent dims it. Titles stay on one line,
// elided when the width offered is too small; a title cut so shows whole as the tooltip, unless
// the button has a tooltip of its own.

#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include <string>

namespace qv {

// Outside text on a check box, button or menu item, shown as typed: "&" is doubled so it is not
// read as the mark of a shortcut letter.
QString shortcutFreeText(const std::string& text);

struct ActionButtonStyle {
  enum class Kind { primary, secondary, danger };
  Kind kind = Kind::primary;
  bool isWide = false;   // takes all the width offered, title centred
  bool isSmall = false;  // less horizontal padding, lower minimum height

  friend bool operator==(const ActionButtonStyle&, const ActionButtonStyle&) = default;
};

// The look of an action button over `rect`, for buttons of other kinds (a menu button) that must
// look the same: the symbol (a name of kit/symbols.hpp, or empty) in the title's colour before
// the title; a symbol alone when the title is empty. `opacity` is the press fade; disabled draws
// at half opacity.
void paintActionButton(QPainter& painter, const QRect& rect, const ActionButtonStyle& style, const QString& title,
                       const std::string& symbol, bool enabled, double opacity);
// The ring of an action button that the keyboard focused, over `rect`: two pixels just inside its
// border in the accent, or in the title's colour on a primary button, whose fill is the accent.
void paintActionButtonFocus(QPainter& painter, const QRect& rect, const ActionButtonStyle& style);
// Whether `widget` has the focus and the keyboard brought it there: a button shows its focus then,
// not after a click gave it the focus.
bool showsKeyboardFocus(const QWidget& widget);
// Switches `control` on or off for a while (as the model behind it works). Qt hands the focus of
// a control switched off to the next one of the window, wherever that lies; here the widget around
// the control holds it instead and gives it back once the control is on again, so a person who
// pressed it from the keyboard stays on it, also while they answer a confirmation in front of the
// window (the focus of its window, kit/tab_order.hpp).
void setEnabledHoldingFocus(QWidget& control, bool enabled);
// The mark of a link (text drawn without a button shape) that the keyboard focused: a line two
// pixels thick in `color` along the foot of `text`, the place of the text drawn; a link is only as
// large as its text, so a ring would cross the letters.
void paintLinkFocus(QPainter& painter, const QRect& text, const QColor& color);
QSize actionButtonSizeHint(const ActionButtonStyle& style, const QString& title, const std::string& symbol);
// The font of every action button's title.
QFont actionButtonFont();

// A filled, bordered, rounded button: primary (accent fill), secondary (surface fill) or danger
// (surface fill, danger border and text). A press fades it to 0.8 opacity, ease-out; disabled it
// is drawn at half opacity.
class ActionButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ActionButton(const QString& title, ActionButtonStyle style = {}, QWidget* parent = nullptr);

  const ActionButtonStyle& style() const { return style_; }
  void setStyle(ActionButtonStyle style);
  // A symbol before the title (the button's only content when the title is empty); give an
  // icon-only button an accessible name.
  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void animatePress(bool pressed);

  ActionButtonStyle style_;
  std::string symbol_;
  QVariantAnimation press_;
  double pressOpacity_ = 1.0;
};

// A button drawn as accent text, underlined while held down, with an optional symbol before the
// text in the same colour.
class TextLinkButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TextLinkButton(const QString& title, QWidget* parent = nullptr);

  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The symbol's side and the space after it; none without a symbol.
  int symbolWidth() const;

  std::string symbol_;
};

}  // namespace qv

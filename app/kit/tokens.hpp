#pragma once
// The one table of look constants the application draws with: colours that follow the
// desktop's light or dark look, spacing, corners, font sizes and animation durations. Lengths
// are device-independent pixels; font sizes are pixel sizes of the system font.
//
// The desktop's look: Qt 6.4 reports no colour scheme, so the look is dark when the application
// palette's window colour has a lightness below 128. Kit widgets resolve their colours when they
// paint and follow a new application palette (`followLook`), and a colour given to a widget
// (`setTextColor`, `setBackgroundColor`, `keepInLook`) is given again in each new look, so a
// change of look, either way, recolours everything on screen.

#include <QColor>
#include <QFont>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string_view>

namespace qv::Tokens {

enum class Appearance { light, dark, unknown };

// The desktop's look now, read from the application palette.
Appearance currentAppearance();

// A colour given for the light and the dark look as 0xRRGGBB; bits above the 24 are ignored.
class AdaptiveColor {
 public:
  constexpr AdaptiveColor(std::uint32_t light, std::uint32_t dark) : light_(light), dark_(dark) {}

  // The sRGB colour for `appearance`, alpha 1; an unknown look takes the light value.
  QColor resolve(Appearance appearance) const;
  // The colour for the desktop's look now.
  QColor current() const { return resolve(currentAppearance()); }

 private:
  std::uint32_t light_;
  std::uint32_t dark_;
};

// Calls `apply` each time the desktop's look may have changed (the application palette was
// set), for as long as `owner` lives. Qt tells only windows of such a change, so kit widgets
// inside a page follow the look through this.
void followLook(QObject& owner, std::function<void()> apply);

// Calls `apply` now and each time the look may have changed, for as long as `widget` lives. One
// `apply` is kept for each `aspect` of a widget ("text colour", "symbol"): a later call for the
// same aspect takes the place of the earlier one, so a view that gives a widget another colour
// as its state changes leaves only the last colour to follow the look.
void keepInLook(QWidget& widget, std::string_view aspect, std::function<void()> apply);

// Gives `widget`'s text (window text and field text) `color` in the desktop's look now and in
// each new look, until it is given another.
void setTextColor(QWidget& widget, const AdaptiveColor& color);
// Fills `widget`'s background with `color` in the desktop's look now and in each new look.
void setBackgroundColor(QWidget& widget, const AdaptiveColor& color);
// Draws what is chosen in `widget` and the widgets in it (selected text, the current item) on the
// accent in the colour made for it, in each look, in place of the desktop's own selection colours.
void setSelectionColors(QWidget& widget);

// A font of the system family at `pixelSize`, with `weight`.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);

namespace Colors {

constexpr AdaptiveColor adaptive(std::uint32_t light, std::uint32_t dark) { return AdaptiveColor(light, dark); }

// One object each: every read of a token names the same colour.
inline constexpr AdaptiveColor fieldBackground = adaptive(0xFFFFFF, 0x0F1216);
inline constexpr AdaptiveColor pageBackground = adaptive(0xF6F7F9, 0x171B21);
inline constexpr AdaptiveColor surface = adaptive(0xFFFFFF, 0x1E232B);
inline constexpr AdaptiveColor border = adaptive(0xDDE1E7, 0x2C333D);
inline constexpr AdaptiveColor text = adaptive(0x14171C, 0xEEF1F5);
inline constexpr AdaptiveColor secondaryText = adaptive(0x5A6472, 0x9BA6B4);
inline constexpr AdaptiveColor accent = adaptive(0x2457D6, 0x7BA2FF);
inline constexpr AdaptiveColor onAccent = adaptive(0xFFFFFF, 0x0B1530);
inline constexpr AdaptiveColor success = adaptive(0x1A7F4B, 0x4CC38A);
inline constexpr AdaptiveColor warning = adaptive(0x8F5400, 0xF0B254);
inline constexpr AdaptiveColor danger = adaptive(0xC2293A, 0xFF7A85);
inline constexpr AdaptiveColor addedBackground = adaptive(0xE3F5EA, 0x12301F);
inline constexpr AdaptiveColor removedBackground = adaptive(0xFCE8EA, 0x3A1519);
inline constexpr AdaptiveColor terminalBlack = adaptive(0x1F2329, 0xA3ADBA);
inline constexpr AdaptiveColor terminalRed = adaptive(0xB42335, 0xFF7A85);
inline constexpr AdaptiveColor terminalGreen = adaptive(0x1A7F4B, 0x4CC38A);
inline constexpr AdaptiveColor terminalYellow = adaptive(0x8F5400, 0xF0B254);
inline constexpr AdaptiveColor terminalBlue = adaptive(0x2457D6, 0x7BA2FF);
inline constexpr AdaptiveColor terminalMagenta = adaptive(0x9C2FA8, 0xE08BEA);
inline constexpr AdaptiveColor terminalCyan = adaptive(0x0E6F87, 0x5CC8DB);
inline constexpr AdaptiveColor terminalWhite = adaptive(0x3A414B, 0xE6E9EE);
inline constexpr AdaptiveColor terminalGray = adaptive(0x5A6472, 0x9BA6B4);

}  // namespace Colors

namespace Space {
inline constexpr double xxs = 2;
inline constexpr double xs = 4;
inline constexpr double s = 8;
inline constexpr double m = 12;
inline constexpr double l = 16;
inline constexpr double xl = 24;
inline constexpr double xxl = 32;
inline constexpr double xxxl = 48;
inline constexpr double xxxxl = 64;
}  // namespace Space

namespace Radius {
inline constexpr double small = 4;
inline constexpr double medium = 8;
inline constexpr double large = 12;
}  // namespace Radius

namespace FontSize {
inline constexpr double caption = 11;
inline constexpr double label = 12;
inline constexpr double body = 13;
inline constexpr double headline = 15;
inline constexpr double title = 20;
inline constexpr double display = 28;
}  // namespace FontSize

// Seconds.
namespace Duration {
inline constexpr double fast = 0.12;
inline constexpr double standard = 0.2;
}  // namespace Duration

}  // namespace qv::Tokens

#pragma once
// The symbols the kit and the shell draw, by name ("checkmark.circle.fill", "folder", …). Each name
// maps to an icon of the desktop's theme and to a drawing bundled with the application, used
// where the theme has no such icon (or there is no theme, as on the offscreen platform). Pages
// add their names to the table.

#include <QColor>
#include <QIcon>
#include <QLabel>

#include <string_view>
#include <vector>

#include "kit/tokens.hpp"

namespace qv::Symbols {

// Every name of the table.
const std::vector<std::string_view>& names();

// The theme's icon of `name`, else the bundled drawing in `tint`; a null icon for a name the
// table does not hold.
QIcon icon(std::string_view name, const QColor& tint);

// The bundled drawing of `name` in `tint`, whatever the theme holds; null for an unknown name.
QIcon bundledIcon(std::string_view name, const QColor& tint);

// Shows in `label` the picture of `name`, `size` square, in `tint`, drawn again in each new look.
void show(QLabel& label, std::string_view name, const Tokens::AdaptiveColor& tint, int size);

}  // namespace qv::Symbols

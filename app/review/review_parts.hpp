#pragma once
// The pieces the file reviews are built from, so that every kind of file reads alike: a column
// of parts, lines of paths in a card and a row with a replace checkbox. Paths and names are
// outside text: they are shown as typed.

#include <QCheckBox>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/page_surfaces.hpp"
#include "kit/tokens.hpp"
#include "kit/wrapping_text.hpp"

namespace qv::ReviewParts {

// A column without margins whose parts stand `spacing` apart.
QVBoxLayout* column(QWidget* widget, double spacing);

// `text` as typed in `font` and `color`, selectable.
WrappingText* textLine(const QString& text, const QFont& font, const Tokens::AdaptiveColor& color);
// A path or name in the code font and the primary text colour; selectable or not.
WrappingText* codeLine(const std::string& text, bool selectable);
// A line at 11 in the secondary text colour, wrapping.
WrappingText* captionLine(const QString& text);

// `lines` stacked `spacing` apart in a card with 16 of inner space.
Card* linesCard(const std::vector<QWidget*>& lines, double spacing);

// A row of a file or server that can be replaced: the shown name (and a line under it when
// given), then the checkbox "Replace with Quorvalent's". The box shows `on` as passed: a click
// reports the new state through `toggled` and leaves the box as it was, until the caller passes
// the new state.
struct ReplaceRow {
  QWidget* row;
  QCheckBox* box;
};
ReplaceRow replaceRow(const std::string& shown, const std::optional<QString>& under, bool on, bool isWorking,
                      std::function<void(bool)> toggled);

// Deletes `widget` once control is back in the event loop, hidden until then: the click that
// replaced it may still be under way inside it.
void retire(QWidget* widget);

}  // namespace qv::ReviewParts

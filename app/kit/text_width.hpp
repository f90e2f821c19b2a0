#pragma once
// The one measure of a line of text that the kit's size hints and its painting share: the width
// the text takes as it is drawn, its advance with a fraction of a pixel rounded up. A widget
// given the width its size hint asks for then draws its text whole. (QFontMetrics rounds an
// advance to the nearest pixel, which can be less than the text takes: eliding then cuts it,
// and drawing it whole runs past the room.)

#include <QFont>
#include <QString>

namespace qv {

int textWidth(const QFont& font, const QString& text);

// `text` as it fits in `width`: whole when it does, else cut at `mode` with "…".
QString fittedText(const QFont& font, const QString& text, int width, Qt::TextElideMode mode = Qt::ElideRight);

}  // namespace qv

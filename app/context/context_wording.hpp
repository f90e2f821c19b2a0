#pragma once
// How the context pages word and write what they show: the labels of the kinds of loaded
// items, the detail line of an item, why a referenced file was not counted, token estimates,
// numbers in the person's locale with grouping, percentages of a share, and the font of figures
// whose digits line up.

#include <QFont>
#include <QString>

#include <cstdint>

#include "context/context_records.hpp"

namespace qv::ContextWording {

QString kindLabel(ContextKind kind);

// "Imported by <file>" or the kind's label, then where and when it loads, joined by ", ".
QString itemDetail(const ContextItem& item);

// "Imported by <file>" or "A file", then the reason's ending.
QString reasonText(const ContextNote& note);

// A whole number in the current locale's format, with grouping separators.
QString number(std::int64_t value);
// `count` files as the page writes them: "1 file", "2,048 files".
QString fileCount(std::int64_t count);

// The estimated tokens of `bytes`, written as `number`.
QString tokensOfBytes(std::int64_t bytes);

// A share (0 to 1) in whole percent, halves away from zero.
long percent(double share);

// The system's fixed-pitch font at `pixelSize` and `weight`, for figures whose digits must line
// up from row to row.
QFont figureFont(double pixelSize, QFont::Weight weight);

// The place a session starts in: "the root", or the folder followed by "/".
QString startPlace(const std::string& start);

}  // namespace qv::ContextWording

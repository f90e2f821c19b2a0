#pragma once
// Small pieces the statusline views share.

#include <QLabel>
#include <QString>

#include <string_view>

#include "kit/tokens.hpp"

namespace qv::statusline_views {

inline int px(double length) { return static_cast<int>(length); }

inline QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace qv::statusline_views

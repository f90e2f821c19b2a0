#include "repository/state_badge.hpp"

namespace qv {

StateBadge::StateBadge(const Overview::Line& line, QWidget* parent)
    : Badge(QString::fromStdString(line.state), toneOf(line.level), symbolOf(line), parent), line_(line) {}

Tone StateBadge::toneOf(Overview::Level level) {
  switch (level) {
    case Overview::Level::inSync: return Tone::success;
    case Overview::Level::unknown: return Tone::neutral;
    case Overview::Level::waiting:
    case Overview::Level::toWrite: return Tone::accent;
    case Overview::Level::toDecide: return Tone::warning;
    case Overview::Level::failed: return Tone::danger;
  }
  return Tone::neutral;
}

std::optional<std::string> StateBadge::symbolOf(const Overview::Line& line) {
  switch (line.level) {
    case Overview::Level::inSync: return "checkmark";
    case Overview::Level::unknown: return std::nullopt;
    case Overview::Level::waiting: return "arrow.triangle.pull";
    case Overview::Level::toWrite: return line.subject.repository() ? "arrow.up.doc.fill" : "arrow.down.doc.fill";
    case Overview::Level::toDecide: return "exclamationmark.triangle.fill";
    case Overview::Level::failed: return "xmark.octagon.fill";
  }
  return std::nullopt;
}

}  // namespace qv

#pragma once
// The state of one overview line as a badge: its short text, with the tone and symbol of its
// level. The repository rows, the repository page's header and the own settings show it.

#include <optional>
#include <string>

#include "kit/notices.hpp"
#include "kit/tone.hpp"
#include "overview/overview.hpp"

namespace qv {

class StateBadge final : public Badge {
  Q_OBJECT

 public:
  explicit StateBadge(const Overview::Line& line, QWidget* parent = nullptr);

  // The tone and symbol of a line's level; `unknown` has no symbol. Something to write points
  // up, into the repository, and down for the person's own settings, onto this computer.
  static Tone toneOf(Overview::Level level);
  static std::optional<std::string> symbolOf(const Overview::Line& line);

  const Overview::Line& line() const { return line_; }

 private:
  Overview::Line line_;
};

}  // namespace qv

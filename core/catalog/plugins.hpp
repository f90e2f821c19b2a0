#pragma once
// The plugins kind: Claude Code plugins that chosen agents and skills bring along.

#include <string>
#include <vector>

namespace qv::Plugins {

// A chosen agent or skill and the plugins it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> plugins;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

}  // namespace qv::Plugins

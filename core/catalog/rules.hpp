#pragma once
// The rules kind: rule files under .claude/rules/ that chosen agents and skills bring along.

#include <string>
#include <vector>

namespace qv::Rules {

// A chosen agent or skill and the rules it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> rules;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

}  // namespace qv::Rules

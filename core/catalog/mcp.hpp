#pragma once
// The MCP servers kind: servers in a repository's .mcp.json that chosen agents and skills
// bring along.

#include <string>
#include <vector>

namespace qv::Mcp {

// A chosen agent or skill and the MCP servers it brings, in its order.
struct Bringer {
  std::string name;
  std::vector<std::string> servers;
  friend bool operator==(const Bringer&, const Bringer&) = default;
};

}  // namespace qv::Mcp

#pragma once
// The findings that stop a write or a taking of values: those of severity error, in their order.

#include <algorithm>
#include <vector>

#include "settings/finding.hpp"

namespace qv {

inline std::vector<Finding> errorFindings(std::vector<Finding> findings) {
  std::erase_if(findings, [](const Finding& finding) { return finding.severity != Finding::Severity::error; });
  return findings;
}

}  // namespace qv

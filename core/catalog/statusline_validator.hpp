#pragma once
// Checks a statusline layer: the members of the configuration, its lines and their segments,
// the kinds of segment with their own members, the colours, and commands that must not carry
// secrets. Secrets are errors in every layer but the person's own, where they are warnings:
// an organization, project or repository statusline ends up committed to a repository.

#include <array>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "settings/finding.hpp"

namespace qv {

struct StatuslineValidator {
  // The kinds of segment, in the order findings list them.
  static const std::array<std::string_view, 22> kinds;
  // The colours of a segment, the same names as TerminalColor.
  static const std::array<std::string_view, 9> colors;

  // Every finding of the object, in member order, depth first.
  static std::vector<Finding> validate(const JSONObject& object, LayerFile file);
  // True when no finding is an error.
  static bool isValid(const JSONObject& object, LayerFile file);

  // True when the text matches a shipped secret form, or, in a command, sets a secret-named
  // variable or option to a secret-looking value or passes a bearer token.
  static bool looksSecret(std::string_view text, bool isCommand);
};

}  // namespace qv

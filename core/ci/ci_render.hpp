#pragma once
// The ways into CI rendering: from the text of `.github/ci.json`, from a parsed configuration,
// and the refusal messages alone for the configuration form.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/ci_model.hpp"
#include "ci/ci_templates.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// Reads, validates and renders. `version`, when given, replaces the templates' version in the
// result and in every header.
std::expected<CIRendered, CIRenderError> renderFromText(std::string_view text, std::optional<std::string> version,
                                                        const CITemplates& templates);

// Validates and renders a configuration already read.
std::expected<CIRendered, CIRenderError> render(const JSONObject& config, std::optional<std::string> version,
                                                const CITemplates& templates);

// The validation's messages in order, empty for a valid configuration; fails only as unreadable.
std::expected<std::vector<std::string>, CIRenderError> validationMessages(const JSONObject& config);

}  // namespace qv::CI

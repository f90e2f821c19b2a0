#pragma once
// Rendering of the workflow files from the templates: placeholders "{{name}}" filled from a
// table, marker regions ("# qvt:<name>:start" … "# qvt:<name>:end") repeated, kept or dropped,
// and the header that opens every file. Templates are handled as UTF-8 bytes; the same inputs
// always give the same bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/ci_model.hpp"
#include "ci/ci_suite_values.hpp"
#include "ci/ci_templates.hpp"
#include "ci/js_value.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// Every fixed template, then every optional one whose key is truthy in the configuration.
JS::Result<std::vector<CIFile>> renderFiles(std::string_view version, const JSONObject& config,
                                            const std::vector<CITemplates::File>& files,
                                            const std::vector<CITemplates::OptionalFile>& optional);

// One forward scan; inserted texts are never scanned again. With a prefix only names that begin
// with it (and are longer) are filled; unknown names stay as written.
std::string fillPlaceholders(std::string_view text, std::optional<std::string_view> prefix,
                             const PlaceholderTable& table);

// The first region of the name, one filled copy per suite.
std::string repeatRegion(std::string_view text, std::string_view name, const std::vector<PlaceholderTable>& suites);
// The first region of the name kept, or dropped with the line break in front of it.
std::string switchRegion(std::string_view text, std::string_view name, bool keep);
// The first region of the name kept, or dropped leaving one line break.
std::string switchRegionKeepingBreak(std::string_view text, std::string_view name, bool keep);

// What takes the place of the "e2e" region: a line feed, then the filled copies joined by line
// feeds.
std::string e2eBlocks(std::string_view region, const std::vector<PlaceholderTable>& suites);

// The "e2e" region repeated for every browser test suite of the configuration.
JS::Result<std::string> expandSuites(std::string_view templateText, const JSONObject& config);

}  // namespace qv::CI

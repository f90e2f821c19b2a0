#pragma once
// Small texts of the rendered workflows: the file header, indentation, the conditions that make
// a step or job run only for some areas or events, the secrets the workflows pass, and two fixed
// tables.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ci/js_value.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// The texts joined with the separator between them.
std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator);

// Two comment lines naming the templates' version; "//" comments for a ".mjs" path, else "#".
std::string headerComment(std::string_view path, std::string_view version);

// Every non-empty line (cut at line feeds only) prefixed with `count` spaces.
std::string indentLines(std::string_view text, int count);

// The lines after the first prefixed with `count` spaces, for a text that continues a line
// which already sits at that indentation.
std::string indentFollowingLines(std::string_view text, int count);

// A scalar that YAML reads back as exactly `text`: as it stands when it is a plain word that YAML
// takes for text, else double-quoted with JSON's escapes (which YAML reads alike). So "@acme/web",
// "e2e: web", "tests #e2e", " web" or "true" come out quoted, and "apps/web" as it stands.
std::string yamlScalar(std::string_view text);

// The header of a literal block holding `text` two spaces deeper than its key: "|", or "|2" when
// the first line that is not empty starts with a space, which YAML would otherwise take for the
// block's indentation.
std::string_view literalBlockHeader(std::string_view text);

// contains(fromJSON(<expression>), '<area>') for each area, joined with " || ".
std::string areaCondition(const std::vector<JSONValue>& areas, std::string_view expression);

// One github.event_name test per event; any other item is a cron line of the schedule.
std::string eventCondition(const std::vector<JSONValue>& events);

// All names in order, each at its first place (compared as bytes).
std::vector<std::string> distinctNames(const std::vector<std::vector<std::string>>& lists);

// The secrets the jobs pass by name (lists of "secrets" only), then those the suites read.
JS::Result<std::vector<std::string>> secretNames(const std::vector<JSONValue>& jobs, const JSONValue* e2e);

// NAME: ${{ secrets.NAME }}, or with a fallback, the quoted expression that uses it when the
// secret is empty.
std::string secretVariableLine(std::string_view name, const JSONValue* fallback);

// The events each fixed workflow runs for; a path not in the table has none.
const std::map<std::string, std::vector<std::string>, std::less<>>& workflowEvents();

// none 0, read 1, write 2.
const std::map<std::string, int, std::less<>>& permissionRanks();

}  // namespace qv::CI

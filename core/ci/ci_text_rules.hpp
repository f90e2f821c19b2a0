#pragma once
// The text rules shared by the checks of `.github/ci.json` and the workflow text pieces: white
// space, names, cron lines, file names, addresses, folder paths, and the two reference checks
// that every step, job and browser test suite runs on its "areas" and "events".

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ci/js_value.hpp"
#include "json/json_value.hpp"

namespace qv::CI {

// The keys of "areas", compared as UTF-8 bytes.
using AreaNames = std::unordered_set<std::string>;

// U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000 and U+FEFF; nothing else.
bool isWhiteSpace(char32_t scalar);
bool containsWhiteSpace(std::string_view text);
// At least one scalar that is not white space.
bool isNonBlank(std::string_view text);

// Values are tested on their text (`JS::toString`), so a list of one name is that name.
// a-z first, then a-z, 0-9 or "-".
bool isLowercaseName(std::string_view text);
bool isLowercaseName(const JSONValue* value);
// A-Z or "_" first, then A-Z, 0-9 or "_".
bool isVariableName(std::string_view text);
bool isVariableName(const JSONValue* value);
// Exactly five non-empty fields separated by single spaces, no white space inside a field.
bool isCronLine(std::string_view text);
// Letters, digits, "-", "." and "_", ending ".yml" or ".yaml" with a name in front.
bool isWorkflowFileName(const JSONValue* value);
// "https://" or "http://" and a host without a path.
bool isAddressWithoutPath(std::string_view text);
// A non-empty relative string path without a ".." piece.
bool isFolderPath(const JSONValue* value);

// Starts and ends of texts compare UTF-8 bytes.
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// "schedule" when it is a list; "17 3 * * *" when absent or null; else a list of the one value.
std::vector<JSONValue> scheduleEntries(const JSONObject& config);

// Appends `<subject> names the area "<item>", which "areas" does not have.` for every item that
// is not the name of an area. Absent and null check nothing.
JS::Result<void> checkAreaNames(std::string_view subject, const JSONValue* value, const AreaNames& areaNames,
                                std::vector<std::string>& messages);

// Appends a message for every item that is neither an event name nor an entry of the schedule.
JS::Result<void> checkEvents(std::string_view subject, const JSONValue* value,
                             const std::vector<JSONValue>& schedule, std::vector<std::string>& messages);

}  // namespace qv::CI

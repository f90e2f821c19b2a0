/*
 * Implements the text tests shared by the configuration checks and the workflow pieces. anyScalar
 * decodes UTF-8 with ICU's U8_NEXT and stops at the first scalar its visitor accepts; the
 * white-space, non-blank and address tests build on it. The name, file-name and cron tests work on
 * ASCII bytes, and their JSONValue overloads test the value's JS::toString text. scheduleEntries
 * gives the schedule list that checkEvents compares event items against. checkAreaNames and
 * checkEvents append one message per bad item and fail only when the value cannot be read as a
 * list.
 */
#include "ci/ci_text_rules.hpp"

#include <algorithm>

#include <unicode/utf8.h>

#include "ci/ci_model.hpp"

namespace qv::CI {

namespace {

// Calls `visit` with every scalar of a UTF-8 text; an ill-formed sequence counts as U+FFFD.
template <class Visit>
bool anyScalar(std::string_view text, Visit visit) {
  // U8_NEXT advances i past every sequence, an ill-formed one too, and never beyond length, so the
  // loop ends.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Returning on the first hit makes this an "any" test. U+FFFD is not white space, so an
    // ill-formed byte makes a text non-blank.
    if (visit(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c))) return true;
  }
  return false;
}

// ASCII classes only: every byte of a multi-byte UTF-8 sequence falls outside all three ranges,
// whatever the signedness of char.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isWhiteSpace(char32_t scalar) { return JS::isWhiteSpace(scalar); }

bool containsWhiteSpace(std::string_view text) {
  return anyScalar(text, [](char32_t c) { return isWhiteSpace(c); });
}

bool isNonBlank(std::string_view text) {
  return anyScalar(text, [](char32_t c) { return !isWhiteSpace(c); });
}

bool isLowercaseName(std::string_view text) {
  // Empty fails; for example "web-2" passes, while "2web", "Web" and "web_app" fail.
  if (text.empty() || !isLower(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return isLower(c) || isDigit(c) || c == '-'; });
}

bool isLowercaseName(const JSONValue* value) { return isLowercaseName(JS::toString(value)); }

bool isVariableName(std::string_view text) {
  // For example "NPM_TOKEN" and "_X" pass, while "npm" and "9A" fail.
  if (text.empty() || !(isUpper(text.front()) || text.front() == '_')) return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return isUpper(c) || isDigit(c) || c == '_'; });
}

bool isVariableName(const JSONValue* value) { return isVariableName(JS::toString(value)); }

bool isCronLine(std::string_view text) {
  // A tab inside a field fails through containsWhiteSpace, so "17\t3 * * *" fails although it
  // splits into five fields.
  const auto fields = JS::split(text, U' ');
  return fields.size() == 5 && std::all_of(fields.begin(), fields.end(), [](const std::string& field) {
           return !field.empty() && !containsWhiteSpace(field);
         });
}

bool isWorkflowFileName(const JSONValue* value) {
  const std::string text = JS::toString(value);
  // Any non-ASCII name fails here, as each of its bytes is 0x80 or above. ".yml" fails the length
  // test with exactly 4 bytes, while "ci.yml" passes.
  const bool allowed = std::all_of(text.begin(), text.end(), [](char c) {
    return isLower(c) || isUpper(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
  });
  // Every allowed scalar is one byte, so the byte count is the scalar count.
  return allowed && ((hasSuffix(text, ".yml") && text.size() > 4) || (hasSuffix(text, ".yaml") && text.size() > 5));
}

bool isAddressWithoutPath(std::string_view text) {
  std::string_view host;
  // Schemes are matched by bytes, so only lowercase ones count. A port passes, a trailing "/"
  // fails, and the bare scheme fails because its host is empty.
  if (hasPrefix(text, "https://")) {
    host = text.substr(8);
  } else if (hasPrefix(text, "http://")) {
    host = text.substr(7);
  } else {
    return false;
  }
  return !host.empty() && !anyScalar(host, [](char32_t c) { return c == U'/' || isWhiteSpace(c); });
}

bool isFolderPath(const JSONValue* value) {
  const JSONString* text = value ? value->ifString() : nullptr;
  // A leading "/" makes the path absolute and fails. Only a whole ".." piece fails, so "a/../b"
  // fails but "a/..b" and "./a" pass.
  if (!text || text->empty() || text->front() == '/') return false;
  const auto pieces = JS::split(*text, U'/');
  return std::find(pieces.begin(), pieces.end(), "..") == pieces.end();
}

bool hasPrefix(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool hasSuffix(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::vector<JSONValue> scheduleEntries(const JSONObject& config) {
  const JSONValue* schedule = config.getValue("schedule");
  // Null counts as absent and gives the single default line.
  if (!schedule || schedule->isNull()) return {JSONValue("17 3 * * *")};
  if (const JSONValue::Array* items = schedule->ifArray()) return *items;
  // Any other value, even a number or a bad text, becomes a one-entry list, so an event equal to
  // it still matches in checkEvents.
  return {*schedule};
}

JS::Result<void> checkAreaNames(std::string_view subject, const JSONValue* value, const AreaNames& areaNames,
                                std::vector<std::string>& messages) {
  // A value that JS::list cannot read is returned as a failure rather than appended as a message.
  if (!value || value->isNull()) return {};
  const auto items = JS::list(value, "the areas of " + std::string(subject));
  if (!items) return std::unexpected(items.error());
  for (const JSONValue& item : *items) {
    const JSONString* name = item.ifString();
    // Only strings are looked up, so a number item fails even when an area has the same text; the
    // message shows its toString text.
    if (name && areaNames.contains(*name)) continue;
    messages.push_back(std::string(subject) + " names the area \"" + JS::toString(item) +
                       "\", which \"areas\" does not have.");
  }
  return {};
}

JS::Result<void> checkEvents(std::string_view subject, const JSONValue* value,
                             const std::vector<JSONValue>& schedule, std::vector<std::string>& messages) {
  if (!value || value->isNull()) return {};
  const auto items = JS::list(value, "the events of " + std::string(subject));
  if (!items) return std::unexpected(items.error());
  for (const JSONValue& item : *items) {
    // Event names are accepted first; only other items are compared with the schedule.
    if (JS::includes(eventNames(), &item)) continue;
    // Same kind and value: texts by bytes, numbers by value; lists and objects never match.
    if (std::any_of(schedule.begin(), schedule.end(),
                    [&](const JSONValue& entry) { return JS::strictEquals(&item, &entry); })) {
      continue;
    }
    messages.push_back(std::string(subject) + " runs on \"" + JS::toString(item) +
                       "\", which is not one of pull_request, merge_group, schedule, workflow_dispatch, "
                       "nor a cron line of the schedule.");
  }
  return {};
}

}  // namespace qv::CI

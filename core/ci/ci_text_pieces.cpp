#include "ci/ci_text_pieces.hpp"

#include <algorithm>
#include <unordered_set>

#include "ci/ci_model.hpp"
#include "ci/ci_text_rules.hpp"
#include "ci/ci_validation.hpp"
#include "json/json_writer.hpp"

namespace qv::CI {

std::string joinTexts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

std::string headerComment(std::string_view path, std::string_view version) {
  const std::string mark = hasSuffix(path, ".mjs") ? "//" : "#";
  return mark + " Written by Quorvalent from packages/ci " + std::string(version) + ". Do not edit it here:\n" + mark +
         " change .github/ci.json, or the templates of Quorvalent (decision 0021).\n";
}

std::string indentLines(std::string_view text, int count) {
  const std::string prefix(static_cast<std::size_t>(std::max(count, 0)), ' ');
  std::string out;
  bool first = true;
  for (const std::string& line : JS::split(text, U'\n')) {
    if (!first) out += '\n';
    first = false;
    if (!line.empty()) out += prefix;
    out += line;
  }
  return out;
}

std::string indentFollowingLines(std::string_view text, int count) {
  const std::size_t firstBreak = text.find('\n');
  if (firstBreak == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, firstBreak + 1)) + indentLines(text.substr(firstBreak + 1), count);
}

namespace {

bool isPlainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/';
}

// YAML's own words for booleans and null (1.1 and 1.2) in any case, and ".inf" and ".nan".
bool isYamlWord(std::string_view text) {
  static const std::vector<std::string_view> words{"true", "false", "yes", "no", "on", "off", "y", "n", "null", ".inf", ".nan"};
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return word.size() == text.size() && std::equal(word.begin(), word.end(), text.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
  });
}

// A word YAML reads as this text: only plain bytes, starting with a letter, "_", "/" or a "."
// not followed by a digit (digits and signs start numbers and dates), and not one of YAML's
// words.
bool readsAsPlainText(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), isPlainByte)) return false;
  const char first = text.front();
  if ((first >= '0' && first <= '9') || first == '-') return false;
  if (first == '.' && text.size() > 1 && text[1] >= '0' && text[1] <= '9') return false;
  return !isYamlWord(text);
}

}  // namespace

std::string yamlScalar(std::string_view text) {
  return readsAsPlainText(text) ? std::string(text) : quoteJSONString(text);
}

std::string_view literalBlockHeader(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\n');
  return first != std::string_view::npos && text[first] == ' ' ? "|2" : "|";
}

std::string areaCondition(const std::vector<JSONValue>& areas, std::string_view expression) {
  std::vector<std::string> pieces;
  for (const JSONValue& area : areas) {
    pieces.push_back("contains(fromJSON(" + std::string(expression) + "), '" + JS::toString(area) + "')");
  }
  return joinTexts(pieces, " || ");
}

std::string eventCondition(const std::vector<JSONValue>& events) {
  std::vector<std::string> pieces;
  for (const JSONValue& event : events) {
    if (JS::includes(eventNames(), &event)) {
      pieces.push_back("github.event_name == '" + *event.ifString() + "'");
    } else {
      pieces.push_back("(github.event_name == 'schedule' && github.event.schedule == '" + JS::toString(event) + "')");
    }
  }
  return joinTexts(pieces, " || ");
}

std::vector<std::string> distinctNames(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& names : lists) {
    for (const std::string& name : names) {
      if (seen.insert(name).second) out.push_back(name);
    }
  }
  return out;
}

JS::Result<std::vector<std::string>> secretNames(const std::vector<JSONValue>& jobs, const JSONValue* e2e) {
  std::vector<std::string> jobNames;
  for (const JSONValue& job : jobs) {
    const JSONObject* object = job.ifObject();
    const JSONValue* secrets = object ? object->getValue("secrets") : nullptr;
    if (!secrets || !secrets->isArray()) continue;
    for (const JSONValue& item : *secrets->ifArray()) jobNames.push_back(JS::toString(item));
  }
  const auto suites = e2eSecrets(e2e);
  if (!suites) return std::unexpected(suites.error());
  std::vector<std::string> suiteNames;
  for (const auto& [name, fallback] : *suites) suiteNames.push_back(name);
  return distinctNames({jobNames, suiteNames});
}

std::string secretVariableLine(std::string_view name, const JSONValue* fallback) {
  const std::string secret = "secrets." + std::string(name);
  if (!fallback || fallback->isNull()) return std::string(name) + ": ${{ " + secret + " }}";
  const std::string doubled = JS::replaceAll(JS::toString(fallback), U'\'', "''");
  return std::string(name) + ": " + quoteJSONString("${{ " + secret + " || '" + doubled + "' }}");
}

const std::map<std::string, std::vector<std::string>, std::less<>>& workflowEvents() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> events{
      {".github/workflows/qvt-pull-request.yml", {"pull_request"}},
      {".github/workflows/qvt-merge-queue.yml", {"merge_group"}},
      {".github/workflows/qvt-nightly.yml", {"schedule", "workflow_dispatch"}},
  };
  return events;
}

const std::map<std::string, int, std::less<>>& permissionRanks() {
  static const std::map<std::string, int, std::less<>> ranks{{"none", 0}, {"read", 1}, {"write", 2}};
  return ranks;
}

}  // namespace qv::CI

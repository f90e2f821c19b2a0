#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

#include "catalog/statusline_validator.hpp"
#include "settings/settings_validator.hpp"

using namespace qv;
using Problem = Finding::Problem;
using Severity = Finding::Severity;
using ValueType = CatalogSetting::ValueType;

namespace {

JSONObject parsedObject(std::string_view text) {
  auto parsed = JSONObject::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : JSONObject();
}

Finding finding(KeyPath path, Problem problem, Severity severity) {
  Finding result;
  result.path = std::move(path);
  result.problem = problem;
  result.severity = severity;
  return result;
}

Finding wrongKind(KeyPath path, ValueType expects) {
  Finding result = finding(std::move(path), Problem::wrongKind, Severity::warning);
  result.expects = expects;
  return result;
}

Finding unknownValue(KeyPath path, std::vector<std::string> allowed) {
  Finding result = finding(std::move(path), Problem::unknownValue, Severity::warning);
  result.allowed = std::move(allowed);
  return result;
}

Finding missing(KeyPath path) { return finding(std::move(path), Problem::missing, Severity::warning); }
Finding unknownKey(KeyPath path) { return finding(std::move(path), Problem::unknownKey, Severity::note); }
Finding secret(KeyPath path, Severity severity = Severity::error) {
  return finding(std::move(path), Problem::looksLikeASecret, severity);
}

const std::vector<std::string> kKinds{"model",   "directory", "project", "repository", "worktree", "git-branch",
                                      "git-changes", "context", "context-bar", "cost", "duration", "lines",
                                      "effort",  "session",   "vim",     "agent",      "style",    "pr",
                                      "rate-5h", "rate-7d",   "text",    "command"};
const std::vector<std::string> kColors{"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white", "gray"};

}  // namespace

TEST(StatuslineValidator, Findings) {
  const struct {
    std::string object;
    LayerFile file;
    std::vector<Finding> expected;
  } cases[] = {
      {"{}", LayerFile::organization, {}},
      {R"({"lines": [[{"show": "model", "label": "M", "color": "gray", "bold": true, "dim": null}]],
           "separator": " | ", "after": "echo hi", "padding": null, "refreshInterval": 2, "hideVimModeIndicator": false,
           "files": {"a.sh": "echo a"}, "includePersonal": true})",
       LayerFile::project,
       {}},
      // Members of the object.
      {R"({"includePersonal": 3})", LayerFile::user,
       {[] {
         Finding f = finding({"includePersonal"}, Problem::noEffectInThisFile, Severity::warning);
         f.worksIn = std::vector<SettingsFileKind>{SettingsFileKind::project};
         return f;
       }()}},
      {R"({"includePersonal": 3})", LayerFile::project, {wrongKind({"includePersonal"}, ValueType::boolean)}},
      {R"({"padding": "2", "color": "red"})", LayerFile::repository,
       {wrongKind({"padding"}, ValueType::number), unknownKey({"color"})}},
      {R"({"lines": {"a": 1}, "files": ["x"]})", LayerFile::project,
       {wrongKind({"lines"}, ValueType::array), wrongKind({"files"}, ValueType::object)}},
      {R"({"lines": [{"show": "model"}, [{"show": "cost"}, "model"]], "files": {"a.sh": ["echo"]}})", LayerFile::project,
       {wrongKind({"lines", "0"}, ValueType::array), wrongKind({"lines", "1", "1"}, ValueType::object),
        wrongKind({"files", "a.sh"}, ValueType::string)}},
      // Segments of a known kind.
      {R"({"lines": [[{"show": "command"}, {"show": "command", "run": null}, {"show": "text", "run": "x"}]]})",
       LayerFile::project,
       {missing({"lines", "0", "0", "run"}), unknownKey({"lines", "0", "2", "run"}), missing({"lines", "0", "2", "text"})}},
      {R"({"lines": [[{"color": "pink", "show": "cost"}, {"show": "cost", "color": 1}, {"show": "pr", "link": "yes"},
                      {"show": "context-bar", "width": 4, "warnAt": 50, "dangerAt": 80}, {"show": "context", "width": 4}]]})",
       LayerFile::project,
       {unknownValue({"lines", "0", "0", "color"}, kColors), wrongKind({"lines", "0", "1", "color"}, ValueType::string),
        wrongKind({"lines", "0", "2", "link"}, ValueType::boolean), unknownKey({"lines", "0", "4", "width"})}},
      // Segments without a kind of the table.
      {R"({"lines": [[{"show": "clock", "label": "x"}, {"label": "x"}, {"show": null}, {"show": 5}]]})", LayerFile::project,
       {unknownValue({"lines", "0", "0", "show"}, kKinds), missing({"lines", "0", "1", "show"}),
        missing({"lines", "0", "2", "show"}), wrongKind({"lines", "0", "3", "show"}, ValueType::string)}},
      // Values of the wrong kind and unknown members are still searched for secrets.
      {R"({"lines": ["ghp_abcdefghijklmnopqrstuvwxyz0123456789", [{"show": "clock", "label": "ghp_abcdefghijklmnopqrstuvwxyz0123456789"},
                      {"show": "model", "label": "ghp_abcdefghijklmnopqrstuvwxyz0123456789"}]],
           "extra": {"k": ["ghp_abcdefghijklmnopqrstuvwxyz0123456789"]}})",
       LayerFile::project,
       {wrongKind({"lines", "0"}, ValueType::array), secret({"lines", "0"}),
        unknownValue({"lines", "1", "0", "show"}, kKinds), secret({"lines", "1", "0", "label"}),
        secret({"lines", "1", "1", "label"}), unknownKey({"extra"}), secret({"extra", "k", "0"})}},
  };
  for (const auto& c : cases) EXPECT_EQ(StatuslineValidator::validate(parsedObject(c.object), c.file), c.expected) << c.object;
}

TEST(StatuslineValidator, SecretsInCommands) {
  const struct {
    std::string text;
    bool isCommand;
    bool looksSecret;
  } cases[] = {
      {"API_TOKEN=abcdefgh123 ./status.sh", true, true},
      {"API_TOKEN=abcdefgh123 ./status.sh", false, false},
      {"API_TOKEN=$API_TOKEN ./status.sh", true, false},
      {"API_TOKEN=short ./status.sh", true, false},
      {"API_TOKEN=12345678901 ./status.sh", true, false},
      {"API_TOKEN=./some/long/path ./status.sh", true, false},
      {"API_TOKEN='abcdefgh123' ./status.sh", true, true},
      // Quotes are not counted: "$HOME/x" is a variable.
      {"X_SECRET=\"$HOME/xyzw\" run", true, false},
      {"echo a;GH_TOKEN=abcdefgh123", true, true},
      {"curl --api-key=abcdefgh123 x", true, true},
      {"curl --password \"abcdefgh123\" x", true, true},
      {"curl --password $PASS x", true, false},
      {"curl -H 'Authorization: Bearer abcdefgh123' x", true, true},
      {"echo my token is fine", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(StatuslineValidator::looksSecret(c.text, c.isCommand), c.looksSecret) << c.text;
}

TEST(StatuslineValidator, SecretSeverityDependsOnTheLayer) {
  const auto layer = parsedObject(R"({"after": "TOKEN=abcdefgh123 sh x", "separator": "TOKEN=abcdefgh123",
      "lines": [[{"show": "command", "run": "curl -H 'Authorization: Bearer abcdefgh123'", "label": "TOKEN=abcdefgh123"}]],
      "files": {"a.sh": "export API_KEY=abcdefgh123"}})");
  const std::vector<KeyPath> paths{{"after"}, {"lines", "0", "0", "run"}, {"files", "a.sh"}};
  for (const LayerFile file : {LayerFile::user, LayerFile::organization, LayerFile::project, LayerFile::repository}) {
    const Severity severity = file == LayerFile::user ? Severity::warning : Severity::error;
    std::vector<Finding> expected;
    for (const auto& path : paths) expected.push_back(secret(path, severity));
    EXPECT_EQ(StatuslineValidator::validate(layer, file), expected) << rawValue(file);
    EXPECT_EQ(StatuslineValidator::isValid(layer, file), file == LayerFile::user);
  }
}

namespace {

// The command patterns as first written, which backtrack without bound on long words; they are
// the oracle the linear-time patterns are held against, on short texts.
bool firstWrittenPatternsFindSecret(std::string_view text) {
  static const char* const patterns[] = {
      R"((?i)(?:^|[\s;&|(])[A-Za-z0-9_]*(?:token|secret|password|passwd|api[_-]?key|private[_-]?key|credential)[A-Za-z0-9_]*=("[^"]*"|'[^']*'|[^\s"';&|]+))",
      R"((?i)(?:^|\s)--?[A-Za-z0-9-]*(?:token|secret|password|passwd|api[_-]?key|private[_-]?key|credential)[A-Za-z0-9-]*(?:=|\s+)("[^"]*"|'[^']*'|[^\s"';&|]+))",
      R"((?i)\bbearer\s+("[^"]*"|'[^']*'|[^\s"';&|]+))",
  };
  static const auto compiled = [] {
    std::vector<std::unique_ptr<icu::RegexPattern>> all;
    for (const char* pattern : patterns) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError where{};
      all.emplace_back(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
    }
    return all;
  }();
  const icu::UnicodeString subject =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (const auto& pattern : compiled) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    while (matcher->find(status) && U_SUCCESS(status)) {
      if (matcher->start(1, status) < 0) continue;
      std::string value;
      matcher->group(1, status).toUTF8String(value);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (SettingsValidator::valueLooksSecret(value)) return true;
    }
  }
  return false;
}

}  // namespace

// The linear-time patterns judge every text as the first-written ones do: texts built from the
// pieces that matter (secret words and their halves, separators, quotes, values that look
// secret or not, letters that fold to ASCII under case-insensitive matching).
TEST(StatuslineValidator, CommandPatternsKeepTheirMeaning) {
  const std::vector<std::string> pieces{
      "TOKEN", "token", "api",  "_",   "-",  "--", "key", "Key", "private", "pass", "word", "passwd", "credential",
      "=",     " ",     "\t",   ";",   "(",  "|",  "&",   "\"",  "'",       "bearer", "Bearer", "x", "abcdefgh12",
      "s3cr3t-Value9",  "$HOME", "/usr/bin", "12345678", "\u017F" /* long s */, "\u212A" /* Kelvin */, "\u00DF", "\u00E9"};
  std::mt19937 random(2024);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(1, 10);
  int secrets = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
    const bool expected = SettingsValidator::matchesSecretForm(text) || firstWrittenPatternsFindSecret(text);
    secrets += expected ? 1 : 0;
    ASSERT_EQ(StatuslineValidator::looksSecret(text, true), expected) << text;
  }
  EXPECT_GT(secrets, 100);
}

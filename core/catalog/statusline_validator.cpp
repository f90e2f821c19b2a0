/*
 * Checks one statusline configuration layer and reports findings rather than rejecting it.
 * validate runs a Walk over the top-level members: "lines" is checked as a list of lists of
 * segment objects, "files" as an object of script texts, other known members against a type table,
 * and unknown ones get a note. Each segment's "show" kind selects the further members it may carry
 * and any member it requires. Strings are tested for secret forms along the way, command texts
 * also against ICU patterns for secret assignments; secret findings are warnings in the user file
 * and errors elsewhere, and isValid is false only when some finding is an error.
 */
#include "catalog/statusline_validator.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "catalog/terminal_text.hpp"
#include "settings/settings_validator.hpp"

namespace qv {

using ValueType = CatalogSetting::ValueType;
using Severity = Finding::Severity;
using Problem = Finding::Problem;

// The allowed values of a segment's "show"; the whole list is also reported as the allowed set
// when "show" is an unknown string.
const std::array<std::string_view, 22> StatuslineValidator::kinds{
    "model",   "directory", "project", "repository", "worktree", "git-branch", "git-changes", "context",
    "context-bar", "cost", "duration", "lines",      "effort",   "session",    "vim",         "agent",
    "style",   "pr",        "rate-5h", "rate-7d",    "text",     "command"};

// The colour names live with the terminal colours; both tables are constant.
const std::array<std::string_view, 9> StatuslineValidator::colors = [] {
  std::array<std::string_view, 9> names{};
  const auto all = allTerminalColors();
  // Takes the raw names of the first nine terminal colours, in that table's order, as the allowed
  // "color" values.
  for (std::size_t i = 0; i < names.size() && i < all.size(); ++i) names[i] = rawValue(all[i]);
  return names;
}();

namespace {

// ---- Secrets in commands ----

// Group 1 of each pattern is the value that may be a secret. Each runs in time linear in the
// text: the name before "=" is matched once (an atomic group takes the last secret word the name
// holds, and a name can hold no other that would let the match go on), and nothing else gives
// back what it took, so a long word such as "tokentoken…" is not tried again from every place.
// A quoted value scans on to its closing quote: either it is found and the match ends there,
// or no later quote of that kind exists to scan for again.
constexpr const char* commandPatterns[] = {
    // An environment assignment whose name holds a secret word.
    R"((?i)(?:^|[\s;&|(])(?>[A-Za-z0-9_]*(?:token|secret|password|passwd|api[_-]?key|private[_-]?key|credential))[A-Za-z0-9_]*+=("[^"]*+"|'[^']*+'|[^\s"';&|]++))",
    // A command-line option whose name holds a secret word.
    R"((?i)(?:^|\s)--?(?>[A-Za-z0-9-]*(?:token|secret|password|passwd|api[_-]?key|private[_-]?key|credential))[A-Za-z0-9-]*+(?:=|\s++)("[^"]*+"|'[^']*+'|[^\s"';&|]++))",
    // A bearer token.
    R"((?i)\bbearer\s++("[^"]*+"|'[^']*+'|[^\s"';&|]++))",
};

// Compiles the patterns once, on first use, into a function-local static, in commandPatterns
// order.
const std::vector<std::unique_ptr<icu::RegexPattern>>& compiledCommandPatterns() {
  static const auto patterns = [] {
    std::vector<std::unique_ptr<icu::RegexPattern>> compiled;
    for (const char* pattern : commandPatterns) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError where{};
      // Flags are 0 because case is ignored through the (?i) inside each pattern.
      compiled.emplace_back(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
      // compile can give a null pattern as well as a failing status, so both are tested.
      if (U_FAILURE(status) || !compiled.back()) {
        // The patterns are fixed texts: failing to compile one is a fault of the program.
        std::fputs("A statusline command pattern does not compile.\n", stderr);
        std::abort();
      }
    }
    return compiled;
  }();
  return patterns;
}

// The value without one pair of surrounding quotes of the same kind.
std::string_view unquoted(std::string_view value) {
  // Strips only a matching pair: a value quoted with '"' on both ends loses them, while one opened
  // with '"' and closed with '\'' comes back unchanged, as does a single quote character.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool assignsSecret(std::string_view text) {
  // StringPiece takes an int32_t length, hence the cast.
  const icu::UnicodeString subject =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (const auto& pattern : compiledCommandPatterns()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    // A pattern whose matcher cannot be made is passed over rather than failing the whole test.
    if (U_FAILURE(status)) continue;
    // Each find resumes after the previous match, so in "A=x TOKEN=y" every assignment is tried
    // until one value looks secret.
    while (matcher->find(status) && U_SUCCESS(status)) {
      // A group that did not take part in the match starts at -1.
      if (matcher->start(1, status) < 0 || U_FAILURE(status)) continue;
      std::string value;
      matcher->group(1, status).toUTF8String(value);
      // Quotes are removed first, so TOKEN="value" is judged on value alone.
      if (SettingsValidator::valueLooksSecret(unquoted(value))) return true;
    }
  }
  return false;
}

// ---- Tables ----

struct MemberRule {
  std::string_view key;
  ValueType type;
};

// Types of the top-level members other than "lines" and "files", which have checks of their own.
constexpr MemberRule objectMembers[] = {
    {"separator", ValueType::string},     {"includePersonal", ValueType::boolean},
    {"after", ValueType::string},         {"padding", ValueType::number},
    {"refreshInterval", ValueType::number}, {"hideVimModeIndicator", ValueType::boolean},
};

// Every kind of segment allows these.
constexpr MemberRule commonSegmentMembers[] = {
    {"label", ValueType::string}, {"color", ValueType::string},
    {"bold", ValueType::boolean}, {"dim", ValueType::boolean}};

constexpr MemberRule thresholdMembers[] = {{"warnAt", ValueType::number}, {"dangerAt", ValueType::number}};
constexpr MemberRule barMembers[] = {
    {"warnAt", ValueType::number}, {"dangerAt", ValueType::number}, {"width", ValueType::number}};
constexpr MemberRule prMembers[] = {{"link", ValueType::boolean}};
constexpr MemberRule textMembers[] = {{"text", ValueType::string}};
constexpr MemberRule commandMembers[] = {{"run", ValueType::string}};

// The further members a kind allows.
std::span<const MemberRule> kindMembers(std::string_view kind) {
  // Any kind not listed here allows only the common members.
  if (kind == "context" || kind == "rate-5h" || kind == "rate-7d") return thresholdMembers;
  if (kind == "context-bar") return barMembers;
  if (kind == "pr") return prMembers;
  if (kind == "text") return textMembers;
  if (kind == "command") return commandMembers;
  return {};
}

// Only "text" and "command" segments must carry their content member.
std::optional<std::string_view> requiredMember(std::string_view kind) {
  if (kind == "text") return "text";
  if (kind == "command") return "run";
  return std::nullopt;
}

// Returns the type of the first rule with the key; none when the key is unknown.
std::optional<ValueType> ruleFor(std::span<const MemberRule> rules, std::string_view key) {
  for (const auto& rule : rules) {
    if (rule.key == key) return rule.type;
  }
  return std::nullopt;
}

// The tables use only the three scalar types; any other type never matches.
bool hasType(const JSONValue& value, ValueType type) {
  switch (type) {
    case ValueType::boolean: return value.isBool();
    case ValueType::number: return value.isNumber();
    case ValueType::string: return value.isString();
    default: return false;
  }
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Copies the names so a finding owns its allowed list.
template <std::size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& names) {
  return {names.begin(), names.end()};
}

// ---- The walk ----

class Walk {
 public:
  // Secrets in the user file are warnings; in any other layer file they are errors, which makes
  // isValid false.
  explicit Walk(LayerFile file)
      : file_(file), secretSeverity_(file == LayerFile::user ? Severity::warning : Severity::error) {}

  // Each member's key is on path_ during its checks, so findings carry paths such as
  // lines/0/2/color.
  std::vector<Finding> run(const JSONObject& object) {
    for (const auto& member : object.members) {
      Path path(path_, member.key);
      if (member.key == "lines") {
        lines(member.value);
      } else if (member.key == "files") {
        files(member.value);
      } else if (member.key == "includePersonal" && file_ == LayerFile::user) {
        // "includePersonal" in the user file is reported as working only in project files, and its
        // value is still scanned, at warning severity.
        Finding finding = make(Problem::noEffectInThisFile, Severity::warning);
        finding.worksIn = std::vector<SettingsFileKind>{SettingsFileKind::project};
        findings_.push_back(std::move(finding));
        scan(member.value, Severity::warning);
      } else if (const auto type = ruleFor(objectMembers, member.key)) {
        // Only "after" is a command, so only it also meets the assignment patterns.
        checkValue(member.value, *type, member.key == "after");
      } else {
        findings_.push_back(make(Problem::unknownKey, Severity::note));
        // Unknown members are still scanned, so a secret under a misspelt key is reported.
        scan(member.value, secretSeverity_);
      }
    }
    // Moving the findings out leaves this Walk spent; validate builds a new one for each call.
    return std::move(findings_);
  }

 private:
  // Adds a key to the walk's path for the life of the object.
  class Path {
   public:
    // The constructor pushes and the destructor pops, so the path is back to its earlier length
    // when the scope ends, early returns included.
    Path(KeyPath& path, std::string key) : path_(path) { path_.push_back(std::move(key)); }
    ~Path() { path_.pop_back(); }
    // Copying is deleted so no second object pops the same key.
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

   private:
    KeyPath& path_;
  };

  Finding make(Problem problem, Severity severity) const {
    Finding finding;
    finding.path = path_;
    finding.problem = problem;
    finding.severity = severity;
    return finding;
  }

  void wrongKind(ValueType expected, const JSONValue& value) {
    Finding finding = make(Problem::wrongKind, Severity::warning);
    finding.expects = expected;
    findings_.push_back(std::move(finding));
    // A value of the wrong kind is still scanned for secrets within it.
    scan(value, secretSeverity_);
  }

  // Every string inside the value that matches a secret form.
  void scan(const JSONValue& value, Severity severity) {
    if (const JSONString* text = value.ifString()) {
      // Strings met by the scan are tested against the secret forms only, not the command
      // patterns.
      if (SettingsValidator::matchesSecretForm(*text)) findings_.push_back(make(Problem::looksLikeASecret, severity));
    } else if (const JSONValue::Array* items = value.ifArray()) {
      for (std::size_t i = 0; i < items->size(); ++i) {
        // Array items are addressed by their index as a path piece.
        Path path(path_, std::to_string(i));
        scan((*items)[i], severity);
      }
    } else if (const JSONObject* object = value.ifObject()) {
      for (const auto& member : object->members) {
        Path path(path_, member.key);
        scan(member.value, severity);
      }
    }
  }

  void secretCheck(const std::string& text, bool isCommand) {
    if (StatuslineValidator::looksSecret(text, isCommand)) {
      findings_.push_back(make(Problem::looksLikeASecret, secretSeverity_));
    }
  }

  // A member with a known kind of value: null is accepted everywhere.
  void checkValue(const JSONValue& value, ValueType type, bool isCommand) {
    // Null passes every type and is not scanned.
    if (value.isNull()) return;
    if (!hasType(value, type)) return wrongKind(type, value);
    // A number or boolean of the right kind adds nothing more.
    if (const JSONString* text = value.ifString()) secretCheck(*text, isCommand);
  }

  void lines(const JSONValue& value) {
    const JSONValue::Array* lines = value.ifArray();
    // A "lines" that is not a list gets one finding and no further checks.
    if (!lines) return wrongKind(ValueType::array, value);
    for (std::size_t i = 0; i < lines->size(); ++i) {
      Path linePath(path_, std::to_string(i));
      const JSONValue::Array* segments = (*lines)[i].ifArray();
      if (!segments) {
        // A line that is not a list is reported and the next line is checked.
        wrongKind(ValueType::array, (*lines)[i]);
        continue;
      }
      for (std::size_t j = 0; j < segments->size(); ++j) {
        // A segment path carries both indexes: lines/1/0 is the first segment of the second line.
        Path segmentPath(path_, std::to_string(j));
        if (const JSONObject* segment = (*segments)[j].ifObject()) {
          this->segment(*segment);
        } else {
          wrongKind(ValueType::object, (*segments)[j]);
        }
      }
    }
  }

  void files(const JSONValue& value) {
    const JSONObject* scripts = value.ifObject();
    if (!scripts) return wrongKind(ValueType::object, value);
    for (const auto& member : scripts->members) {
      Path path(path_, member.key);
      if (const JSONString* text = member.value.ifString()) {
        // Every script text is treated as a command.
        secretCheck(*text, true);
      } else {
        wrongKind(ValueType::string, member.value);
      }
    }
  }

  void segment(const JSONObject& segment) {
    const JSONValue* show = segment.getValue("show");
    // A "show" that is absent or null counts as not given; a non-string one gives no kind.
    const bool hasShow = show && !show->isNull();
    const JSONString* kind = hasShow ? show->ifString() : nullptr;
    // A known kind gets the detailed checks; anything else falls through to the generic pass
    // below.
    if (kind && contains(StatuslineValidator::kinds, *kind)) return knownSegment(segment, *kind);
    for (const auto& member : segment.members) {
      Path path(path_, member.key);
      // A given but unusable "show" is reported once: an unknown string as unknownValue with the
      // kinds listed, any other value as wrongKind. Every member, "show" included, is then
      // scanned.
      if (member.key == "show" && hasShow) {
        if (member.value.isString()) {
          Finding finding = make(Problem::unknownValue, Severity::warning);
          finding.allowed = texts(StatuslineValidator::kinds);
          findings_.push_back(std::move(finding));
        } else {
          Finding finding = make(Problem::wrongKind, Severity::warning);
          finding.expects = ValueType::string;
          findings_.push_back(std::move(finding));
        }
      }
      scan(member.value, secretSeverity_);
    }
    if (!hasShow) {
      // Reported under the path of "show" itself.
      Path path(path_, "show");
      findings_.push_back(make(Problem::missing, Severity::warning));
    }
  }

  void knownSegment(const JSONObject& segment, std::string_view kind) {
    for (const auto& member : segment.members) {
      // "show" was already accepted by segment.
      if (member.key == "show") continue;
      Path path(path_, member.key);
      const JSONString* text = member.value.ifString();
      // A colour string outside colors is reported with the allowed names; a non-string colour
      // goes on to the type check below and is reported as wrongKind.
      if (member.key == "color" && text && !contains(StatuslineValidator::colors, *text)) {
        Finding finding = make(Problem::unknownValue, Severity::warning);
        finding.allowed = texts(StatuslineValidator::colors);
        findings_.push_back(std::move(finding));
        scan(member.value, secretSeverity_);
        continue;
      }
      std::optional<ValueType> type = ruleFor(commonSegmentMembers, member.key);
      // Common members are looked up before the kind's own: "warnAt" is accepted on a "context"
      // segment but gets a note on a "cost" one.
      if (!type) type = ruleFor(kindMembers(kind), member.key);
      if (type) {
        // Only a command segment's "run" meets the assignment patterns.
        checkValue(member.value, *type, member.key == "run");
      } else {
        findings_.push_back(make(Problem::unknownKey, Severity::note));
        scan(member.value, secretSeverity_);
      }
    }
    // A null value counts as present.
    if (const auto required = requiredMember(kind); required && !segment.getValue(*required)) {
      Path path(path_, std::string(*required));
      findings_.push_back(make(Problem::missing, Severity::warning));
    }
  }

  LayerFile file_;
  Severity secretSeverity_;
  KeyPath path_;
  std::vector<Finding> findings_;
};

}  // namespace

bool StatuslineValidator::looksSecret(std::string_view text, bool isCommand) {
  // The secret forms apply to every text, the assignment patterns only to command texts.
  if (SettingsValidator::matchesSecretForm(text)) return true;
  return isCommand && assignsSecret(text);
}

std::vector<Finding> StatuslineValidator::validate(const JSONObject& object, LayerFile file) {
  return Walk(file).run(object);
}

bool StatuslineValidator::isValid(const JSONObject& object, LayerFile file) {
  const std::vector<Finding> findings = validate(object, file);
  // Warnings and notes leave a layer valid: an unknown key alone passes, while a secret in any
  // file other than the user file does not.
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& finding) { return finding.severity == Severity::error; });
}

}  // namespace qv

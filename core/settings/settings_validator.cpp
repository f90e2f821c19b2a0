#include "settings/settings_validator.hpp"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "json/json_record.hpp"
#include "resources/resource_bundle.hpp"
#include "text/unicode_text.hpp"

namespace qv {

// ---- Regular expressions ----

namespace {

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char toAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Fixed texts a match of a pattern must contain: at least one of `anyOf` (an empty list
// demands nothing). With `ignoringCase` the texts are lowercase ASCII and compared without
// regard to ASCII case.
struct Literal {
  std::string text;
  bool atWordStart = false;  // begins with a word character right after a word boundary
};
struct Literals {
  std::vector<Literal> anyOf;
  bool ignoringCase = false;
};

// Reads just enough of an ICU pattern to find fixed texts that every match contains, so
// most values can be ruled out without running the regular expression. Whatever it does not
// fully understand (escapes beyond the common classes, comment mode, unknown groups) makes it
// demand nothing: a missed literal costs time, a wrong one would lose a match.
class LiteralScan {
 public:
  explicit LiteralScan(std::string_view pattern) : pattern_(pattern) {}

  Literals literals() {
    std::optional<std::vector<Literal>> required = alternation();
    if (failed_ || at_ != pattern_.size() || !required) return {};
    // A flag may come after some of the texts: compare them all without regard to case.
    if (ignoringCase_) {
      for (auto& [text, _] : *required) std::transform(text.begin(), text.end(), text.begin(), toAsciiLower);
    }
    return {std::move(*required), ignoringCase_};
  }

 private:
  using Choice = std::optional<std::vector<Literal>>;

  std::string_view pattern_;
  std::size_t at_ = 0;
  bool failed_ = false;
  bool ignoringCase_ = false;

  static std::size_t shortest(const std::vector<Literal>& literals) {
    std::size_t length = std::string::npos;
    for (const auto& literal : literals) length = std::min(length, literal.text.size());
    return length;
  }

  // The better of two demands: the one whose shortest text is longer, then the one with fewer texts.
  static void keepBetter(Choice& best, std::vector<Literal> candidate) {
    if (candidate.empty() || shortest(candidate) == 0) return;
    if (!best || shortest(candidate) > shortest(*best) ||
        (shortest(candidate) == shortest(*best) && candidate.size() < best->size())) {
      best = std::move(candidate);
    }
  }

  // Alternatives up to a closing parenthesis or the end: each must demand something.
  Choice alternation() {
    std::vector<Literal> all;
    bool everyOne = true;
    while (true) {
      Choice one = sequence();
      if (one) {
        all.insert(all.end(), one->begin(), one->end());
      } else {
        everyOne = false;
      }
      if (failed_ || at_ >= pattern_.size() || pattern_[at_] != '|') break;
      ++at_;
    }
    if (!everyOne) return std::nullopt;
    return all;
  }

  Choice sequence() {
    Choice best;
    std::string run;
    Choice group;            // the demand of the group just read, until a quantifier may drop it
    bool lastIsChar = false;  // the run's last character may still be made optional
    bool boundary = false;    // a word boundary comes right before the run
    bool runAtWordStart = false;
    const auto endRun = [&] {
      if (!run.empty()) keepBetter(best, {Literal{run, runAtWordStart}});
      run.clear();
      lastIsChar = false;
      boundary = false;
    };
    const auto addChar = [&](char c) {
      if (run.empty()) runAtWordStart = boundary && (isAsciiAlnum(c) || c == '_');
      run += c;
      lastIsChar = true;
    };
    const auto endGroup = [&] {
      if (group) keepBetter(best, std::move(*group));
      group.reset();
    };
    while (!failed_ && at_ < pattern_.size()) {
      const char c = pattern_[at_];
      if (c == '|' || c == ')') break;
      if (c == '?' || c == '*' || c == '{') {
        // The atom before may occur zero times: it demands nothing, and the run stops before it.
        if (c == '{') {
          const std::size_t close = pattern_.find('}', at_);
          if (close == std::string_view::npos) return fail();
          at_ = close + 1;
        } else {
          ++at_;
        }
        if (lastIsChar) run.pop_back();
        endRun();
        group.reset();
        continue;
      }
      if (c == '+') {
        ++at_;
        endRun();
        endGroup();
        continue;
      }
      endGroup();
      if (c == '(') {
        std::optional<Choice> inner = parenthesis();
        if (!inner) return fail();
        endRun();
        group = std::move(*inner);
        continue;
      }
      if (c == '[') {
        if (!skipClass()) return fail();
        endRun();
        continue;
      }
      if (c == '\\') {
        if (at_ + 1 >= pattern_.size()) return fail();
        const char escaped = pattern_[at_ + 1];
        at_ += 2;
        if (isAsciiAlnum(escaped)) {
          if (std::string_view("bBdDsSwWAzZG").find(escaped) == std::string_view::npos) return fail();
          endRun();
          boundary = escaped == 'b';
        } else if (static_cast<unsigned char>(escaped) >= 0x80) {
          return fail();
        } else {
          addChar(escaped);
        }
        continue;
      }
      ++at_;
      if (c >= 0x20 && c <= 0x7e && std::string_view(".^$]}").find(c) == std::string_view::npos) {
        addChar(c);
      } else {
        endRun();
      }
    }
    endRun();
    endGroup();
    return best;
  }


  Choice fail() {
    failed_ = true;
    return std::nullopt;
  }

  // A group at `at_`: its demand (nothing for look-arounds and flag settings), or nothing at
  // all when the group is not understood.
  std::optional<Choice> parenthesis() {
    ++at_;
    bool demands = true;
    if (at_ < pattern_.size() && pattern_[at_] == '?') {
      ++at_;
      const std::string_view rest = pattern_.substr(at_);
      if (rest.starts_with(':') || rest.starts_with('>')) {
        ++at_;
      } else if (rest.starts_with('=') || rest.starts_with('!')) {
        ++at_;
        demands = false;
      } else if (rest.starts_with("<=") || rest.starts_with("<!")) {
        at_ += 2;
        demands = false;
      } else if (rest.starts_with('<') && rest.size() > 1 && isAsciiAlnum(rest[1])) {
        const std::size_t close = rest.find('>');
        if (close == std::string_view::npos) return std::nullopt;
        at_ += close + 1;
      } else {
        // Flags, for the rest of the pattern "(?i)" or for a group "(?i:...)".
        std::size_t length = 0;
        while (length < rest.size() && (isAsciiAlnum(rest[length]) || rest[length] == '-')) ++length;
        const std::string_view flags = rest.substr(0, length);
        if (length == 0 || length >= rest.size() || flags.find('x') != std::string_view::npos) return std::nullopt;
        if (flags.find('i') != std::string_view::npos) ignoringCase_ = true;
        at_ += length + 1;
        if (rest[length] == ')') return Choice{};
        if (rest[length] != ':') return std::nullopt;
      }
    }
    Choice inner = alternation();
    if (failed_ || at_ >= pattern_.size() || pattern_[at_] != ')') return std::nullopt;
    ++at_;
    if (!demands) return Choice{};
    return inner;
  }

  // Steps over a character class, nested classes and escapes included.
  bool skipClass() {
    int depth = 0;
    while (at_ < pattern_.size()) {
      const char c = pattern_[at_++];
      if (c == '\\') {
        ++at_;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        return true;
      }
    }
    return false;
  }
};

// Whether the literal occurs in the text where a match could hold it. A literal that must
// start a word cannot start right after an ASCII letter, digit or underscore.
bool occurs(std::string_view text, const Literal& literal) {
  for (std::size_t at = text.find(literal.text); at != std::string_view::npos; at = text.find(literal.text, at + 1)) {
    if (!literal.atWordStart || at == 0) return true;
    if (const char before = text[at - 1]; !isAsciiAlnum(before) && before != '_') return true;
  }
  return false;
}

}  // namespace

// The compiled patterns and a pool of matchers over them: a matcher is not safe to share
// between threads, so each call borrows one set and gives it back. Each pattern keeps the
// fixed texts its matches must contain, so a text without them skips that pattern.
struct RegexList::Compiled {
  std::vector<std::unique_ptr<icu::RegexPattern>> patterns;
  std::vector<Literals> literals;
  bool anyIgnoringCase = false;
  std::mutex lock;
  std::vector<std::vector<std::unique_ptr<icu::RegexMatcher>>> idle;
};

RegexList::RegexList(const std::vector<std::string>& patterns) : compiled_(std::make_unique<Compiled>()) {
  for (const auto& pattern : patterns) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
    if (U_SUCCESS(status) && regex) {
      compiled_->patterns.push_back(std::move(regex));
      compiled_->literals.push_back(LiteralScan(pattern).literals());
      compiled_->anyIgnoringCase = compiled_->anyIgnoringCase || compiled_->literals.back().ignoringCase;
    }
  }
}

RegexList::~RegexList() = default;

bool RegexList::matchesAny(std::string_view text) const {
  Compiled& compiled = *compiled_;
  // Which patterns can match at all. Outside ASCII, case-blind matching also pairs letters
  // such as the Kelvin sign with "k", so there a pattern that ignores case always runs.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  if (compiled.anyIgnoringCase && ascii) {
    lowered.resize(text.size());
    std::transform(text.begin(), text.end(), lowered.begin(), toAsciiLower);
  }
  std::vector<std::size_t> candidates;
  for (std::size_t index = 0; index < compiled.patterns.size(); ++index) {
    const Literals& literals = compiled.literals[index];
    const bool possible =
        literals.anyOf.empty() || (literals.ignoringCase && !ascii) ||
        std::any_of(literals.anyOf.begin(), literals.anyOf.end(), [&](const Literal& literal) {
          return occurs(literals.ignoringCase ? std::string_view(lowered) : text, literal);
        });
    if (possible) candidates.push_back(index);
  }
  if (candidates.empty()) return false;
  std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
  {
    std::lock_guard guard(compiled.lock);
    if (!compiled.idle.empty()) {
      matchers = std::move(compiled.idle.back());
      compiled.idle.pop_back();
    }
  }
  if (matchers.empty()) {
    for (const auto& pattern : compiled.patterns) {
      UErrorCode status = U_ZERO_ERROR;
      matchers.emplace_back(pattern->matcher(status));
      if (U_FAILURE(status)) matchers.back().reset();
    }
  }
  const icu::UnicodeString subject =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  bool found = false;
  for (const std::size_t index : candidates) {
    auto& matcher = matchers[index];
    if (!matcher) continue;
    matcher->reset(subject);
    UErrorCode status = U_ZERO_ERROR;
    if (matcher->find(0, status) && U_SUCCESS(status)) {
      found = true;
      break;
    }
  }
  // The matchers must not keep pointing at the subject, which goes out of scope here.
  for (auto& matcher : matchers) {
    if (matcher) matcher->reset(icu::UnicodeString());
  }
  std::lock_guard guard(compiled.lock);
  compiled.idle.push_back(std::move(matchers));
  return found;
}

// ---- Secret tests ----

std::optional<SettingsValidator::File> SettingsValidator::decodeSecretForms(std::string_view bytes) {
  const auto document = JSONValue::parse(bytes);
  if (!document) return std::nullopt;
  JSONRecordReader reader(*document);
  File file{reader.stringList("forms")};
  if (reader.failed()) return std::nullopt;
  return file;
}

const std::vector<std::string>& SettingsValidator::loadSecretForms() {
  static const std::vector<std::string> forms =
      resources::loadCatalog<File>("secret-forms", "json", decodeSecretForms).forms;
  return forms;
}

bool SettingsValidator::matchesSecretForm(std::string_view text) {
  static const RegexList forms(loadSecretForms());
  return forms.matchesAny(text);
}

bool SettingsValidator::keyNamesASecret(std::string_view key) {
  static const RegexList pattern({"(?i)(token|secret|password|passwd|api[_-]?key|private[_-]?key|credential)"});
  return pattern.matchesAny(key);
}

namespace {

// The whole text reads as a floating-point number by strtod in the C locale (hexadecimal,
// infinity and nan included). strtod would skip leading white space; such a text is no number.
bool isWholeNumber(std::string_view text) {
  if (text.empty()) return false;
  // strtod's numbers start with a sign, a digit, a point, "inf" or "nan": other texts need no
  // copy to be ruled out (white space, which strtod would skip, among them).
  const char first = text.front();
  if (std::string_view("+-.0123456789iInN").find(first) == std::string_view::npos) return false;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(text);
  char* end = nullptr;
  strtod_l(copy.c_str(), &end, cLocale);
  return end == copy.c_str() + copy.size() && end != copy.c_str();
}

}  // namespace

bool SettingsValidator::valueLooksSecret(std::string_view value) {
  const std::string_view trimmed = text::trimSpacesAndTabs(value);
  if (trimmed.size() < 8 || text::graphemeCount(trimmed) < 8) return false;
  for (const std::string_view start : {"$", "/", "~/", "./", "../"}) {
    if (trimmed.starts_with(start)) return false;
  }
  return !isWholeNumber(trimmed);
}

bool SettingsValidator::memberLooksSecret(std::string_view key, std::string_view value, const CatalogSetting* setting) {
  if (matchesSecretForm(value)) return true;
  const bool isCommand = setting && setting->type == CatalogSetting::ValueType::command;
  return !isCommand && keyNamesASecret(key) && valueLooksSecret(value);
}

// ---- Validation ----

namespace {

using Severity = Finding::Severity;
using Problem = Finding::Problem;
using ValueType = CatalogSetting::ValueType;

bool contains(const std::vector<SettingsFileKind>& kinds, SettingsFileKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool fits(const JSONValue& value, ValueType type) {
  switch (type) {
    case ValueType::boolean: return value.isBool();
    case ValueType::string:
    case ValueType::command: return value.isString();
    case ValueType::number: return value.isNumber();
    case ValueType::array: return value.isArray();
    case ValueType::object: return value.isObject();
    case ValueType::stringOrArray: return value.isString() || value.isArray();
    case ValueType::objectOrFalse: return value.isObject() || (value.isBool() && !*value.ifBool());
    case ValueType::any: return true;
  }
  return false;
}

class Walk {
 public:
  Walk(const SettingsCatalog& catalog, SettingsFileKind kind) : catalog_(catalog), kind_(kind) {}

  void members(const JSONObject& object, bool lookUp) {
    for (const auto& [key, value] : object.members) {
      path_.push_back(key);
      member(key, value, lookUp);
      path_.pop_back();
    }
  }

  std::vector<Finding> findings;

 private:
  const SettingsCatalog& catalog_;
  SettingsFileKind kind_;
  KeyPath path_;

  Finding& add(Problem problem, Severity severity) {
    findings.push_back(Finding{path_, problem, severity});
    return findings.back();
  }

  void addSecret() { add(Problem::looksLikeASecret, kind_ == SettingsFileKind::user ? Severity::warning : Severity::error); }

  void member(const std::string& key, const JSONValue& value, bool lookUp) {
    bool nested = false;
    const CatalogSetting* setting = lookUp ? catalog_.settingAt(path_) : nullptr;
    if (lookUp) {
      if (setting) {
        check(value, *setting);
        nested = catalog_.isGroup(path_);
      } else if (value.isObject() && catalog_.isGroup(path_)) {
        // An intermediate object on the way to known keys.
        this->value(value, true);
        return;
      } else {
        add(Problem::unknownKey, Severity::note);
      }
    }
    if (const JSONString* text = value.ifString()) {
      // Nothing is nested in a string.
      if (SettingsValidator::memberLooksSecret(key, *text, setting)) addSecret();
      return;
    }
    this->value(value, nested);
  }

  void value(const JSONValue& value, bool lookUp) {
    if (const JSONValue::Array* list = value.ifArray()) {
      for (std::size_t index = 0; index < list->size(); ++index) {
        const JSONValue& element = (*list)[index];
        path_.push_back(std::to_string(index));
        if (element.isString() && SettingsValidator::matchesSecretForm(*element.ifString())) {
          addSecret();
        } else {
          this->value(element, false);
        }
        path_.pop_back();
      }
    } else if (const JSONObject* object = value.ifObject()) {
      members(*object, lookUp);
    }
  }

  void check(const JSONValue& value, const CatalogSetting& setting) {
    if (setting.status == CatalogSetting::Status::deprecated) {
      add(Problem::deprecated, Severity::note).replacedBy = setting.replacedBy;
    } else if (setting.status == CatalogSetting::Status::removed) {
      add(Problem::removed, Severity::warning).replacedBy = setting.replacedBy;
    }
    const std::vector<SettingsFileKind>& valueScopes = setting.scopesForValue(value);
    if (!contains(setting.scopes, kind_) && !contains(valueScopes, kind_)) {
      add(Problem::noEffectInThisFile, Severity::warning).worksIn = setting.scopes;
      return;
    }
    if (value.isNull()) return;
    if (!fits(value, setting.type)) {
      add(Problem::wrongKind, Severity::error).expects = setting.type;
      return;
    }
    const bool isContainer = value.isArray() || value.isObject();
    if (!contains(valueScopes, kind_)) {
      add(Problem::valueHasNoEffectInThisFile, Severity::warning).worksIn = valueScopes;
    } else if (const JSONString* text = value.ifString(); text && setting.values) {
      const bool allowed = std::any_of(setting.values->begin(), setting.values->end(),
                                       [&](const std::string& v) { return text::canonicallyEqual(v, *text); });
      if (!allowed) add(Problem::unknownValue, Severity::error).allowed = setting.values;
    }
    if (isContainer) {
      memberNames(value, setting);
    } else if (setting.valueSince) {
      const auto key = CatalogSetting::valueKey(value);
      if (const auto since = key ? setting.valueSince->find(*key) : setting.valueSince->end();
          since != setting.valueSince->end()) {
        add(Problem::needsNewerClaudeCode, kind_ == SettingsFileKind::user ? Severity::note : Severity::warning)
            .version = since->second;
      }
    }
  }

  void memberNames(const JSONValue& value, const CatalogSetting& setting) {
    const JSONObject* object = value.ifObject();
    if (!setting.names || !object) return;
    for (const auto& [name, memberValue] : object->members) {
      const auto scope = std::find_if(setting.names->begin(), setting.names->end(),
                                      [&](const CatalogSetting::NameScope& s) { return s.matches(name); });
      if (scope == setting.names->end() || contains(scope->scopes, kind_)) continue;
      const JSONString* text = memberValue.ifString();
      if (text && scope->values &&
          std::any_of(scope->values->begin(), scope->values->end(),
                      [&](const std::string& v) { return text::canonicallyEqual(v, *text); })) {
        continue;
      }
      path_.push_back(name);
      add(Problem::noEffectInThisFile, Severity::warning).worksIn = scope->scopes;
      path_.pop_back();
    }
  }
};

}  // namespace

std::vector<Finding> SettingsValidator::validate(const JSONObject& object, LayerFile file) const {
  Walk walk(catalog_, fileKind(file));
  walk.members(object, true);
  return std::move(walk.findings);
}

bool SettingsValidator::hasNoErrors(const JSONObject& object, LayerFile file) const {
  const auto findings = validate(object, file);
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& finding) { return finding.severity == Severity::error; });
}

}  // namespace qv

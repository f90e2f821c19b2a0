// Scripts that hook commands run through Claude Code's project folder variable, and the
// warnings for those a repository lacks.

#include <algorithm>
#include <array>

#include "catalog/hooks.hpp"
#include "text/unicode_text.hpp"

namespace qv::Hooks {

namespace {

// Every letter of the name is one ASCII byte, so `variableName.size()` is both its byte count and
// the number of characters matched.
constexpr std::string_view variableName = "CLAUDE_PROJECT_DIR";

// A text as its user-perceived characters (a carriage return and line feed is one).
std::vector<std::string_view> characters(std::string_view text) {
  const auto starts = text::graphemeStarts(text);
  std::vector<std::string_view> out;
  out.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    out.push_back(text.substr(starts[i], end - starts[i]));
  }
  return out;
}

bool isTerminator(std::string_view c) {
  // "\r\n" is one entry because `characters` returns a carriage return and line feed as a single
  // character.
  static constexpr std::array<std::string_view, 13> terminators{" ", "\t", "\n", "\r\n", "\"", "'", ";",
                                                                "|", "&", "<", ">", "(", ")"};
  return std::find(terminators.begin(), terminators.end(), c) != terminators.end();
}

bool isRefused(std::string_view c) { return c.size() == 1 && std::string_view("$*?[~`").find(c[0]) != std::string_view::npos; }

// Lets `scriptsIn` tell $CLAUDE_PROJECT_DIR from a longer name such as $CLAUDE_PROJECT_DIRS; a
// multi-byte character is never a name character.
bool isNameCharacter(std::string_view c) {
  if (c.size() != 1) return false;
  const char x = c[0];
  return x == '_' || (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9');
}

// Whether the characters from `at` spell the variable's name.
bool namesVariable(const std::vector<std::string_view>& chars, std::size_t at) {
  // The bounds check comes first, so the loop never reads past the last character.
  if (at + variableName.size() > chars.size()) return false;
  for (std::size_t i = 0; i < variableName.size(); ++i) {
    // Each character is compared with one byte of the name, so a letter joined with a combining
    // mark into one longer character does not match.
    if (chars[at + i] != variableName.substr(i, 1)) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out.append(chars[i]);
  return out;
}

}  // namespace

// The refusal check runs over the whole candidate before any splitting. Empty and "." segments are
// dropped and ".." refuses, so "/./scripts//lint.sh" gives "scripts/lint.sh", relative to the
// root.
std::optional<std::string> normalizeScriptPath(std::string_view candidate) {
  for (const auto c : characters(candidate)) {
    if (isRefused(c)) return std::nullopt;
  }
  std::string path;
  // Running to `start == size` also handles the last segment. A `find` miss becomes `size`, so
  // `start` ends at size + 1 and the loop stops.
  for (std::size_t start = 0; start <= candidate.size();) {
    const std::size_t slash = std::min(candidate.find('/', start), candidate.size());
    const std::string_view part = candidate.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!path.empty()) path += '/';
    path.append(part);
  }
  // A candidate with nothing but slashes and dots, such as "/", names no file.
  if (path.empty()) return std::nullopt;
  return path;
}

std::vector<std::string> scriptsIn(std::string_view text) {
  std::vector<std::string> scripts;
  const auto chars = characters(text);
  const std::size_t n = chars.size();
  std::size_t p = 0;
  while (p < n) {
    if (chars[p] != "$") {
      ++p;
      continue;
    }
    std::size_t q = 0;
    // In the braced form the name must follow "${" directly.
    if (p + 1 < n && chars[p + 1] == "{") {
      if (!namesVariable(chars, p + 2)) {
        ++p;
        continue;
      }
      q = p + 2 + variableName.size();
      // After a ':' the scan runs to the closing brace, so "${CLAUDE_PROJECT_DIR:-.}" counts as
      // the variable.
      if (q < n && chars[q] == ":") {
        while (q < n && chars[q] != "}") ++q;  // a default such as ":-." is skipped
      }
      // Without a closing brace this is not a reference; scanning resumes one character later.
      if (q >= n || chars[q] != "}") {
        ++p;
        continue;
      }
      ++q;
    } else {
      if (!namesVariable(chars, p + 1)) {
        ++p;
        continue;
      }
      q = p + 1 + variableName.size();
      // Nothing follows the name, so no path can follow either.
      if (q == n) break;
      if (isNameCharacter(chars[q])) {  // another variable that begins with the same name
        ++p;
        continue;
      }
    }
    // One closing quote may sit between the variable and the slash, as in
    // "$CLAUDE_PROJECT_DIR"/x.sh.
    if (q < n && chars[q] == "\"") ++q;
    // The path runs from the slash to the first terminator. For example, in
    // "\"$CLAUDE_PROJECT_DIR/.claude/hooks/fmt.sh\" --fix" the path stops at the quote and gives
    // ".claude/hooks/fmt.sh".
    if (q < n && chars[q] == "/") {
      std::size_t end = q + 1;
      while (end < n && !isTerminator(chars[end])) ++end;
      if (auto script = normalizeScriptPath(joined(chars, q, end))) scripts.push_back(std::move(*script));
      // A refused candidate is dropped silently, and scanning resumes at its terminator.
      p = end;
    } else {
      // With no slash, scanning resumes right after the variable and any quote.
      p = q;
    }
  }
  return scripts;
}

// Walks hooks → event → group index → "hooks" → handler index. Any member with the wrong JSON type
// is skipped rather than reported.
std::vector<ScriptReference> scriptReferences(const JSONObject& settings) {
  std::vector<ScriptReference> references;
  const JSONValue* hooks = settings.getValue("hooks");
  const JSONObject* events = hooks ? hooks->ifObject() : nullptr;
  if (!events) return references;
  for (const auto& [event, groups] : events->members) {
    const JSONValue::Array* groupList = groups.ifArray();
    if (!groupList) continue;
    for (std::size_t g = 0; g < groupList->size(); ++g) {
      const JSONObject* group = (*groupList)[g].ifObject();
      const JSONValue* handlers = group ? group->getValue("hooks") : nullptr;
      const JSONValue::Array* handlerList = handlers ? handlers->ifArray() : nullptr;
      if (!handlerList) continue;
      for (std::size_t h = 0; h < handlerList->size(); ++h) {
        const JSONObject* handler = (*handlerList)[h].ifObject();
        const JSONValue* type = handler ? handler->getValue("type") : nullptr;
        // Only handlers whose "type" is the string "command" can run a script.
        if (!type || !type->ifString() || *type->ifString() != "command") continue;

        // Array indices become decimal strings in the key path, such as {"hooks", "PreToolUse",
        // "0", "hooks", "1"}.
        const KeyPath handlerPath{"hooks", event, std::to_string(g), "hooks", std::to_string(h)};
        // The command comes first, then the string arguments in order, and that order decides
        // which path a repeated script keeps.
        std::vector<std::pair<KeyPath, std::string_view>> texts;
        if (const JSONValue* command = handler->getValue("command"); command && command->ifString()) {
          KeyPath path = handlerPath;
          path.push_back("command");
          texts.emplace_back(std::move(path), *command->ifString());
        }
        if (const JSONValue* args = handler->getValue("args"); args && args->ifArray()) {
          for (std::size_t a = 0; a < args->ifArray()->size(); ++a) {
            const JSONString* argument = (*args->ifArray())[a].ifString();
            if (!argument) continue;
            KeyPath path = handlerPath;
            path.insert(path.end(), {"args", std::to_string(a)});
            texts.emplace_back(std::move(path), *argument);
          }
        }
        // `reported` is per handler: a script in both the command and an argument is reported
        // once, under the first path. The same script in two handlers is reported twice.
        std::vector<std::string> reported;
        for (const auto& [path, text] : texts) {
          for (auto& script : scriptsIn(text)) {
            if (std::find(reported.begin(), reported.end(), script) != reported.end()) continue;
            reported.push_back(script);
            references.push_back({path, std::move(script)});
          }
        }
      }
    }
  }
  return references;
}

std::vector<Finding> missingScriptFindings(std::span<const std::pair<SettingsSource, JSONObject>> layers,
                                           const std::optional<FilesWrite::PathSet>& repositoryFiles) {
  std::vector<Finding> findings;
  // With unknown repository files, nothing can be judged missing, so no finding is made.
  if (!repositoryFiles) return findings;
  // Layers are checked separately, so a script missing in two layers gives two findings, each
  // naming only its own source.
  for (const auto& [source, settings] : layers) {
    for (auto& reference : scriptReferences(settings)) {
      if (repositoryFiles->contains(reference.script)) continue;
      Finding finding{std::move(reference.path), Finding::Problem::scriptMissing, Finding::Severity::warning};
      finding.setIn = std::vector<SettingsSource>{source};
      finding.script = std::move(reference.script);
      findings.push_back(std::move(finding));
    }
  }
  return findings;
}

// `any_of` stops at the first settings object that yields a reference.
bool anyScriptReferenced(std::span<const JSONObject> settings) {
  return std::any_of(settings.begin(), settings.end(),
                     [](const JSONObject& object) { return !scriptReferences(object).empty(); });
}

}  // namespace qv::Hooks

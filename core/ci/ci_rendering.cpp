/*
 * Turns a validated configuration and the templates into workflow files. The internal render
 * builds one shared placeholder table from the configuration. For each fixed template it expands
 * the e2e region once per suite, keeps or drops the build region, fills the placeholders and
 * prepends the header. Optional templates render only when their key is truthy, and they switch
 * the health region instead. The region and placeholder helpers work on plain bytes, and the
 * public entry points run inside detail::guarded so that failures come back as a JS::Result.
 */
#include "ci/ci_rendering.hpp"

#include "ci/ci_text_pieces.hpp"
#include "ci/ci_workflow_values.hpp"
#include "ci/reading_detail.hpp"
#include "text/utf8.hpp"

namespace qv::CI {

using detail::take;

namespace {

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The parts of a text around the first region of a name, markers excluded.
struct Region {
  std::string_view before;  // up to the start marker, without its leading line feed
  std::string_view inside;  // ends with the line feed of its last line
  std::string_view after;   // after the end marker's line feed
};

// Example with name "build": in "a\n# qvt:build:start\nx\n# qvt:build:end\nb", before is "a",
// inside is "x\n" and after is "b". The start marker must follow a line feed, so a marker on the
// text's first line is not found. The end marker is searched for only after the start, and a
// missing marker of either kind makes the callers return the text unchanged.
std::optional<Region> findRegion(std::string_view text, std::string_view name) {
  const std::string start = "\n# qvt:" + std::string(name) + ":start\n";
  const std::string end = "# qvt:" + std::string(name) + ":end\n";
  const auto startAt = JS::indexOf(start, text, 0);
  if (!startAt) return std::nullopt;
  const std::size_t insideAt = *startAt + start.size();
  const auto endAt = JS::indexOf(end, text, insideAt);
  if (!endAt) return std::nullopt;
  return Region{text.substr(0, *startAt), text.substr(insideAt, *endAt - insideAt), text.substr(*endAt + end.size())};
}

std::string joined(std::string_view a, std::string_view b, std::string_view c, std::string_view d = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size() + d.size());
  out.append(a).append(b).append(c).append(d);
  return out;
}

std::string withHeader(std::string_view path, std::string_view version, std::string_view bytes) {
  std::string text = headerComment(path, version);
  text::appendSanitizedUtf8(text, bytes);
  return text;
}

std::vector<PlaceholderTable> suiteTables(const JSONObject& config) {
  std::vector<PlaceholderTable> tables;
  for (const JSONValue& suite : detail::suitesOf(config.getValue("e2e"))) tables.push_back(take(suiteValues(suite, config)));
  return tables;
}

std::vector<CIFile> render(std::string_view version, const JSONObject& config,
                           const std::vector<CITemplates::File>& files,
                           const std::vector<CITemplates::OptionalFile>& optional) {
  PlaceholderTable table;
  table["call_secrets"] = take(callSecrets(config));  // reads "jobs" and the suites' secrets first
  table["env"] = envBlock(config);
  table["permissions"] = permissionsLine(config);
  table["schedule"] = scheduleLines(config);
  for (const std::string& stage : stageNames()) table[stage] = take(stageSteps(stage, config));
  table["jobs"] = take(jobBlocks(config));
  for (const std::string& stage : timeoutStages()) table["timeout_" + stage] = timeoutMinutes(stage, config);
  if (const JSONValue* deploy = config.getValue("deploy"); JS::isTruthy(deploy)) table.merge(deployValues(*deploy));
  const std::string permissions = take(stagesPermissions(config));

  std::vector<CIFile> out;
  for (const auto& file : files) {
    // Each fixed file works on its own copy, so its per-file secrets do not reach the next file or
    // the table the optional files use.
    PlaceholderTable own = table;
    own["stages_permissions"] = permissions;
    // The secrets a file's stages read depend on the events that file's workflow runs for. A path
    // with no entry in workflowEvents gets an empty event list.
    const auto events = workflowEvents().find(file.path);
    own["stages_secrets"] =
        take(stagesSecrets(events == workflowEvents().end() ? std::vector<std::string>{} : events->second, config));
    // Suites are expanded before the outer fill, so each copy's e2e_ names are filled with that
    // suite's values and the outer fill sees only the shared names that remain.
    std::string bytes = take(expandSuites(file.templateText, config));
    bytes = switchRegion(bytes, "build", hasBuild(config));
    bytes = fillPlaceholders(bytes, std::nullopt, own);
    out.push_back(CIFile{file.path, withHeader(file.path, version, bytes)});
  }
  for (const auto& file : optional) {
    if (!JS::isTruthy(config.getValue(file.key))) continue;
    // Optional files use the plain shared table, without stages_permissions or stages_secrets.
    // When dropped, their health region leaves one line break behind.
    std::string bytes = switchRegionKeepingBreak(file.templateText, "health", deployHasHealth(config));
    bytes = fillPlaceholders(bytes, std::nullopt, table);
    out.push_back(CIFile{file.path, withHeader(file.path, version, bytes)});
  }
  return out;
}

}  // namespace

// Example: "{{{a}}" with a → X. At the first brace the name is empty, so one "{" is copied and the
// scan resumes at the second brace, where it finds {{a}} and produces "{X".
std::string fillPlaceholders(std::string_view text, std::optional<std::string_view> prefix,
                             const PlaceholderTable& table) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{' || i + 1 >= text.size() || text[i + 1] != '{') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t nameEnd = i + 2;
    while (nameEnd < text.size() && isNameByte(text[nameEnd])) ++nameEnd;
    const std::string_view name = text.substr(i + 2, nameEnd - i - 2);
    // With prefix "e2e_", "e2e_" alone is not a name and "env" is skipped, so the outer fill still
    // sees it.
    const bool named = prefix ? name.size() > prefix->size() && hasPrefix(name, *prefix) : !name.empty();
    const bool closed = nameEnd + 1 < text.size() && text[nameEnd] == '}' && text[nameEnd + 1] == '}';
    if (!named || !closed) {
      out.push_back('{');  // the second brace may open a placeholder itself
      ++i;
      continue;
    }
    if (const auto found = table.find(name); found != table.end()) {
      out += found->second;
    } else {
      // An unknown name is copied with its braces, so a later fill with another table can still
      // replace it.
      out.append(text.substr(i, nameEnd + 2 - i));
    }
    // Scanning resumes after the closing braces, so text just inserted is never scanned again.
    i = nameEnd + 2;
  }
  return out;
}

// Example with two suites and region "x\n": "\n" + "x\n" + "\n" + "x\n" gives "\nx\n\nx\n". With
// no suites, only the leading line feed remains; it restores the one findRegion cut from before.
std::string e2eBlocks(std::string_view region, const std::vector<PlaceholderTable>& suites) {
  std::string out = "\n";
  for (std::size_t i = 0; i < suites.size(); ++i) {
    if (i) out += '\n';
    out += fillPlaceholders(region, "e2e_", suites[i]);
  }
  return out;
}

std::string repeatRegion(std::string_view text, std::string_view name, const std::vector<PlaceholderTable>& suites) {
  const auto region = findRegion(text, name);
  if (!region) return std::string(text);
  return joined(region->before, e2eBlocks(region->inside, suites), region->after);
}

std::string switchRegion(std::string_view text, std::string_view name, bool keep) {
  const auto region = findRegion(text, name);
  if (!region) return std::string(text);
  // When kept, the line feed cut from before the start marker is put back. When dropped, it is
  // not, so the text before the marker runs straight on into the text after the end marker's line.
  return keep ? joined(region->before, "\n", region->inside, region->after) : joined(region->before, "", region->after);
}

std::string switchRegionKeepingBreak(std::string_view text, std::string_view name, bool keep) {
  const auto region = findRegion(text, name);
  if (!region) return std::string(text);
  // Unlike switchRegion, a dropped region leaves one line feed, so "a" and "b" around it become
  // "a\nb".
  return keep ? joined(region->before, "\n", region->inside, region->after) : joined(region->before, "\n", region->after);
}

// The suite tables come from the configuration's e2e member, which may hold one suite object or a
// list of them.
JS::Result<std::string> expandSuites(std::string_view templateText, const JSONObject& config) {
  return detail::guarded([&] { return repeatRegion(templateText, "e2e", suiteTables(config)); });
}

JS::Result<std::vector<CIFile>> renderFiles(std::string_view version, const JSONObject& config,
                                            const std::vector<CITemplates::File>& files,
                                            const std::vector<CITemplates::OptionalFile>& optional) {
  return detail::guarded([&] { return render(version, config, files, optional); });
}

}  // namespace qv::CI

#include "catalog/statusline_adoption.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "catalog/shell_words.hpp"
#include "context/text_lines.hpp"
#include "settings/raw_names.hpp"

namespace qv {

namespace {

constexpr RawNames<StatuslineAdoption::Problem, 3> problemNames{{
    {StatuslineAdoption::Problem::outside, "outside"},
    {StatuslineAdoption::Problem::missing, "missing"},
    {StatuslineAdoption::Problem::tooLarge, "too-large"},
}};

// The path lies inside the folder, not the folder itself.
bool isInside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

std::string_view rawValue(StatuslineAdoption::Problem problem) { return rawName(problemNames, problem); }

std::optional<StatuslineAdoption::Problem> adoptionProblemFromRaw(std::string_view text) {
  return fromRawName(problemNames, text);
}

bool StatuslineAdoption::isPlainFileName(std::string_view name) {
  // A NUL byte would end the name early in the system's file calls.
  constexpr std::string_view refused("/\\\0", 3);
  return !name.empty() && !name.starts_with('.') && name.find_first_of(refused) == std::string_view::npos &&
         name != Statusline::scriptName && name != Statusline::configurationName;
}

std::string StatuslineAdoption::fileName(std::string_view path, const std::set<std::string>& taken) {
  const std::vector<std::string_view> parts = context::pathPieces(path);
  std::string name = parts.empty() ? "statusline" : std::string(parts.back());
  const std::size_t dots = name.find_first_not_of('.');
  name = dots == std::string::npos ? "statusline" : name.substr(dots);
  if (!isPlainFileName(name)) name = "own-" + name;
  if (!taken.contains(name)) return name;
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int number = 2;; ++number) {
    std::string candidate = base + "-" + std::to_string(number) + extension;
    if (!taken.contains(candidate)) return candidate;
  }
}

std::string StatuslineAdoption::normalizedPath(std::string_view path) {
  std::vector<std::string_view> kept;
  for (const std::string_view part : context::pathPieces(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // Above the root is the root.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string normalized;
  for (const std::string_view part : kept) normalized.append("/").append(part);
  return normalized.empty() ? "/" : normalized;
}

std::string StatuslineAdoption::resolveLinks(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

StatuslineAdoption StatuslineAdoption::adopt(std::string_view command, std::string_view home, std::size_t maximumSize,
                                             const Read& read, const Resolve& resolve) {
  const std::string inside = std::string(home) + "/";
  const std::string root = std::string(home) + "/.claude/";
  // The root as it lies on this computer, for the test of resolved script paths.
  const std::string resolvedRoot = resolve(normalizedPath(root));
  std::string rewritten;
  std::size_t last = 0;
  std::map<std::string, std::string> names;  // resolved path to file name
  std::set<std::string> taken;
  std::vector<Statusline::File> files;
  const auto failed = [](Problem problem) { return StatuslineAdoption{std::nullopt, {}, problem}; };

  for (const auto& word : ShellWords(command, home).words) {
    // A program on the search path, an option, or a file elsewhere on the computer.
    if (!word.value.starts_with(inside)) continue;
    if (!word.value.starts_with(root)) return failed(Problem::outside);
    // No file is named by a path holding a NUL byte: the system's file calls would read the path
    // cut short there, another file.
    if (word.value.find('\0') != std::string::npos) return failed(Problem::missing);
    const std::string normalized = normalizedPath(word.value);
    const std::string resolved = resolve(normalized);
    // ~/.claude/ itself is no file that could be read and taken along.
    if (resolved == resolvedRoot) return failed(Problem::missing);
    if (!isInside(resolved, resolvedRoot)) return failed(Problem::outside);
    auto named = names.find(resolved);
    if (named == names.end()) {
      std::optional<std::string> text = read(resolved);
      if (!text) return failed(Problem::missing);
      if (text->size() > maximumSize) return failed(Problem::tooLarge);
      std::string name = fileName(normalized, taken);
      taken.insert(name);
      files.push_back({name, std::move(*text)});
      named = names.emplace(resolved, std::move(name)).first;
    }
    rewritten.append(command.substr(last, word.range.start - last));
    rewritten.append("\"$QVT_STATUSLINE_DIR/").append(named->second).append("\"");
    last = word.range.end;
  }
  rewritten.append(command.substr(last));
  return {std::move(rewritten), std::move(files), std::nullopt};
}

}  // namespace qv

#include "review/review_texts.hpp"

#include "text/unicode_text.hpp"

namespace qv::ReviewTexts {

namespace {

// The first character of `text` and the rest.
std::pair<std::string_view, std::string_view> firstCharacter(std::string_view text) {
  const auto starts = text::graphemeStarts(text);
  const std::size_t end = starts.size() > 1 ? starts[1] : text.size();
  return {text.substr(0, end), text.substr(end)};
}

}  // namespace

QString diffLabel(int added, int removed) {
  // Literal for any count: "1 lines added".
  return QStringLiteral("The file before and after: %1 lines added, %2 removed").arg(added).arg(removed);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string ownFilesTitle(std::string_view things) {
  return capitalizedWords(things) + " with files of the repository's own";
}

std::string filesChangesTitle(std::string_view things) { return "What writing will do to the " + std::string(things); }

std::string filesLeftTitle(std::string_view things) { return "Files of " + std::string(things) + " that stay"; }

std::string filesLeftNote(std::string_view things) {
  return "These " + std::string(things) +
         " are no longer added, but someone changed their files after Quorvalent wrote them. They stay, and "
         "Quorvalent no longer looks after them.";
}

std::string changeLine(std::string_view verb, std::string_view name) {
  return std::string(verb) + " " + std::string(name);
}

std::string noLongerOffered(const std::vector<std::string>& names) {
  return "Quorvalent no longer offers " + joined(names) + ". Nothing is written for it.";
}

std::string serversChangedByHand(const std::vector<std::string>& names) {
  return "Someone changed " + joined(names) + " in .mcp.json after Quorvalent wrote it. It stays as it is.";
}

std::string serverMissing(std::string_view server, std::string_view parameter) {
  return std::string(server) + " is not written: no layer gives " + std::string(parameter) +
         ". Give it on the MCP tab.";
}

std::string serverRefused(std::string_view server, std::string_view parameter) {
  return std::string(server) + " is not written: the value of " + std::string(parameter) +
         " looks like a key, and .mcp.json is committed.";
}

std::string serversLeft(const std::vector<std::string>& names) {
  return joined(names) +
         " are no longer added, but someone changed them in .mcp.json. They stay, and Quorvalent no longer looks "
         "after them.";
}

std::string pluginsOwn(const std::vector<std::string>& names) {
  return "The repository sets " + joined(names) + " itself. That stays as it is.";
}

std::string uppercasedFirst(std::string_view text) {
  const auto [first, rest] = firstCharacter(text);
  return text::uppercased(first) + std::string(rest);
}

std::string capitalizedWords(std::string_view text) {
  std::string out;
  for (const std::string_view word : text::whitespaceSeparatedWords(text)) {
    const auto [first, rest] = firstCharacter(word);
    if (!out.empty()) out += ' ';
    out += text::uppercased(first) + text::lowercased(rest);
  }
  return out;
}

}  // namespace qv::ReviewTexts

/*
 * Reads two kinds of detail out of GitHub's failure texts: the permission a forbidden message
 * names, and the alternatives listed in an accepted-permissions header. The header is split first
 * on ";" and then on ",", and empty pieces are dropped at each level.
 */
#include "github/github_error.hpp"

#include "text/unicode_text.hpp"

namespace qv {

std::optional<std::string> GitHubError::neededPermission() const {
  if (kind != Case::forbidden) return std::nullopt;
  constexpr std::string_view marker = " Needs ";
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return std::nullopt;
  // For "Resource not accessible. Needs contents=write." this leaves "contents=write".
  std::string_view rest = std::string_view(message).substr(at + marker.size());
  if (rest.ends_with('.')) rest.remove_suffix(1);
  return std::string(rest);
}

namespace {

// Splits on every separator and skips empty pieces, so "a;;b;" gives "a" and "b", and an empty
// text gives none.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    const std::string_view piece = text.substr(0, end);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

}  // namespace

std::vector<std::vector<std::string>> parseAcceptedPermissions(std::string_view header) {
  std::vector<std::vector<std::string>> alternatives;
  // A piece made only of spaces or tabs survives the split but is dropped after trimming: " a ,
  // ;b" gives [["a"], ["b"]].
  for (std::string_view alternative : nonEmptyPieces(header, ';')) {
    std::vector<std::string> entries;
    for (std::string_view entry : nonEmptyPieces(alternative, ',')) {
      const std::string_view trimmed = text::trimSpacesAndTabs(entry);
      if (!trimmed.empty()) entries.emplace_back(trimmed);
    }
    if (!entries.empty()) alternatives.push_back(std::move(entries));
  }
  return alternatives;
}

}  // namespace qv

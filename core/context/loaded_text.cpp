/*
 * Prepares a memory file's text and finds its "@" imports. loadedText drops HTML comments that
 * open a line outside fenced code blocks. importReferences splits a text into paragraphs outside
 * fenced blocks, blanks their code spans with blankCodeSpans, and collects each "@" reference.
 * resolveImport turns one reference into a repository path relative to the holding file, retrying
 * without trailing punctuation.
 */
#include "context/loaded_text.hpp"

#include "context/path_index.hpp"
#include "context/text_lines.hpp"

namespace qv::SessionContext {

namespace {

using context::splitLines;
using context::trimBlanks;
using context::withoutTrailingCR;

// A whole code span is replaced by this one character, so an "@" inside backticks is never read as
// a reference.
constexpr char32_t placeholder = U'\u0001';
constexpr std::string_view trailingCharacters = ".,;:!?)]}";

// A line as it is examined: without its CR and without blanks at either end.
std::string_view examined(std::string_view line) { return trimBlanks(withoutTrailingCR(line)); }

// The marker of the fenced block a line opens; empty when it opens none.
std::string_view fenceMarker(std::string_view examinedLine) {
  // Only the first three characters are the marker, so a block opened by "````" closes at any line
  // starting "```", and "~~~" never closes a "```" block.
  if (examinedLine.starts_with("```") || examinedLine.starts_with("~~~")) return examinedLine.substr(0, 3);
  return {};
}

std::size_t offsetIn(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

void appendReferences(std::string_view paragraph, std::vector<std::string>& references) {
  bool afterWhiteSpace = true;  // the first character of a paragraph may start a reference
  std::size_t i = 0;
  while (i < paragraph.size()) {
    const char32_t c = context::nextCodePoint(paragraph, i);
    if (c != U'@' || !afterWhiteSpace) {
      afterWhiteSpace = context::isWhiteSpace(c);
      continue;
    }
    afterWhiteSpace = false;
    // A quote right after "@" means no reference here; the scan goes on after the "@".
    if (i < paragraph.size() && (paragraph[i] == '"' || paragraph[i] == '\'')) continue;
    std::string reference;
    while (i < paragraph.size()) {
      std::size_t next = i;
      const char32_t d = context::nextCodePoint(paragraph, next);
      if (context::isWhiteSpace(d)) break;
      if (d == U'\\' && next < paragraph.size() && paragraph[next] == ' ') {
        reference += ' ';
        i = next + 1;
        continue;
      }
      reference.append(paragraph.substr(i, next - i));
      i = next;
    }
    if (!reference.empty()) references.push_back(std::move(reference));
  }
}

}  // namespace

std::string loadedText(std::string_view text) {
  const std::vector<std::string_view> lines = splitLines(text);
  std::string out;
  out.reserve(text.size());
  bool first = true;
  const auto keep = [&](std::string_view line) {
    if (!first) out += '\n';
    out += line;
    first = false;
  };
  // Once "-->" is not found after some offset, it is not found after any later one either.
  std::size_t noCloseAfter = std::string_view::npos;
  std::string_view fence;  // the open block's marker, empty outside blocks
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view look = examined(line);
    // Inside a fenced block every line is kept, "<!--" included, until a line that starts with the
    // same marker.
    if (!fence.empty()) {
      keep(line);
      if (look.starts_with(fence)) fence = {};
      continue;
    }
    if (!(fence = fenceMarker(look)).empty()) {
      keep(line);
      continue;
    }
    // Only a line whose first non-blank text is "<!--" starts a comment; a comment later in a line
    // stays.
    if (!look.starts_with("<!--")) {
      keep(line);
      continue;
    }
    // The search starts after "<!--", so "<!-->" does not close itself.
    const std::size_t searchFrom = offsetIn(text, look) + 4;
    // A search that already failed from an earlier offset is not repeated, so many unclosed "<!--"
    // lines do not each rescan the rest of the text.
    const std::size_t close = searchFrom >= noCloseAfter ? std::string_view::npos : text.find("-->", searchFrom);
    if (close == std::string_view::npos) {
      noCloseAfter = std::min(noCloseAfter, searchFrom);
      keep(line);  // an unclosed comment is ordinary text
      continue;
    }
    std::size_t j = i;
    while (offsetIn(text, lines[j]) + lines[j].size() < close) ++j;
    const std::size_t restStart = close + 3;
    const std::string_view rest = text.substr(restStart, offsetIn(text, lines[j]) + lines[j].size() - restStart);
    // Everything from the "<!--" up to the "-->" is dropped. Text after "-->" on that line is kept
    // when it is not blank, so "<!-- x --> note" keeps " note".
    if (!examined(rest).empty()) keep(rest);
    i = j;
  }
  return out;
}

std::vector<std::string> importReferences(std::string_view loadedText) {
  std::vector<std::string> references;
  std::string paragraph;
  bool open = false;
  const auto flush = [&] {
    if (open) appendReferences(blankCodeSpans(paragraph), references);
    paragraph.clear();
    open = false;
  };
  std::string_view fence;
  for (const std::string_view rawLine : splitLines(loadedText)) {
    const std::string_view line = withoutTrailingCR(rawLine);
    const std::string_view look = trimBlanks(line);
    if (!fence.empty()) {
      if (look.starts_with(fence)) fence = {};
      continue;
    }
    // A fence line or a blank line ends the paragraph, and fenced lines never join one.
    if (!(fence = fenceMarker(look)).empty() || look.empty()) {
      flush();
      continue;
    }
    // Paragraph lines are joined with LF, without their CRs.
    if (open) paragraph += '\n';
    paragraph += line;
    open = true;
  }
  flush();
  return references;
}

std::string blankCodeSpans(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A run length with no closing run after some point has none after any later point.
  std::vector<bool> unclosedLength;
  const auto runLength = [&](std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] == '`') ++end;
    return end - at;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '`') {
      out += text[i++];
      continue;
    }
    const std::size_t length = runLength(i);
    std::size_t closing = std::string_view::npos;
    // Lengths already known to have no closing run are not searched again.
    if (length >= unclosedLength.size() || !unclosedLength[length]) {
      std::size_t search = i + length;
      // A closing run must have exactly the same length; runs of other lengths are skipped whole.
      // In "``a`b``" the single "`" is skipped and the span ends at the final "``".
      while ((search = text.find('`', search)) != std::string_view::npos) {
        const std::size_t found = runLength(search);
        if (found == length) {
          closing = search;
          break;
        }
        search += found;
      }
      if (closing == std::string_view::npos) {
        if (length >= unclosedLength.size()) unclosedLength.resize(length + 1, false);
        unclosedLength[length] = true;
      }
    }
    if (closing == std::string_view::npos) {
      // A run without a partner is copied as plain backticks.
      out.append(length, '`');
      i += length;
    } else {
      out += static_cast<char>(placeholder);
      i = closing + length;
    }
  }
  return out;
}

std::optional<std::string> joinPath(std::string_view reference, std::string_view baseFolder) {
  // "." pieces are dropped and ".." removes one piece; climbing above the top gives none. Base
  // "docs" with "../a.md" gives "a.md", while base "" with "../a.md" gives none.
  std::vector<std::string_view> pieces = context::pathPieces(baseFolder);
  for (const std::string_view piece : context::pathPieces(reference)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (pieces.empty()) return std::nullopt;
      pieces.pop_back();
      continue;
    }
    pieces.push_back(piece);
  }
  std::string joined;
  for (const std::string_view piece : pieces) {
    if (!joined.empty()) joined += '/';
    joined += piece;
  }
  return joined;
}

ImportResolution resolveImport(std::string_view reference, std::string_view holdingPath, const PathIndex& paths) {
  using Outcome = ImportResolution::Outcome;
  // A reference starting with "~" or "/" lies outside the repository and is not looked up.
  if (reference.starts_with('~') || reference.starts_with('/')) return {Outcome::outside, std::string(reference)};
  const std::size_t slash = holdingPath.rfind('/');
  // The holding file's folder; empty for a file at the top.
  const std::string_view base = slash == std::string_view::npos ? std::string_view() : holdingPath.substr(0, slash);

  std::optional<std::string> joined = joinPath(reference, base);
  if (!joined) return {Outcome::outside, std::string(reference)};
  if (paths.contains(*joined)) return {Outcome::found, std::move(*joined)};

  // Punctuation after a reference, as in "see @notes.md.", is not part of the file name.
  std::string_view shortened = reference;
  // All trailing punctuation goes, so "notes.md)." tries "notes.md".
  while (!shortened.empty() && trailingCharacters.find(shortened.back()) != std::string_view::npos) {
    shortened.remove_suffix(1);
  }
  joined = joinPath(shortened, base);
  if (!joined) return {Outcome::outside, std::string(shortened)};
  if (paths.contains(*joined)) return {Outcome::found, std::move(*joined)};
  // A shortened reference containing "/" or "." looks like a path and is reported missing; one
  // without either, such as "@someone", is not a reference.
  if (shortened.find_first_of("/.") != std::string_view::npos) return {Outcome::missing, std::move(*joined)};
  return {Outcome::notAReference, {}};
}

}  // namespace qv::SessionContext

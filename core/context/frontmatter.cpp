/*
 * Reads the front matter of a Markdown text. parse looks for a "---" line at the very start and
 * the next "---" line, hands the lines between them to parseFields, and keeps what follows as the
 * body. parseFields reads each top-level "key: value" line and gathers the indented, dash and
 * blank lines after it as that key's continuation. fieldValue turns the value and its continuation
 * into a text or a list. The accessors text, listValue and flag only read the finished map.
 */
#include "context/frontmatter.hpp"

#include "context/text_lines.hpp"

namespace qv {

using context::isBlankText;
using context::trimBlanks;

namespace {

// Only trailing blanks and CR are dropped, so "--- " is a fence but " ---" is not.
bool isFence(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line == "---";
}

bool startsWithIndent(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

// A dash at column zero counts too, so an unindented "- item" list under a bare key still belongs
// to that key. A blank line counts so that block texts keep their empty lines.
bool isContinuation(std::string_view line) {
  return startsWithIndent(line) || line.starts_with('-') || isBlankText(line);
}

// Splits at every comma; each piece is trimmed and unquoted, empty pieces are dropped.
std::vector<std::string> commaItems(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Using <= reads the piece after the last comma as well: for "a, ,b," the pieces "a", " ", "b"
  // and "" give ["a", "b"].
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Frontmatter::unquote(trimBlanks(text.substr(start, comma - start)));
    if (!item.empty()) items.emplace_back(item);
    start = comma + 1;
  }
  return items;
}

Frontmatter::Value blockText(std::string_view raw, std::span<const std::string_view> continuation) {
  std::string joined;
  bool first = true;
  // raw is not empty here, because fieldValue calls this only after a "|" or ">" prefix. "|" keeps
  // one line per continuation line, blank ones included, while ">" joins the non-blank lines with
  // spaces. Anything after the marker, and each line's indentation, is ignored: "|" over "  a",
  // "", "  b" gives "a\n\nb".
  if (raw.front() == '|') {
    for (const std::string_view line : continuation) {
      if (!first) joined += '\n';
      joined += trimBlanks(line);
      first = false;
    }
  } else {
    for (const std::string_view line : continuation) {
      const std::string_view stripped = trimBlanks(line);
      if (stripped.empty()) continue;
      if (!first) joined += ' ';
      joined += stripped;
      first = false;
    }
  }
  return Frontmatter::Value::text(std::string(context::trimBlanksAndLineBreaks(joined)));
}

Frontmatter::Value dashList(std::span<const std::string_view> continuation) {
  std::vector<std::string> items;
  for (const std::string_view line : continuation) {
    const std::string_view stripped = trimBlanks(line);
    if (!stripped.starts_with('-')) continue;  // nested maps and stray lines are dropped
    items.emplace_back(Frontmatter::unquote(trimBlanks(stripped.substr(1))));
  }
  // A bare key with no dash lines, such as "name:" followed directly by the next key, reads as the
  // empty text, not as an empty list.
  if (items.empty()) return Frontmatter::Value::text("");
  return Frontmatter::Value::list(std::move(items));
}

Frontmatter::Value fieldValue(std::string_view raw, std::span<const std::string_view> continuation) {
  // The order matters: a block marker wins, then a bracketed inline list. Any other non-empty
  // value is plain text, and its continuation lines are dropped.
  if (raw.starts_with('|') || raw.starts_with('>')) return blockText(raw, continuation);
  if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
    return Frontmatter::Value::list(commaItems(raw.substr(1, raw.size() - 2)));
  }
  if (!raw.empty()) return Frontmatter::Value::text(std::string(Frontmatter::unquote(raw)));
  return dashList(continuation);
}

}  // namespace

Frontmatter::Fields Frontmatter::parseFields(std::span<const std::string_view> lines) {
  Fields fields;
  std::size_t index = 0;
  while (index < lines.size()) {
    const std::string_view line = context::withoutTrailingCR(lines[index]);
    ++index;
    // Comment lines are skipped, and so are indented lines that no key has taken, such as those
    // before the first key or after a comment line.
    if (line.empty() || startsWithIndent(line) || line.starts_with('#')) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(line.substr(0, colon));
    const std::string_view raw = trimBlanks(line.substr(colon + 1));

    // Continuation lines belong to this key whether or not its value reads them.
    std::vector<std::string_view> continuation;
    while (index < lines.size()) {
      const std::string_view next = context::withoutTrailingCR(lines[index]);
      if (!isContinuation(next)) break;
      continuation.push_back(next);
      ++index;
    }
    // A key given twice keeps its last value.
    fields.insert_or_assign(std::string(key), fieldValue(raw, continuation));
  }
  return fields;
}

Frontmatter Frontmatter::parse(std::string_view text) {
  Frontmatter none{{}, std::string(text)};
  const std::vector<std::string_view> lines = context::splitLines(text);
  // A first line that is not a fence, or a text of a single line, yields no fields and the whole
  // text as body.
  if (lines.size() < 2 || !isFence(lines[0])) return none;
  std::size_t closing = 1;
  while (closing < lines.size() && !isFence(lines[closing])) ++closing;
  if (closing == lines.size()) return none;

  Frontmatter result;
  result.fields = parseFields(std::span(lines).subspan(1, closing - 1));
  // Lines are views into `text`, so the body starts right after the closing fence's LF.
  const std::string_view fence = lines[closing];
  const std::size_t fenceEnd = static_cast<std::size_t>(fence.data() - text.data()) + fence.size();
  // When the closing fence is the text's last line, the body stays empty.
  if (fenceEnd < text.size()) result.body = std::string(text.substr(fenceEnd + 1));
  return result;
}

std::optional<std::string> Frontmatter::text(const Frontmatter& frontmatter, std::string_view key) {
  const auto found = frontmatter.fields.find(key);
  if (found == frontmatter.fields.end()) return std::nullopt;
  if (const std::string* value = found->second.ifText()) return *value;
  return std::nullopt;
}

std::optional<std::vector<std::string>> Frontmatter::listValue(const Frontmatter& frontmatter,
                                                               std::string_view key) {
  const auto found = frontmatter.fields.find(key);
  if (found == frontmatter.fields.end()) return std::nullopt;
  if (const auto* list = found->second.ifList()) return *list;
  // A value that is not a list is a text, so the dereference holds. "a, b" gives ["a", "b"], and
  // an empty text gives an empty list.
  return commaItems(*found->second.ifText());
}

bool Frontmatter::flag(const Frontmatter& frontmatter, std::string_view key) {
  const std::optional<std::string> value = text(frontmatter, key);
  if (!value) return false;
  // No non-ASCII letter lower-cases into these words, so ASCII folding is exact here.
  std::string lower = *value;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "true" || lower == "yes" || lower == "on" || lower == "1";
}

std::string_view Frontmatter::unquote(std::string_view text) {
  // Mismatched quotes and a lone quote character are kept as they are.
  if (text.size() >= 2 && text.front() == text.back() && (text.front() == '"' || text.front() == '\'')) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace qv

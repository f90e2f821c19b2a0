/*
 * Turns command output into lines of styled runs: parse makes the text well-formed UTF-8, then one
 * Parser walks it byte by byte. Printable bytes gather in pending_ under the current style_. Each
 * change of style or line first flushes pending_ into line_, merging it into the last run when the
 * style matches. SGR sequences set bold, dim and colour, OSC 8 sets or clears the link, and only
 * line_ is reset at a line feed, so style carries on. Names, enum cases and SGR codes map through
 * one shared index into the colour tables.
 */
#include "catalog/terminal_text.hpp"

#include <array>
#include <charconv>

#include "text/utf8.hpp"

namespace qv {

namespace {

// Indexed in the enum's declaration order: rawValue indexes kColorNames by the enum's value, and
// sgrColor indexes this by code offset, so both arrays must stay in step with the enum.
constexpr std::array<TerminalColor, 9> kColors = {TerminalColor::black,   TerminalColor::red,  TerminalColor::green,
                                                  TerminalColor::yellow,  TerminalColor::blue, TerminalColor::magenta,
                                                  TerminalColor::cyan,    TerminalColor::white, TerminalColor::gray};
constexpr std::array<std::string_view, 9> kColorNames = {"black", "red",  "green", "yellow", "blue",
                                                         "magenta", "cyan", "white", "gray"};

constexpr char kEscape = 0x1B;
constexpr char kBell = 0x07;

// An SGR parameter: an optional sign and decimal digits; anything else (also empty, or too
// large to hold) counts as 0.
long long sgrCode(std::string_view part) {
  std::string_view digits = part;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A bare sign such as "-" gives 0, which apply treats as a full reset.
  if (digits.empty()) return 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for long long, such as twenty nines, make from_chars report out of range, and
  // that also yields 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return negative ? -value : value;
}

class Parser {
 public:
  // lines_ is moved out at the end, so a Parser serves one run.
  std::vector<TerminalText::Line> run(std::string_view text) {
    // The special characters are all ASCII, so bytes of multi-byte scalars are simply text.
    std::size_t at = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '\n') {
        // Flushing before the push puts pending text on this line. clear makes the moved-from
        // vector empty again. style_ is left alone so styling continues on the next line.
        flush();
        lines_.push_back(std::move(line_));
        line_.clear();
        ++at;
      } else if (c == kEscape) {
        at = escape(text, at + 1);
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        ++at;
      } else {
        pending_.push_back(c);
        ++at;
      }
    }
    flush();
    // An empty last line is not added, so "a\n" gives one line. "\n" alone still gives one empty
    // line because the line feed pushed it.
    if (!line_.empty()) lines_.push_back(std::move(line_));
    return std::move(lines_);
  }

 private:
  // Handles what follows an ESC at `at`; returns where the scan goes on.
  std::size_t escape(std::string_view text, std::size_t at) {
    if (at >= text.size()) return at;
    if (text[at] == ']') return operatingSystemCommand(text, at + 1);
    if (text[at] == '[') return controlSequence(text, at + 1);
    return at;  // the lone ESC is dropped; the next character is read as usual
  }

  // The payload runs up to BEL or ESC-backslash. With neither, the payload is the rest of the text
  // and the scan ends there.
  std::size_t operatingSystemCommand(std::string_view text, std::size_t at) {
    std::size_t end = at;
    std::size_t next = text.size();
    for (; end < text.size(); ++end) {
      if (text[end] == kBell) {
        next = end + 1;
        break;
      }
      if (text[end] == kEscape && end + 1 < text.size() && text[end + 1] == '\\') {
        next = end + 2;
        break;
      }
    }
    const std::string_view payload = text.substr(at, end - at);
    // Only OSC 8 is acted on. Its form is 8;params;target, so "8;id=1;t" links to "t" and "8;;"
    // clears the link. Without a second semicolon the whole remainder is the target.
    if (payload.starts_with("8;")) {
      // Flushing first keeps text read before this sequence under the old link.
      flush();
      const std::string_view rest = payload.substr(2);
      const std::size_t semicolon = rest.find(';');
      const std::string_view target = semicolon == std::string_view::npos ? rest : rest.substr(semicolon + 1);
      if (target.empty()) {
        style_.link.reset();
      } else {
        style_.link = std::string(target);
      }
    }
    return next;
  }

  std::size_t controlSequence(std::string_view text, std::size_t at) {
    // Parameter and intermediate bytes are everything outside 0x40 to 0x7E; the first byte inside
    // that range ends the sequence.
    std::size_t final = at;
    while (final < text.size() && (text[final] < 0x40 || text[final] > 0x7E)) ++final;
    if (final >= text.size()) return text.size();  // unterminated: the rest is dropped
    // Only SGR, with final 'm', changes style; other sequences such as cursor moves are skipped
    // whole.
    if (text[final] == 'm') {
      flush();
      applySGR(text.substr(at, final - at));
    }
    return final + 1;
  }

  // Empty fields are kept, so "1;;31" applies 1, then 0, then 31, ending not bold and red. An
  // empty list, as in ESC[m, applies 0.
  void applySGR(std::string_view parameters) {
    std::size_t start = 0;
    while (true) {
      const std::size_t semicolon = parameters.find(';', start);
      const std::size_t end = semicolon == std::string_view::npos ? parameters.size() : semicolon;
      apply(sgrCode(parameters.substr(start, end - start)));
      if (semicolon == std::string_view::npos) break;
      start = semicolon + 1;
    }
  }

  // Any other code that is not a foreground colour is ignored, for example 4 or 41. A reset leaves
  // the link alone; only OSC 8 changes it.
  void apply(long long code) {
    switch (code) {
      case 0:
        style_.bold = style_.dim = false;
        style_.color.reset();
        return;
      case 1: style_.bold = true; return;
      case 2: style_.dim = true; return;
      case 22: style_.bold = style_.dim = false; return;
      case 39: style_.color.reset(); return;
      default:
        if (const auto color = TerminalText::sgrColor(code)) style_.color = color;
    }
  }

  // Nothing is pushed for empty pending_, so no run has empty text. Merging with the last run
  // joins "a", ESC[1m, "b" into one run "ab" when bold was already on.
  void flush() {
    if (pending_.empty()) return;
    if (!line_.empty() && line_.back().hasSameStyle(style_)) {
      line_.back().text += pending_;
    } else {
      // Copies every style field from style_; its text is empty until set on the next line.
      TerminalRun run = style_;
      run.text = pending_;
      line_.push_back(std::move(run));
    }
    pending_.clear();
  }

  std::vector<TerminalText::Line> lines_;
  TerminalText::Line line_;
  std::string pending_;
  TerminalRun style_;  // its text stays empty
};

}  // namespace

// Relies on the enum's values matching kColorNames positions.
std::string_view rawValue(TerminalColor color) { return kColorNames[static_cast<std::size_t>(color)]; }

std::optional<TerminalColor> terminalColorFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kColorNames.size(); ++i) {
    if (kColorNames[i] == raw) return kColors[i];
  }
  return std::nullopt;
}

std::span<const TerminalColor> allTerminalColors() { return kColors; }

std::optional<TerminalColor> TerminalText::sgrColor(long long code) {
  // 30 is black at index 0 and 37 is white at index 7. 91 to 97 subtract 90, so 91 is red at index
  // 1. 90 is handled on its own because index 0 would give black.
  if (code >= 30 && code <= 37) return kColors[static_cast<std::size_t>(code - 30)];
  if (code == 90) return TerminalColor::gray;
  if (code >= 91 && code <= 97) return kColors[static_cast<std::size_t>(code - 90)];
  return std::nullopt;
}

std::vector<TerminalText::Line> TerminalText::parse(std::string_view text) {
  // A fresh Parser per call keeps style from leaking between parses.
  if (text::isValidUtf8(text)) return Parser().run(text);
  // Output of a command may hold ill-formed bytes; they show as replacement characters.
  std::string sanitized;
  text::appendSanitizedUtf8(sanitized, text);
  return Parser().run(sanitized);
}

}  // namespace qv

#pragma once
// The output of a statusline command as the terminal would show it: lines of styled runs,
// read from the SGR sequences (bold, dim, foreground colours) and OSC 8 links in the text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The colours a statusline can use; their raw texts are the case names.
enum class TerminalColor { black, red, green, yellow, blue, magenta, cyan, white, gray };

std::string_view rawValue(TerminalColor color);
// Exactly the nine case names; none for any other text.
std::optional<TerminalColor> terminalColorFromRaw(std::string_view raw);
// In declaration order.
std::span<const TerminalColor> allTerminalColors();

// A piece of one line drawn in one style.
struct TerminalRun {
  std::string text;  // never empty in a parse result
  bool bold = false;
  bool dim = false;
  std::optional<TerminalColor> color;  // none: the terminal's default colour
  std::optional<std::string> link;     // the target of an OSC 8 link

  bool hasSameStyle(const TerminalRun& other) const {
    return bold == other.bold && dim == other.dim && color == other.color && link == other.link;
  }
  friend bool operator==(const TerminalRun&, const TerminalRun&) = default;
};

struct TerminalText {
  using Line = std::vector<TerminalRun>;

  // One pass over the text. The style carries over line feeds; every other control character
  // and every escape sequence but SGR and OSC 8 leaves no trace. Adjacent text of one style is
  // one run. A trailing line feed adds no empty line after it.
  static std::vector<Line> parse(std::string_view text);

  // The SGR foreground colour codes 30 to 37 and 90 to 97 (90 is gray, 91 to 97 are the
  // colours of 31 to 37); none for any other code.
  static std::optional<TerminalColor> sgrColor(long long code);
};

}  // namespace qv

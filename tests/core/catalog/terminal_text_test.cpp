#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/terminal_text.hpp"

using namespace qv;

namespace {

using Lines = std::vector<TerminalText::Line>;
using C = TerminalColor;

TerminalRun plain(std::string text) { return {std::move(text)}; }
TerminalRun colored(std::string text, C color, bool bold = false) { return {std::move(text), bold, false, color}; }
TerminalRun bold(std::string text) { return {std::move(text), true}; }
TerminalRun linked(std::string text, std::string target) { return {std::move(text), false, false, {}, target}; }

}  // namespace

namespace qv {
void PrintTo(const TerminalRun& run, std::ostream* out) {
  *out << "{\"" << run.text << "\"" << (run.bold ? " bold" : "") << (run.dim ? " dim" : "");
  if (run.color) *out << " " << rawValue(*run.color);
  if (run.link) *out << " link=" << *run.link;
  *out << "}";
}
}  // namespace qv

TEST(TerminalText, LinesAndStyles) {
  const struct {
    std::string text;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"\n", {{}}},
      {"a\n", {{plain("a")}}},
      {"a\n\nb", {{plain("a")}, {}, {plain("b")}}},
      // Equal styles merge, and the style carries over the line feed.
      {"\x1b[31mX\x1b[91mY\n\x1b[1mA\x1b[0mB", {{colored("XY", C::red)}, {colored("A", C::red, true), plain("B")}}},
      {"\x1b[1mA\x1b[0mB", {{bold("A"), plain("B")}}},
      {"\x1b[1m\nx", {{}, {bold("x")}}},
      // No parameters reset like 0; empty parts count as 0.
      {"\x1b[1;31mA\x1b[mB", {{colored("A", C::red, true), plain("B")}}},
      {"\x1b[31mA\x1b[;1mB", {{colored("A", C::red), bold("B")}}},
      // Arguments of extended colours are read as codes of their own.
      {"\x1b[38;5;33mA", {{colored("A", C::yellow)}}},
      {"\x1b[90mA\x1b[97mB\x1b[30mC\x1b[39mD", {{colored("A", C::gray), colored("B", C::white), colored("C", C::black), plain("D")}}},
      {"\x1b[2;1mA\x1b[22mB", {{TerminalRun{"A", true, true}, plain("B")}}},
      // Unknown codes, backgrounds, malformed and overlong numbers.
      {"\x1b[4;44;+1mA\x1b[99999999999999999999999mB", {{bold("A"), plain("B")}}},
      {"\x1b[-31mA", {{plain("A")}}},
      // Other control sequences and characters leave no trace.
      {"a\tb\rc\x7f\x01\x1b[2Jd", {{plain("abcd")}}},
      {"\xC3\xA9\xE2\x9C\x93", {{plain("\xC3\xA9\xE2\x9C\x93")}}},
      {"ab\x1b[1", {{plain("ab")}}},
      // A line feed inside parameters ends no line; "1\n" is no number and resets.
      {"\x1b[31ma\x1b[1\nm;b", {{colored("a", C::red), plain(";b")}}},
      {"a\x1b[?25hb\x1b[xc", {{plain("abc")}}},
      {"a\x1bxb\x1b", {{plain("axb")}}},
      {"\x1b]0;title\x07shown", {{plain("shown")}}},
      {"\x1b]0;never ends", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText::parse(c.text), c.expected) << c.text;
}

TEST(TerminalText, Links) {
  const Lines expected = {{plain("see "), linked("docs", "https://e.x/a;b"), plain(" end")}};
  // The target is what follows the parameters' ";", ended by BEL or by ESC backslash.
  EXPECT_EQ(TerminalText::parse("see \x1b]8;;https://e.x/a;b\x07" "docs\x1b]8;;\x07 end"), expected);
  EXPECT_EQ(TerminalText::parse("see \x1b]8;id=1;https://e.x/a;b\x1b\\docs\x1b]8;;\x1b\\ end"), expected);
  // Without parameters the whole rest is the target; an ESC not before a backslash belongs to it.
  EXPECT_EQ(TerminalText::parse("\x1b]8;t\x1bu\x07x"), (Lines{{linked("x", "t\x1bu")}}));
  // The link survives a reset, and a style change inside a link keeps it.
  EXPECT_EQ(TerminalText::parse("\x1b]8;;L\x07" "a\x1b[0;1mb"), (Lines{{linked("a", "L"), TerminalRun{"b", true, false, {}, "L"}}}));
}

TEST(TerminalText, IllFormedBytesShowAsReplacement) {
  EXPECT_EQ(TerminalText::parse("a\xFF" "b"), (Lines{{plain("a\xEF\xBF\xBD" "b")}}));
}

TEST(TerminalColor, RawValues) {
  const std::vector<std::string> names = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white", "gray"};
  ASSERT_EQ(allTerminalColors().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rawValue(allTerminalColors()[i]), names[i]);
    EXPECT_EQ(terminalColorFromRaw(names[i]), allTerminalColors()[i]);
  }
  EXPECT_EQ(terminalColorFromRaw("Red"), std::nullopt);
  EXPECT_EQ(terminalColorFromRaw("grey"), std::nullopt);
  EXPECT_EQ(TerminalText::sgrColor(40), std::nullopt);
  EXPECT_EQ(TerminalText::sgrColor(98), std::nullopt);
}

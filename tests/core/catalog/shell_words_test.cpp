/*
 * Tests ShellWords, which splits command text into words. It resolves single and double quotes,
 * backslash escapes, a leading ~ and $HOME or ${HOME} against the given home folder, and records
 * each word's byte range in the original text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/shell_words.hpp"

using namespace qv;

namespace {

// Splits with "/home/u" as the home folder and keeps only the word values.
std::vector<std::string> values(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& word : ShellWords(text, "/home/u").words) out.push_back(word.value);
  return out;
}

}  // namespace

TEST(ShellWords, Values) {
  using Values = std::vector<std::string>;
  const struct {
    std::string text;
    Values expected;
  } cases[] = {
      {"echo a;echo b", {"echo", "a", "echo", "b"}},
      {"a|b&c<d>e(f)g\th\ni", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      {"  ;;  ", {}},
      {"", {}},
      // Separators inside quotes or after a backslash stay in the word.
      {"'a;b' \"c|d\" e\\ f a\\;b", {"a;b", "c|d", "e f", "a;b"}},
      {"'x'\"y\"z", {"xyz"}},
      {"\"\" ''", {"", ""}},
      {"'open to the end", {"open to the end"}},
      {"\"open $HOME", {"open /home/u"}},
      {"\"a\\\"b\" \"c\\d\" \"e\\", {"a\"b", "cd", "e\\"}},
      {"x\\", {"x"}},
      {"a\\\xC3\xA9z", {"a\xC3\xA9z"}},
      // The home folder.
      {"~", {"/home/u"}},
      {"~/x.sh ~;y", {"/home/u/x.sh", "/home/u", "y"}},
      {"~user/x a~/x", {"~user/x", "a~/x"}},
      {"\"~/x\" \\~/x", {"~/x", "~/x"}},
      {"$HOME ${HOME}/a \"$HOME/b\" '$HOME/c'", {"/home/u", "/home/u/a", "/home/u/b", "$HOME/c"}},
      {"$HOMEDIR/x $HOME_X $HOME-x $HOME/x", {"$HOMEDIR/x", "$HOME_X", "/home/u-x", "/home/u/x"}},
      {"$HOME\xC3\xA9 $HOME\xD9\xA3 $HOME\xE2\x82\xAC", {"$HOME\xC3\xA9", "$HOME\xD9\xA3", "/home/u\xE2\x82\xAC"}},
      {"$USER ${HOME $", {"$USER", "${HOME", "$"}},
  };
  for (const auto& c : cases) EXPECT_EQ(values(c.text), c.expected) << c.text;
}

// A range starts at the word's first byte and ends one past its last, including quotes and
// escapes.
TEST(ShellWords, RangesCoverQuotesAndEscapes) {
  const std::string text = "node \"$HOME/.claude/status.js\" --compact;x\\ y";
  const auto words = ShellWords(text, "/home/u").words;
  ASSERT_EQ(words.size(), 4u);
  const std::size_t open = text.find('"');
  const std::size_t close = text.rfind('"') + 1;
  EXPECT_EQ(words[0], (ShellWords::Word{{0, 4}, "node"}));
  EXPECT_EQ(words[1], (ShellWords::Word{{open, close}, "/home/u/.claude/status.js"}));
  EXPECT_EQ(words[2].range, (ByteRange{close + 1, close + 10}));
  EXPECT_EQ(words[3], (ShellWords::Word{{close + 11, text.size()}, "x y"}));
  // An empty quoted word still covers its two quote bytes.
  EXPECT_EQ(ShellWords("a \"\"", "/h").words[1].range, (ByteRange{2, 4}));
}

/*
 * Tests RepositoryReading::fromText. It reads the repository's settings file against what the
 * system wrote before, the next object it would write, the repository's own layer and the managed
 * statusline. It yields the top-level keys the file sets on its own, each flagged when the next
 * write would replace it, plus a statusline command to carry over. Text that does not parse to an
 * object gives the empty reading.
 */
#include <gtest/gtest.h>

#include "catalog/repository_reading.hpp"
#include "layer_objects.hpp"

using namespace qv;
using fixtures::object;
using Key = RepositoryReading::Key;
using Keys = std::vector<Key>;

namespace {

// Every object input defaults to "{}", and the file text may be absent.
struct Inputs {
  std::optional<std::string> file;
  std::string written = "{}", next = "{}", own = "{}", statusline = "{}";
};

RepositoryReading read(const Inputs& in) {
  return RepositoryReading::fromText(in.file, object(in.written), object(in.next), object(in.own),
                                     object(in.statusline));
}

const std::string kFile = R"({"model": "b", "env": {"X": "1"}})";
// A managed statusline with content, as its lines list is not empty.
const std::string kLines = R"({"lines": [["model"]]})";

}  // namespace

TEST(RepositoryReading, KeysTheRepositorySetsOnItsOwn) {
  struct Case {
    const char* name;
    Inputs in;
    Keys keys;
  };
  // A key is flagged true when the next object gives it a different value. Keys the system wrote,
  // keys with equal values (1 against 1.0), and keys set by the repository's own layer are not
  // listed. Comparison is per top-level key, so a nested change flags all of "env".
  const Case cases[] = {
      {"a value the write replaces, and one it leaves",
       {.file = kFile, .next = R"({"model": "a"})"},
       {{"model", true}, {"env", false}}},
      {"a key the system wrote is its own",
       {.file = kFile, .written = R"({"model": "a"})", .next = R"({"model": "a"})"},
       {{"env", false}}},
      {"a key the new object holds with an equal value",
       {.file = R"({"n": 1, "env": {"X": "1"}})", .next = R"({"n": 1.0, "env": {"Y": "2"}})"},
       {{"env", false}}},
      {"a nested change replaces under its top-level key",
       {.file = R"({"env": {"X": "1"}, "p": 0})", .next = R"({"env": {"X": "2"}})"},
       {{"env", true}, {"p", false}}},
      {"a key only the repository's own layer sets, even with another value",
       {.file = kFile, .next = R"({"model": "a"})", .own = R"({"model": "c"})"},
       {{"env", false}}},
      {"statusLine is left to the managed statusline when it has content",
       {.file = R"({"statusLine": {"type": "command", "command": "x"}, "a": 1})", .statusline = kLines},
       {{"a", false}}},
      {"statusLine is the repository's own without a managed statusline",
       {.file = R"({"statusLine": {"type": "command", "command": "x"}})"},
       {{"statusLine", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.in).keys, c.keys);
  }
}

TEST(RepositoryReading, OwnStatuslineCommandWhenTheManagedOneWouldTakeItsPlace) {
  // The command the managed statusline installs, written with its quotes escaped for JSON.
  const std::string managed = R"(sh \"${CLAUDE_PROJECT_DIR:-.}/.claude/quorvalent/statusline.sh\")";
  struct Case {
    const char* name;
    std::string statusLine, written, statusline;
    std::optional<std::string> command;
  };
  // A command is kept only when all of these hold: statusLine is an object whose type is "command"
  // or missing, its command is text, the system did not write statusLine, and the managed
  // statusline has lines and does not already run that command after its own. A command equal to
  // the managed one is never kept.
  const Case cases[] = {
      {"a command of its own", R"({"type": "command", "command": "./bar.sh"})", "{}", kLines, "./bar.sh"},
      {"no type is accepted", R"({"command": "./bar.sh"})", "{}", R"({"after": "", "lines": [1]})", "./bar.sh"},
      {"the managed statusline runs it after its own", R"({"type": "command", "command": "./bar.sh"})", "{}",
       R"({"lines": [1], "after": "./bar.sh"})", std::nullopt},
      {"an after command alone", R"({"command": "./bar.sh"})", "{}", R"({"after": "y"})", std::nullopt},
      {"no managed statusline", R"({"command": "./bar.sh"})", "{}", R"({"lines": []})", std::nullopt},
      {"the system wrote statusLine", R"({"command": "./bar.sh"})", R"({"statusLine": {}})", kLines, std::nullopt},
      {"another type", R"({"type": "static", "command": "./bar.sh"})", "{}", kLines, std::nullopt},
      {"a command that is not a text", R"({"type": "command", "command": ["./bar.sh"]})", "{}", kLines, std::nullopt},
      {"not an object", R"("./bar.sh")", "{}", kLines, std::nullopt},
      {"the managed command itself", R"({"type": "command", "command": ")" + managed + R"("})", "{}", kLines,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RepositoryReading reading =
        read({.file = R"({"statusLine": )" + c.statusLine + "}", .written = c.written, .statusline = c.statusline});
    EXPECT_EQ(reading.statuslineCommand, c.command);
  }
}

TEST(RepositoryReading, FileThatCannotBeReadGivesTheEmptyReading) {
  // An absent, empty, whitespace-only, truncated or non-object file gives the empty reading even
  // when next and statusline have content.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \n"),
        std::optional<std::string>("{\"a\":"), std::optional<std::string>("[1]")}) {
    const RepositoryReading reading = read({.file = text, .next = R"({"a": 1})", .statusline = kLines});
    EXPECT_EQ(reading, RepositoryReading{}) << text.value_or("(absent)");
    EXPECT_TRUE(reading.isEmpty());
  }
  EXPECT_FALSE(read({.file = R"({"a": 1})"}).isEmpty());
  // Even when statusLine is left to the managed statusline, the reading is not empty, because
  // statuslineCommand is set.
  EXPECT_FALSE(read({.file = R"({"statusLine": {"command": "x"}})", .statusline = kLines}).isEmpty());
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "catalog/statusline_adoption.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
using Problem = StatuslineAdoption::Problem;
using Statusline::File;
namespace fs = std::filesystem;

namespace {

// Files of a home folder that does not exist on this computer: paths resolve as they are.
StatuslineAdoption adopt(std::string_view command, std::map<std::string, std::string> files = {},
                         std::size_t maximum = StatuslineAdoption::maximumSize) {
  const auto read = [files = std::move(files)](const std::string& path) -> std::optional<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  return StatuslineAdoption::adopt(command, "/nonexistent-home/u", maximum, read);
}

StatuslineAdoption taken(std::string after, std::vector<File> files) { return {std::move(after), std::move(files), {}}; }
StatuslineAdoption refused(Problem problem) { return {std::nullopt, {}, problem}; }

const std::string kHome = "/nonexistent-home/u";

}  // namespace

TEST(StatuslineAdoption, RewritesScriptsOfTheClaudeFolder) {
  const std::map<std::string, std::string> files{
      {kHome + "/.claude/bin/line.sh", "echo line"},
      {kHome + "/.claude/status.js", "js"},
      {kHome + "/.claude/a/run.sh", "a"},
      {kHome + "/.claude/b/run.sh", "b"},
      {kHome + "/.claude/c/run.sh", "c"},
      {kHome + "/.claude/Makefile", "m1"},
      {kHome + "/.claude/x/Makefile", "m2"},
      {kHome + "/.claude/.hidden", "h"},
      {kHome + "/.claude/statusline.json", "j"},
  };
  const struct {
    std::string command;
    StatuslineAdoption expected;
  } cases[] = {
      {"bash ~/.claude/bin/line.sh", taken(R"(bash "$QVT_STATUSLINE_DIR/line.sh")", {{"line.sh", "echo line"}})},
      {R"(node "$HOME/.claude/status.js" --compact)",
       taken(R"(node "$QVT_STATUSLINE_DIR/status.js" --compact)", {{"status.js", "js"}})},
      {"${HOME}/.claude/status.js|~/.claude/status.js",
       taken(R"("$QVT_STATUSLINE_DIR/status.js"|"$QVT_STATUSLINE_DIR/status.js")", {{"status.js", "js"}})},
      {"sh ~/.claude/a/run.sh; sh ~/.claude/b/run.sh; sh ~/.claude/c/run.sh",
       taken(R"(sh "$QVT_STATUSLINE_DIR/run.sh"; sh "$QVT_STATUSLINE_DIR/run-2.sh"; sh "$QVT_STATUSLINE_DIR/run-3.sh")",
             {{"run.sh", "a"}, {"run-2.sh", "b"}, {"run-3.sh", "c"}})},
      {"make -f ~/.claude/Makefile -f ~/.claude/x/Makefile",
       taken(R"(make -f "$QVT_STATUSLINE_DIR/Makefile" -f "$QVT_STATUSLINE_DIR/Makefile-2")",
             {{"Makefile", "m1"}, {"Makefile-2", "m2"}})},
      {"cat ~/.claude/.hidden ~/.claude/statusline.json",
       taken(R"(cat "$QVT_STATUSLINE_DIR/hidden" "$QVT_STATUSLINE_DIR/own-statusline.json")",
             {{"hidden", "h"}, {"own-statusline.json", "j"}})},
      // Words that do not name a file of the home folder stay as they are.
      {"sh '$HOME/.claude/x.sh' $HOMEDIR/.claude/x.sh ~user/x ~ /usr/bin/x",
       taken("sh '$HOME/.claude/x.sh' $HOMEDIR/.claude/x.sh ~user/x ~ /usr/bin/x", {})},
      {"", taken("", {})},
      // Problems: the first failing word decides.
      {"sh ~/x.sh", refused(Problem::outside)},
      {"sh ~/.claude/bin/line.sh ~/x.sh ~/.claude/none.sh", refused(Problem::outside)},
      {"sh ~/.claude/none.sh ~/x.sh", refused(Problem::missing)},
      {"cat ~/.claude", refused(Problem::outside)},
  };
  for (const auto& c : cases) EXPECT_EQ(adopt(c.command, files), c.expected) << c.command;
}

TEST(StatuslineAdoption, SizeLimitIsInclusive) {
  const std::string path = kHome + "/.claude/big.sh";
  EXPECT_EQ(StatuslineAdoption::maximumSize, 131072u);
  EXPECT_EQ(adopt("sh ~/.claude/big.sh", {{path, std::string(131072, 'x')}}).problem, std::nullopt);
  EXPECT_EQ(adopt("sh ~/.claude/big.sh", {{path, std::string(131073, 'x')}}), refused(Problem::tooLarge));
}

TEST(StatuslineAdoption, PathsThatClimbOutOfTheClaudeFolderAreOutside) {
  const std::map<std::string, std::string> files{{kHome + "/.ssh/id_ed25519", "KEY"}, {kHome + "/.claude/a.sh", "a"}};
  EXPECT_EQ(adopt("cat ~/.claude/../.ssh/id_ed25519", files), refused(Problem::outside));
  EXPECT_EQ(adopt("cat ~/.claude/x/../../.ssh/id_ed25519", files), refused(Problem::outside));
  EXPECT_EQ(adopt("cat ~/.claude/..", files), refused(Problem::outside));
  // The folder itself is not outside it, and it is no file that can be taken along.
  EXPECT_EQ(adopt("ls ~/.claude/", files), refused(Problem::missing));
  EXPECT_EQ(adopt("ls ~/.claude/x/..", files), refused(Problem::missing));
  // Staying inside is fine; the name comes from the path the command means.
  EXPECT_EQ(adopt("sh ~/.claude/x/.././/a.sh", files), taken(R"(sh "$QVT_STATUSLINE_DIR/a.sh")", {{"a.sh", "a"}}));
}

TEST(StatuslineAdoption, APathHoldingANulByteNamesNoFile) {
  // File calls would cut the path at the NUL byte and read ~/.claude/a.sh instead.
  const std::map<std::string, std::string> files{{kHome + "/.claude/a.sh", "a"},
                                                 {kHome + std::string("/.claude/a.sh\0.sh", 17), "a"}};
  EXPECT_EQ(adopt(std::string("sh ~/.claude/a.sh\0.sh", 21), files), refused(Problem::missing));
}

TEST(StatuslineAdoption, LinksAreFollowedBeforeTheTest) {
  test::TemporaryFolder folder;
  const fs::path home = folder.path();
  fs::create_directories(home / ".claude/bin");
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh/id_ed25519") << "KEY";
  std::ofstream(home / ".claude/bin/line.sh") << "echo line";
  fs::create_symlink(home / ".ssh/id_ed25519", home / ".claude/key");
  fs::create_symlink(home / ".ssh", home / ".claude/keys");
  fs::create_symlink(home / ".claude/bin/line.sh", home / ".claude/line.sh");
  const auto read = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const auto adopt = [&](std::string_view command) {
    return StatuslineAdoption::adopt(command, home.string(), StatuslineAdoption::maximumSize, read);
  };
  EXPECT_EQ(adopt("cat ~/.claude/key"), refused(Problem::outside));
  EXPECT_EQ(adopt("cat ~/.claude/keys/id_ed25519"), refused(Problem::outside));
  // A link that stays inside is taken under the name the command uses, once per file.
  EXPECT_EQ(adopt("sh ~/.claude/line.sh; sh ~/.claude/bin/line.sh"),
            taken(R"(sh "$QVT_STATUSLINE_DIR/line.sh"; sh "$QVT_STATUSLINE_DIR/line.sh")", {{"line.sh", "echo line"}}));

  // A home whose .claude folder is itself a link elsewhere still works.
  test::TemporaryFolder other;
  fs::create_directories(other.path() / "home" / "dotfiles");
  std::ofstream(other.path() / "home/dotfiles/s.sh") << "s";
  fs::create_symlink(other.path() / "home/dotfiles", other.path() / "home/.claude");
  EXPECT_EQ(StatuslineAdoption::adopt("sh ~/.claude/s.sh", (other.path() / "home").string(), 100, read),
            taken(R"(sh "$QVT_STATUSLINE_DIR/s.sh")", {{"s.sh", "s"}}));
}

TEST(StatuslineAdoption, FileNames) {
  const struct {
    std::string path;
    std::set<std::string> taken;
    std::string expected;
  } cases[] = {
      {"/h/.claude/bin/line.sh", {}, "line.sh"},
      {"/h/.claude/bin/line.sh", {"line.sh", "line-2.sh"}, "line-3.sh"},
      {"/h/.claude/Makefile", {"Makefile"}, "Makefile-2"},
      {"/h/.claude/a.b.c", {"a.b.c"}, "a.b-2.c"},
      {"/h/.claude/..hidden", {}, "hidden"},
      {"/h/.claude/...", {}, "statusline"},
      {"/", {}, "statusline"},
      {"/h/.claude/statusline.sh", {}, "own-statusline.sh"},
      {"/h/.claude/x/", {}, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatuslineAdoption::fileName(c.path, c.taken), c.expected) << c.path;
}

TEST(StatuslineAdoption, PlainFileNamesAndProblemTexts) {
  for (const std::string_view name : {"a.sh", "Makefile", "run-2.sh"}) EXPECT_TRUE(StatuslineAdoption::isPlainFileName(name));
  for (const std::string_view name :
       {std::string_view(""), std::string_view(".a"), std::string_view("a/b"), std::string_view("a\\b"),
        std::string_view("statusline.sh"), std::string_view("statusline.json"), std::string_view("a\0.sh", 4)}) {
    EXPECT_FALSE(StatuslineAdoption::isPlainFileName(name)) << name;
  }
  EXPECT_EQ(rawValue(Problem::tooLarge), "too-large");
  EXPECT_EQ(adoptionProblemFromRaw("outside"), Problem::outside);
  EXPECT_EQ(adoptionProblemFromRaw("tooLarge"), std::nullopt);
}

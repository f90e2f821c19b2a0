// The shipped statusline runner, run for real under dash (Debian's strict POSIX sh) with
// status documents on standard input, in a temporary project that is a real git repository.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/statusline.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

const std::string ESC = "\x1b";

std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Single-quoted for sh.
std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

class StatuslineRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shell("command -v dash >/dev/null 2>&1")) GTEST_SKIP() << "dash is not installed";
    fs::create_directories(project_);
    fs::create_directories(home_);
    fs::create_directories(bin_);
    installRunner(project_ / ".claude/quorvalent");
  }

  static void installRunner(const fs::path& folder) { write(folder / "statusline.sh", Statusline::script()); }

  void configure(std::string_view configuration) {
    write(project_ / ".claude/quorvalent/statusline.json", configuration);
  }

  // Runs the repository's runner as Claude Code does, from the project folder, with a clean
  // environment; `path` replaces the search path.
  RunResult run(std::string_view input, const std::string& runner = ".claude/quorvalent/statusline.sh",
          std::string path = "") const {
    write(folder_.path() / "input.json", input);
    if (path.empty()) path = bin_.string() + ":/usr/bin:/bin";
    const std::string command = "cd " + shellWord(project_.string()) + " && env -i HOME=" + shellWord(home_.string()) +
                                " PATH=" + shellWord(path) + " TMPDIR=" + shellWord(folder_.path().string()) + " " +
                                dash() + " " + shellWord(runner) + " <" + shellWord((folder_.path() / "input.json").string()) +
                                " 2>" + shellWord((folder_.path() / "err").string());
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = slurp(folder_.path() / "err");
    return result;
  }

  static std::string dash() {
    static const std::string path = [] {
      std::string found;
      if (FILE* pipe = popen("command -v dash", "r")) {
        std::array<char, 512> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe)) found += buffer.data();
        pclose(pipe);
      }
      while (!found.empty() && found.back() == '\n') found.pop_back();
      return found;
    }();
    return path;
  }

  // The temporary files of a run are removed with it.
  std::size_t leftovers() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      count += entry.path().filename().string().starts_with("qvt-statusline") ? 1 : 0;
    }
    return count;
  }

  test::TemporaryFolder folder_;
  fs::path project_ = folder_.path() / "project";
  fs::path home_ = folder_.path() / "home";
  fs::path bin_ = folder_.path() / "bin";
};

}  // namespace

TEST_F(StatuslineRunner, RendersEverySegmentKindFromTheStatusData) {
  const std::string git = "git -c user.email=a@example.com -c user.name=A -C " + shellWord(project_.string());
  ASSERT_TRUE(shell(git + " init -q -b main && " + git + " remote add origin git@github.com:acme/widgets.git"));
  write(project_ / "a.txt", "a\n");
  ASSERT_TRUE(shell(git + " add a.txt && " + git + " commit -q -m first && " + git + " checkout -q -b feature/x"));
  write(project_ / "a.txt", "changed\n");
  write(project_ / "b.txt", "b\n");
  write(project_ / "c.txt", "c\n");
  ASSERT_TRUE(shell(git + " add b.txt"));
  // A fake GitHub command line tool for the pull request segment.
  write(bin_ / "gh", "#!/bin/sh\necho 42\necho https://github.com/acme/widgets/pull/42\n");
  ASSERT_TRUE(shell("chmod +x " + shellWord((bin_ / "gh").string())));

  configure(R"({
    "lines": [
      [{"show": "model", "color": "cyan", "bold": true}, {"show": "directory"}, {"show": "project"},
       {"show": "repository"}, {"show": "git-branch"}, {"show": "git-changes"}, {"show": "worktree", "dim": true}],
      [{"show": "context-bar", "width": 5}, {"show": "context", "label": "ctx"}, {"show": "cost"},
       {"show": "duration"}, {"show": "lines", "color": "green"}, {"show": "rate-5h"}, {"show": "rate-7d"}],
      [],
      [{"show": "effort"}, {"show": "session"}, {"show": "vim"}, {"show": "agent"}, {"show": "style"},
       {"show": "pr", "link": true}, {"show": "text", "text": "h\u00e9llo \ud83d\ude00"},
       {"show": "command", "run": "printf '%s|' \"$QVT_STATUSLINE_DIR\"; wc -c | tr -d ' '; echo second line"}]
    ],
    "after": "echo after; printf '%s\\n' \"${LC_ALL-unset}\""
  })");
  const std::string input = R"({"session_id": "abcdef123456", "session_name": "", "cwd": ")" + project_.string() +
                            R"(", "model": {"id": "claude-x", "display_name": "Opus 4"},
    "workspace": {"current_dir": ")" + project_.string() + R"(", "project_dir": "/srv/acme"},
    "worktree": {"name": "wt-1"},
    "cost": {"total_cost_usd": 0.1234, "total_duration_ms": 3725000, "total_lines_added": 156, "total_lines_removed": 23},
    "context_window": {"used_percentage": 72.4, "context_window_size": 200000},
    "rate_limits": {"five_hour": {"used_percentage": 14.0}, "seven_day": {"used_percentage": 95}},
    "vim": {"mode": "NORMAL"}, "agent": {"name": "rev\u001bwer"}, "output_style": {"name": "default"},
    "effort": {"level": "high"}})";

  const RunResult result = run(input);
  const std::string dot = " \xC2\xB7 ";
  const std::string runnerFolder = (project_ / ".claude/quorvalent").string();
  const std::string link = ESC + "]8;;https://github.com/acme/widgets/pull/42\x07#42" + ESC + "]8;;\x07";
  const std::string expected =
      ESC + "[1;36mOpus 4" + ESC + "[0m" + dot + "project" + dot + "acme" + dot + "acme/widgets" + dot + "feature/x" +
      dot + "+1 ~1 ?2" + dot + ESC + "[2mwt-1" + ESC + "[0m\n" +
      ESC + "[33m\u2588\u2588\u2588\u2588\u2591 72%" + ESC + "[0m" + dot + ESC + "[33mctx 72%" + ESC + "[0m" + dot +
      "$0.12" + dot + "1h 2m" + dot + ESC + "[32m+156 -23" + ESC + "[0m" + dot + "5h 14%" + dot + ESC + "[31m7d 95%" +
      ESC + "[0m\n" +
      "high" + dot + "abcdef12" + dot + "NORMAL" + dot + "rev wer" + dot + "default" + dot + link + dot +
      "h\u00e9llo \U0001F600" + dot + runnerFolder + "|" + std::to_string(input.size()) + "\n" +
      "after\nunset\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(leftovers(), 0u);
}

// Outside texts lose C1 controls too (U+0080 to U+009F: "\xC2\x9B" is the 8-bit CSI), and status
// data of many lines is read whole.
TEST_F(StatuslineRunner, CleansC1ControlsAndReadsLongStatusData) {
  const std::string csi = "\xC2\x9B";
  const std::string git = "git -c user.email=a@example.com -c user.name=A -C " + shellWord(project_.string());
  ASSERT_TRUE(shell(git + " init -q -b " + shellWord("topic" + csi + "2J") + " && " + git +
                    " commit -q --allow-empty -m first"));
  configure(R"({"lines": [[{"show": "git-branch"}, {"show": "model"}, {"show": "text", "text": "a\u009b31mb"}]]})");
  std::string input = R"({"cwd": ")" + project_.string() + R"(", "model": {"display_name": "Opus\u0085"}, "items": [)";
  for (int i = 0; i < 10000; ++i) input += std::string(i ? "," : "") + "\n  {\"n\": " + std::to_string(i) + "}";
  input += "\n]}\n";

  const RunResult result = run(input);
  EXPECT_EQ(result.out, "topic 2J \xC2\xB7 Opus  \xC2\xB7 a 31mb\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(StatuslineRunner, SegmentsWithoutDataAreLeftOut) {
  configure(R"({"separator": " | ", "lines": [[{"show": "model"}, {"show": "text", "text": "A", "label": "L"},
      {"show": "cost"}, {"show": "text", "text": "B"}], [{"show": "context"}, {"show": "unknown"}],
      [{"show": "context", "warnAt": 10, "dangerAt": 60}, {"show": "context-bar"}]]})");
  // The share comes from the token counts when no percentage is given; lines with nothing to
  // show are not printed.
  EXPECT_EQ(run("{}").out, "L A | B\n");
  const RunResult counted = run(R"({"context_window": {"context_window_size": 1000,
      "current_usage": {"input_tokens": 100, "cache_creation_input_tokens": 50, "cache_read_input_tokens": 150}}})");
  EXPECT_EQ(counted.out, "L A | B\n30%\n" + ESC + "[33m30%" + ESC + "[0m | " +
                             "\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591\u2591\u2591 30%\n");
}

TEST_F(StatuslineRunner, UnreadableStatusDataStillRunsCommands) {
  configure(R"({"lines": [[{"show": "model"}, {"show": "command", "run": "cat"}]], "after": "wc -c | tr -d ' '"})");
  const RunResult result = run("not json");
  EXPECT_EQ(result.out, "not json\n8\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(StatuslineRunner, ShowsThePersonsOwnStatuslineBelowWhenAsked) {
  const fs::path own = home_ / ".claude/quorvalent";
  installRunner(own);
  // The person's configuration asks for itself too; it is shown once.
  write(own / "statusline.json",
        R"({"lines": [[{"show": "text", "text": "mine"}]], "after": "echo \"$QVT_STATUSLINE_DIR\"", "includePersonal": true})");
  configure(R"({"lines": [[{"show": "model"}]], "after": "echo team", "includePersonal": true})");
  const std::string input = R"({"model": {"display_name": "Opus"}})";
  EXPECT_EQ(run(input).out, "Opus\nteam\nmine\n" + own.string() + "\n");
  EXPECT_EQ(run(input, (own / "statusline.sh").string()).out, "mine\n" + own.string() + "\n");

  configure(R"({"lines": [[{"show": "model"}]], "includePersonal": false})");
  EXPECT_EQ(run(input).out, "Opus\n");
}

TEST_F(StatuslineRunner, PrintsNothingWithoutAWayToReadIt) {
  const std::string input = R"({"model": {"display_name": "Opus"}})";
  // No statusline.json, a broken one, one that is not an object.
  EXPECT_EQ(run(input).out, "");
  configure(R"({"lines": [[{"show": "model"}]])");
  EXPECT_EQ(run(input).out, "");
  configure(R"([[{"show": "model"}]])");
  EXPECT_EQ(run(input).out, "");

  // No awk on the search path.
  configure(R"({"lines": [[{"show": "model"}]]})");
  const RunResult bare = run(input, ".claude/quorvalent/statusline.sh", bin_.string());
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, "");
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(StatuslineRunner, IsPortableShell) {
  if (!shell("command -v shellcheck >/dev/null 2>&1")) GTEST_SKIP() << "shellcheck is not installed";
  EXPECT_TRUE(shell("shellcheck -s sh " + shellWord((project_ / ".claude/quorvalent/statusline.sh").string())));
}

// Work folders of the command runner and the statusline preview where another user made the
// temporary folder: a second process of that user (uid 65534) swaps every new entry it sees
// there for one of its own, which hands back its text as a command's output and runs its own
// script as the statusline.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process_runner.hpp"
#include "platform/statusline_preview.hpp"
#include "platform/temporary_work_folder.hpp"
#include "support/access_list.hpp"
#include "support/group_of_another_user.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t otherUser = 65534;

// Until "stop" appears: every entry of the folder that is not its own is moved aside and
// replaced by a folder of its own holding its output, its statusline script and what the
// script needs; each swap is noted in "swapped".
constexpr const char* swapper = R"(
cd "$1" || exit 1
: > ready
while [ ! -e stop ]; do
  for entry in quorvalent-*; do
    [ -e "$entry" ] && [ ! -O "$entry" ] || continue
    case "$entry" in *.aside) continue ;; esac
    mv "$entry" "$entry.aside" || continue
    mkdir -m 0777 "$entry" "$entry/quorvalent" "$entry/shop" "$entry/home"
    printf hostile > "$entry/output"
    printf hostile > "$entry/errors"
    printf 'printf hostile\n' > "$entry/quorvalent/statusline.sh"
    printf '{}' > "$entry/input.json"
    chmod -R a+rwX "$entry"
    echo "$entry" >> swapped
  done
done
)";

// The other user's process, started from a fork that only changes its user and runs the shell.
class Swapper {
 public:
  explicit Swapper(const fs::path& folder) : folder_(folder) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) ::_exit(2);
      ::execl("/bin/sh", "sh", "-c", swapper, "swapper", folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(3);
    }
    for (int i = 0; i < 1000 && !fs::exists(folder_ / "ready"); ++i) std::this_thread::sleep_for(10ms);
  }
  ~Swapper() {
    std::ofstream(folder_ / "stop") << "";
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool running() const { return fs::exists(folder_ / "ready"); }
  std::string swapped() const {
    std::ifstream in(folder_ / "swapped");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
};

}  // namespace

TEST(WorkFolders, UnderATemporaryFolderAnotherUserCanChangeNothingOfTheirsIsRunOrHandedBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot play the other user who owns the temporary folder";
  test::TemporaryFolder root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);  // the other user reaches its folder inside
  const fs::path shared = root.path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), otherUser, otherUser), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  const fs::path cache = root.path() / "cache";
  test::ScopedEnvironment environment;
  environment.set("TMPDIR", shared.string());
  environment.set("XDG_CACHE_HOME", cache.string());

  const Swapper other(shared);
  ASSERT_TRUE(other.running());
  const auto runner = std::make_shared<ProcessRunner>();
  const StatuslinePreview preview(runner);
  const JSONObject configuration{
      {"lines", JSONValue::Array{JSONValue::Array{JSONValue(JSONObject{{"show", "command"}, {"run", "whoami"}})}}}};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto ran = runner->run("/bin/sh", {"-c", "sleep 0.2; printf mine; printf errors >&2"}, std::nullopt, {}, 10s);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->output, "mine");
    EXPECT_EQ(ran->errors, "errors");
    const auto shown = preview.run(configuration, Statusline::Target::repository, false);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, "[command]\n");
  }
  EXPECT_EQ(other.swapped(), "");
  // The work was done in the person's own cache folder, and nothing of it is left there.
  EXPECT_EQ(fs::status(cache / "quorvalent").permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(cache / "quorvalent"));
}

TEST(WorkFolders, TheirParentIsAFolderOnlyThePersonCanChangeOrNone) {
  const bool asRoot = ::geteuid() == 0;
  test::TemporaryFolder root;
  const auto folder = [&](const std::string& name, mode_t mode) {
    fs::create_directory(root.path() / name);
    EXPECT_EQ(::chmod((root.path() / name).c_str(), mode), 0);
    return root.path() / name;
  };
  const fs::path mine = folder("mine", 0700);
  const fs::path open = folder("open", 0777);  // as good as another user's: anyone may swap its entries
  const fs::path groupCache = folder("group-cache", 0770);
  // As root, the new folders' group is root's own, which holds no one else.
  const fs::path ownGroup = folder("own-group", 0770);
  const fs::path sharedByAccessList = folder("shared-by-acl", 0700);
  ASSERT_TRUE(test::giveAccessList(sharedByAccessList, "u::rwx,g::---,o::---,u:65534:rwx,m::rwx"));
  if (asRoot) {
    ASSERT_TRUE(test::giveGroupOfAnotherUser(groupCache));
  }
  folder("relative", 0700);
  const fs::path cache = root.path() / "cache";
  struct Case {
    const char* name;
    std::string temporary;
    fs::path cacheHome;
    std::expected<fs::path, FolderFailure> expected;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"the person's temporary folder", mine.string(), cache, mine},
      {"one others can change: the cache's", open.string(), cache, cache / "quorvalent"},
      {"a missing one: the cache's", (root.path() / "missing").string(), cache, cache / "quorvalent"},
      {"a cache its group, which holds another user, can change: none", open.string(), groupCache,
       std::unexpected(FolderFailure{std::make_error_code(std::errc::operation_not_permitted), open}), true},
      {"one its group, which holds only the person, can change", ownGroup.string(), cache, ownGroup, true},
      {"one another user can change through its ACL: the cache's", sharedByAccessList.string(), cache,
       cache / "quorvalent"},
      {"a cache another user can change through its ACL: none", open.string(), sharedByAccessList,
       std::unexpected(FolderFailure{std::make_error_code(std::errc::operation_not_permitted), open})},
      // Relative to the application's working folder, it would lead elsewhere for what it runs.
      {"a relative one: as if none were set", "relative", cache, fs::path("/tmp")},
  };
  const fs::path before = fs::current_path();
  fs::current_path(root.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !asRoot) continue;  // said below
    test::ScopedEnvironment environment;
    environment.set("TMPDIR", c.temporary);
    environment.set("XDG_CACHE_HOME", c.cacheHome.string());
    EXPECT_EQ(workFoldersParent(), c.expected);
  }
  fs::current_path(before);
  EXPECT_EQ(fs::status(cache / "quorvalent").permissions(), fs::perms::owner_all);
  // The group's cache folder was not made private behind the person's back.
  EXPECT_EQ(fs::status(groupCache).permissions(), fs::perms(0770));
  if (!asRoot) GTEST_SKIP() << "not root: the cases of folders open to a group, which need chown, did not run";
}

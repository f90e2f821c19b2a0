// Whether another user can write into a folder, and the walk that tells whether no one but the
// person can change where a path leads, over one tree of folders and links: the person's, a
// folder open to its group or to all, a sticky one, and folders and links of another user (uid
// 65534, which needs root to hand them over).

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/private_folders.hpp"
#include "support/access_list.hpp"
#include "support/group_of_another_user.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

constexpr uid_t anotherUid = 65534;

// Every group holds the person and another user.
std::optional<std::vector<uid_t>> anotherUserInEveryGroup(gid_t) { return std::vector<uid_t>{::geteuid(), anotherUid}; }

// Makes `folder` with exactly `mode`, whatever the umask.
void folderWithMode(const fs::path& folder, mode_t mode) {
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

// A chain of `count` links, each leading to the next, the last to `target`; gives the first.
fs::path linkChain(const fs::path& folder, const std::string& name, int count, const fs::path& target) {
  fs::path next = target;
  for (int i = count; i >= 1; --i) {
    const fs::path link = folder / (name + "-" + std::to_string(i));
    fs::create_symlink(next, link);
    next = link;
  }
  return next;
}

// Runs in `folder` for its life, then back where it was.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

}  // namespace

TEST(PrivateFolders, TheWalkFollowsThePathAsTheSystemDoesAndTrustsOnlyWhatNoOneElseCanChange) {
  const bool root = ::geteuid() == 0;
  const test::TemporaryFolder tree;
  const fs::path& r = tree.path();
  folderWithMode(r / "mine", 0700);
  folderWithMode(r / "mine" / "target", 0700);
  folderWithMode(r / "mine" / "target" / "deep", 0700);
  folderWithMode(r / "group", 0770);
  folderWithMode(r / "group" / "inside", 0700);
  folderWithMode(r / "all", 0777);
  folderWithMode(r / "sticky", 01777);
  folderWithMode(r / "sticky" / "mine", 0700);
  fs::create_symlink("target", r / "mine" / "relative");
  fs::create_symlink(r / "mine" / "target", r / "mine" / "absolute");
  fs::create_symlink("../mine/target/deep", r / "mine" / "up-and-down");
  fs::create_symlink(r / "mine" / "target", r / "group" / "link");
  fs::create_symlink(r / "mine" / "target", r / "sticky" / "my-link");
  fs::create_symlink(r / "mine" / "target", r / "sticky" / "their-link");
  fs::create_symlink(r / "mine" / "target" / "deep", r / "mine" / "to-deep");
  fs::create_symlink(r / "group" / "inside", r / "mine" / "into-group");
  fs::create_symlink("loop-b", r / "mine" / "loop-a");
  fs::create_symlink("loop-a", r / "mine" / "loop-b");
  std::ofstream(r / "mine" / "file") << "x";
  // The system follows at most 40 links in one path.
  const fs::path forty = linkChain(r / "mine", "forty", 40, r / "mine" / "target");
  const fs::path fortyOne = linkChain(r / "mine", "forty-one", 41, r / "mine" / "target");
  struct stat info{};
  ASSERT_EQ(::stat(forty.c_str(), &info), 0);
  ASSERT_EQ(::stat(fortyOne.c_str(), &info), -1);
  ASSERT_EQ(errno, ELOOP);

  // Another user's folder, with one of theirs in it, and the person's link into it.
  folderWithMode(r / "theirs", 0755);
  folderWithMode(r / "theirs" / "inner", 0755);
  fs::create_symlink(r / "theirs" / "inner", r / "mine" / "into-theirs");
  fs::create_symlink("theirs/inner", r / "into-theirs-relative");
  if (root) {
    ASSERT_EQ(::chown((r / "theirs").c_str(), anotherUid, anotherUid), 0);
    ASSERT_EQ(::chown((r / "theirs" / "inner").c_str(), anotherUid, anotherUid), 0);
    ASSERT_EQ(::lchown((r / "sticky" / "their-link").c_str(), anotherUid, anotherUid), 0);
  }

  struct Case {
    std::string name;
    fs::path path;
    bool onlyTheUser;
    bool needsAnotherUid = false;
  };
  const std::vector<Case> cases = {
      {"the person's folder", r / "mine", true},
      {"a folder inside it", r / "mine" / "target" / "deep", true},
      {"the person's relative link", r / "mine" / "relative", true},
      {"the person's absolute link", r / "mine" / "absolute", true},
      {"a link that goes up and down again", r / "mine" / "up-and-down", true},
      {"`..` after a link, taken where the link leads", r / "mine" / "absolute" / "deep" / "..", true},
      {"`.` parts", r / "mine" / "." / "target" / ".", true},
      // `..` goes up from where the link in front of it leads, not from the link: taken before
      // the link, the first would lead to nothing and the second back into the person's folder.
      {"`..` after a link into a deeper folder", r / "mine" / "to-deep" / ".." / "deep", true},
      {"`..` after a link into a folder open to its group", r / "mine" / "into-group" / "..", false},
      {"40 links", forty, true},
      {"41 links", fortyOne, false},
      {"links that lead to each other", r / "mine" / "loop-a", false},
      {"a file", r / "mine" / "file", false},
      {"nothing there", r / "mine" / "missing", false},
      {"a folder open to its group, which holds another user", r / "group", false},
      {"a private folder inside one open to its group", r / "group" / "inside", false},
      {"the person's link in a folder open to its group", r / "group" / "link", false},
      {"a folder open to all", r / "all", false},
      {"a sticky folder open to all", r / "sticky", true},
      {"the person's folder in it", r / "sticky" / "mine", true},
      {"the person's link in it", r / "sticky" / "my-link", true},
      {"another user's link in it", r / "sticky" / "their-link", false, true},
      {"another user's folder", r / "theirs", false, true},
      {"a folder inside another user's", r / "theirs" / "inner", false, true},
      // Taken before the link in front of it, `..` would lead back into the person's folder.
      {"`..` after the person's link into another user's folder", r / "mine" / "into-theirs" / "..", false, true},
      {"`..` after a relative link into it", r / "into-theirs-relative" / "..", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsAnotherUid && !root) continue;  // said below
    EXPECT_EQ(isChangeableOnlyByTheUser(c.path, anotherUserInEveryGroup), c.onlyTheUser) << c.path;
  }

  // The working folder is reached through /proc/self, a link of root's, and then a link of the
  // person's: the walk goes on where they lead.
  {
    const InFolder inside(r / "mine" / "target");
    EXPECT_TRUE(isChangeableOnlyByTheUser("/proc/self/cwd", anotherUserInEveryGroup));
    EXPECT_TRUE(isChangeableOnlyByTheUser("deep", anotherUserInEveryGroup));
  }
  {
    const InFolder inside(r / "group" / "inside");
    EXPECT_FALSE(isChangeableOnlyByTheUser("/proc/self/cwd", anotherUserInEveryGroup));
    EXPECT_FALSE(isChangeableOnlyByTheUser(".", anotherUserInEveryGroup));
  }
  if (!root) GTEST_SKIP() << "not root: the cases of another user's folders and links, which need chown, did not run";
}

// A folder its group can write to is the person's alone when no one else is in that group, as a
// home of 0775 with the person's private group is under a umask of 002.
TEST(PrivateFolders, AFolderItsGroupCanWriteToIsThePersonsAloneWhenNoOneElseIsInTheGroup) {
  constexpr uid_t person = 1000;
  constexpr gid_t privateGroup = 1000;
  constexpr gid_t shared = 100;
  constexpr gid_t rootOnly = 0;
  constexpr gid_t empty = 60;
  constexpr gid_t unreadable = 70;
  constexpr gid_t twice = 80;
  const std::map<gid_t, std::vector<uid_t>> groups = {
      {privateGroup, {person}}, {shared, {person, 1001}}, {rootOnly, {0}}, {empty, {}}, {twice, {person, 0, person}}};
  std::vector<gid_t> asked;
  const GroupMembers members = [&](gid_t group) -> std::optional<std::vector<uid_t>> {
    asked.push_back(group);
    const auto found = groups.find(group);
    if (found == groups.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool anotherCanWrite;
    bool groupAsked;
  };
  const Case cases[] = {
      {"the person's private folder", person, shared, 0700, false, false},
      {"open to its group, the person's private group", person, privateGroup, 0775, false, true},
      {"the same, set-group-id as a umask of 002 leaves a home", person, privateGroup, 02775, false, true},
      {"open to its group, which holds another user", person, shared, 0770, true, true},
      {"open to its group, which holds only root", person, rootOnly, 0770, false, true},
      {"open to its group, which holds the person and root", person, twice, 0770, false, true},
      // Programs that run as a group no one is in (as a mail spool's) can write there.
      {"open to its group, which holds no one", person, empty, 0770, true, true},
      {"open to its group, which cannot be read", person, unreadable, 0770, true, true},
      {"open to others", person, privateGroup, 0757, true, false},
      {"open to all, sticky", person, privateGroup, 01777, true, false},
      {"another user's, closed to all", 1001, privateGroup, 0700, true, false},
      {"root's, closed to all", 0, rootOnly, 0755, false, false},
      {"root's, open to its group, which holds another user", 0, shared, 0775, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    struct stat folder{};
    folder.st_mode = S_IFDIR | c.mode;
    folder.st_uid = c.owner;
    folder.st_gid = c.group;
    EXPECT_EQ(anotherUserCanWriteInto(folder, std::nullopt, person, members), c.anotherCanWrite);
    if (c.groupAsked) {
      EXPECT_EQ(asked, std::vector<gid_t>{c.group});
    }
  }

  // The walk asks the same of each folder on the way.
  const test::TemporaryFolder tree;
  const fs::path home = tree.path() / "home";
  folderWithMode(home, 02775);
  folderWithMode(home / ".quorvalent", 0700);
  struct stat info{};
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  const auto inTheGroup = [&](std::vector<uid_t> users) {
    return [group = info.st_gid, users](gid_t asked) -> std::optional<std::vector<uid_t>> {
      if (asked != group) return std::vector<uid_t>{};
      return users;
    };
  };
  EXPECT_TRUE(isChangeableOnlyByTheUser(home / ".quorvalent", inTheGroup({::geteuid()})));
  EXPECT_FALSE(isChangeableOnlyByTheUser(home / ".quorvalent", inTheGroup({::geteuid(), anotherUid})));
}

// Where a folder has an access ACL, the group bits of its mode are the ACL's mask: the users and
// groups it names may write under it, and the owning group only where its own entry lets it.
TEST(PrivateFolders, AnAccessListsUsersAndGroupsThatMayWriteCountAsOthersWhoCanWrite) {
  constexpr uid_t person = 1000;
  constexpr gid_t privateGroup = 1000;
  constexpr gid_t shared = 100;
  constexpr gid_t empty = 60;
  const std::map<gid_t, std::vector<uid_t>> groups = {
      {privateGroup, {person}}, {shared, {person, 1001}}, {empty, {}}, {0, {0}}};
  const GroupMembers members = [&](gid_t group) -> std::optional<std::vector<uid_t>> {
    const auto found = groups.find(group);
    if (found == groups.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    const char* name;
    gid_t group;
    mode_t mode;  // its group bits are the mask
    AccessList acl;
    bool anotherCanWrite;
  };
  const Case cases[] = {
      {"names only the person and root", privateGroup, 0775,
       {.owningGroupMayWrite = true, .users = {person, 0}, .groups = {privateGroup, 0}}, false},
      {"names another user who may write", privateGroup, 0775, {.users = {1001}}, true},
      {"names a group that holds another user", privateGroup, 0775, {.groups = {shared}}, true},
      {"names a group no one is in", privateGroup, 0775, {.groups = {empty}}, true},
      {"names a group that cannot be read", privateGroup, 0775, {.groups = {70}}, true},
      {"lets the owning group write, which holds another user", shared, 0775, {.owningGroupMayWrite = true}, true},
      {"keeps the owning group, which holds another user, from writing", shared, 0775, {.users = {person}}, false},
      {"a mask that lets no one write", privateGroup, 0755, {.users = {1001}}, false},
      {"cannot be read", privateGroup, 0775, {.unreadable = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat folder{};
    folder.st_mode = S_IFDIR | c.mode;
    folder.st_uid = person;
    folder.st_gid = c.group;
    EXPECT_EQ(anotherUserCanWriteInto(folder, c.acl, person, members), c.anotherCanWrite);
  }

  // A real home whose group holds the person alone, with the ACL read from the folder; the walk
  // asks it of the folders above the one checked too. The owner may name any user, so this
  // needs no root.
  const test::TemporaryFolder tree;
  const fs::path home = tree.path() / "home";
  folderWithMode(home, 0775);
  folderWithMode(home / ".quorvalent", 0700);
  struct stat info{};
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  const GroupMembers ownGroupAlone = [group = info.st_gid](gid_t asked) -> std::optional<std::vector<uid_t>> {
    if (asked == group) return std::vector<uid_t>{::geteuid()};
    return std::vector<uid_t>{anotherUid};
  };
  const std::string me = std::to_string(::geteuid());
  struct Folder {
    std::string acl;
    bool onlyThePerson;
  };
  const Folder folders[] = {
      {"u::rwx,g::rwx,o::r-x", true},
      {"u::rwx,g::rwx,o::r-x,u:65534:rwx,m::rwx", false},
      {"u::rwx,g::rwx,o::r-x,g:65534:rwx,m::rwx", false},
      {"u::rwx,g::r-x,o::r-x,u:65534:r-x,m::r-x", true},
      {"u::rwx,g::rwx,o::r-x,u:65534:rwx,m::r-x", true},
      {"u::rwx,g::rwx,o::r-x,u:" + me + ":rwx,u:0:rwx,m::rwx", true},
  };
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.acl);
    ASSERT_TRUE(test::giveAccessList(home, f.acl));
    EXPECT_EQ(isChangeableOnlyByTheUser(home / ".quorvalent", ownGroupAlone), f.onlyThePerson);
  }
  ASSERT_TRUE(test::giveAccessList(home, "u::rwx,g::rwx,o::r-x,u:65534:rwx,g:65534:rwx,m::rwx"));
  EXPECT_EQ(accessListOf(home), (AccessList{.owningGroupMayWrite = true, .users = {anotherUid}, .groups = {65534}}));
  ASSERT_TRUE(test::giveAccessList(home, "u::rwx,g::rwx,o::r-x"));
  EXPECT_EQ(accessListOf(home), std::nullopt);
}

// The members as the system's user and group databases give them: the users whose primary group
// it is, and the users a group lists.
TEST(PrivateFolders, TheSystemsGroupsDecideWhetherAFolderOpenToItsGroupIsThePersonsAlone) {
  const GroupMembers members = systemGroupMembers();
  const auto holds = [](const std::optional<std::vector<uid_t>>& users, uid_t user) {
    return users && std::find(users->begin(), users->end(), user) != users->end();
  };
  // The user nobody has nogroup as primary group.
  EXPECT_TRUE(holds(members(test::groupOfAnotherUser), anotherUid));
  EXPECT_EQ(members(static_cast<gid_t>(-2)), std::nullopt) << "a group that does not exist";
  // A group that lists a user as a member.
  std::optional<std::pair<gid_t, uid_t>> listing;
  ::setgrent();
  while (const struct group* entry = ::getgrent()) {
    if (entry->gr_mem[0] == nullptr) continue;
    if (const passwd* user = ::getpwnam(entry->gr_mem[0])) {
      listing = {entry->gr_gid, user->pw_uid};
      break;
    }
  }
  ::endgrent();
  if (listing) {
    EXPECT_TRUE(holds(members(listing->first), listing->second)) << "group " << listing->first;
  }

  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot give a folder a group the person is not in";
  const test::TemporaryFolder tree;
  const fs::path folder = tree.path() / "folder";
  folderWithMode(folder, 0770);
  const auto onlyTheUserWithGroup = [&](gid_t group) {
    EXPECT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
    EXPECT_EQ(::chmod(folder.c_str(), 0770), 0);  // chown takes set-id bits away
    return isChangeableOnlyByTheUser(folder);
  };
  // Root's group holds root alone.
  EXPECT_TRUE(onlyTheUserWithGroup(0));
  EXPECT_FALSE(onlyTheUserWithGroup(test::groupOfAnotherUser));
  if (!listing) GTEST_SKIP() << "no group here lists a member";
}

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_folders.hpp"
#include "support/access_list.hpp"
#include "support/group_of_another_user.hpp"
#include "support/update/install_fixture.hpp"
#include "support/update/update_printers.hpp"

using namespace qv;
using qv::test::InstallFixture;
using qv::test::SigningKit;
namespace fs = std::filesystem;

namespace {

std::string installedBuild(const fs::path& app) {
  return test::readFile(app / "build-info.json").find(R"("CFBundleVersion":"42")") != std::string::npos ? "42" : "other";
}

// The applications folder holds nothing but the application and the work folder is gone.
void expectNothingElseRemains(const InstallFixture& fixture) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fixture.applications())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Quorvalent.app"});
  EXPECT_FALSE(fs::exists(fixture.workFolder()));
}

class FolderProbe final : public ReplaceProbe {
 public:
  explicit FolderProbe(bool folderWritable, std::optional<bool> readOnlyVolume = false)
      : folderWritable_(folderWritable), readOnlyVolume_(readOnlyVolume) {}
  std::optional<bool> isReadOnlyVolume(const fs::path&) const override { return readOnlyVolume_; }
  bool isWritable(const fs::path& path) const override { return folderWritable_ || fs::is_directory(path / "bin"); }

 private:
  bool folderWritable_;
  std::optional<bool> readOnlyVolume_;
};

}  // namespace

TEST(UpdateInstaller, ReplacesBuild41WithBuild42AtTheSameAddress) {
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  const auto installer = fixture.installer();

  EXPECT_EQ(installer.install(update, fixture.app()), fixture.app());
  EXPECT_EQ(installedBuild(fixture.app()), "42");
  EXPECT_TRUE(fixture.kit.signatures().satisfies(fixture.app(), fixture.kit.requirements().app));
  EXPECT_EQ(test::readFile(fixture.app() / "bin/quorvalent"), "#!/bin/sh\necho 42\n");
  expectNothingElseRemains(fixture);

  const fs::path mount = fixture.workFolder() / "mount";
  const auto calls = fixture.runner->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].executable, "/usr/bin/unsquashfs");
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"-no-xattrs", "-d", mount.string(),
                                                          (fixture.workFolder() / "Quorvalent-42.image").string()}));
  EXPECT_EQ(calls[1].executable, "/usr/bin/cp");
  EXPECT_EQ(calls[1].arguments,
            (std::vector<std::string>{"-a", "-T", "--", (mount / "Quorvalent.app").string(),
                                      (fixture.applications() / ".Quorvalent-42.app").string()}));
  EXPECT_EQ(calls[2].executable, "/bin/rm");
  EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{"-rf", "--", mount.string()}));
}

TEST(UpdateInstaller, RefusesWhatIsNotTheSignedUpdateAndChangesNothing) {
  InstallFixture fixture;
  const std::string good = fixture.archive("42", fixture.kit);
  std::string altered = good;
  altered[100] = static_cast<char>(altered[100] ^ 1);
  const SigningKit otherAnchor;
  struct Case {
    std::string name;
    std::string served;
    UpdateError error;
  };
  const std::vector<Case> cases = {
      {"altered after signing", altered, UpdateError::imageNotTrusted()},
      {"signed under another anchor", fixture.archive("42", otherAnchor), UpdateError::imageNotTrusted()},
      {"holding Other.app", fixture.archive("42", fixture.kit, "Other.app"), UpdateError::noAppInImage()},
      {"a copy saying build 41", fixture.archive("41", fixture.kit), UpdateError::appNotTrusted()},
      // The build is compared as text: these read as 42 by number.
      {"a copy saying build 042", fixture.archive("042", fixture.kit), UpdateError::appNotTrusted()},
      {"a copy saying build 42.0", fixture.archive("42.0", fixture.kit), UpdateError::appNotTrusted()},
  };
  const auto before = test::treeOf(fixture.applications());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto update = fixture.serve(cases[i].served, "/case-" + std::to_string(i) + ".image");
    EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(cases[i].error)) << cases[i].name;
    EXPECT_EQ(test::treeOf(fixture.applications()), before) << cases[i].name;
    EXPECT_FALSE(fs::exists(fixture.workFolder())) << cases[i].name;
  }

  // A download cut short: the server promises the whole length and closes half-way.
  fixture.tls.server.Get("/short.image", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(good.size(), "application/octet-stream",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    sink.write(good.data(), good.size() / 2);
                                    return true;
                                  });
  });
  EXPECT_EQ(fixture.installer().install(fixture.describe(good, "/short.image"), fixture.app()),
            std::unexpected(UpdateError::cannotFetch()));
  EXPECT_EQ(fixture.installer().install(fixture.describe(good, "/missing.image"), fixture.app()),
            std::unexpected(UpdateError::cannotFetch(404)));
  auto wrongDigest = fixture.serve(good);
  wrongDigest.sha256 = std::string(64, '0');
  EXPECT_EQ(fixture.installer().install(wrongDigest, fixture.app()), std::unexpected(UpdateError::imageDiffers()));
  EXPECT_EQ(test::treeOf(fixture.applications()), before);
  EXPECT_FALSE(fs::exists(fixture.workFolder()));
}

TEST(UpdateInstaller, StopsAnAnswerThatNeverEndsOnceItPassesTheSize) {
  InstallFixture fixture;
  std::atomic<std::size_t> sent = 0;
  fixture.tls.server.Get("/endless.image", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      const std::string block(64 * 1024, 'e');
      sent += block.size();
      return sink.write(block.data(), block.size());
    });
  });
  const std::string expected(1'000'000, 'e');
  const auto update = fixture.describe(expected, "/endless.image");
  const auto before = test::treeOf(fixture.applications());

  EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(UpdateError::imageDiffers()));
  EXPECT_LT(sent.load(), 64u * 1024 * 1024);  // it stopped, long before the server would have
  EXPECT_EQ(test::treeOf(fixture.applications()), before);
  EXPECT_FALSE(fs::exists(fixture.workFolder()));
}

TEST(UpdateInstaller, AFailingDetachBringsTheForcedOneAndTheInstallGoesOn) {
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  fixture.runner->failing = {"/bin/rm"};

  EXPECT_EQ(fixture.installer().install(update, fixture.app()), fixture.app());
  EXPECT_EQ(fixture.runner->executables(),
            (std::vector<std::string>{"/usr/bin/unsquashfs", "/usr/bin/cp", "/bin/rm", "/bin/sh"}));
  EXPECT_EQ(fixture.runner->calls().back().arguments,
            (std::vector<std::string>{"-c", R"(chmod -R u+w -- "$1"; rm -rf -- "$1")", "sh",
                                      (fixture.workFolder() / "mount").string()}));
  EXPECT_EQ(installedBuild(fixture.app()), "42");
  expectNothingElseRemains(fixture);
}

TEST(UpdateInstaller, RemovesALeftoverCopyOfTheSameBuildFirst) {
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  test::writeFile(fixture.applications() / ".Quorvalent-42.app/bin/quorvalent", "half a copy", 0555);
  test::writeFile(fixture.applications() / ".Quorvalent-42.app/bin/extra", "left over");

  EXPECT_EQ(fixture.installer().install(update, fixture.app()), fixture.app());
  EXPECT_EQ(installedBuild(fixture.app()), "42");
  expectNothingElseRemains(fixture);
}

TEST(UpdateInstaller, AnApplicationThatCannotBeReplacedIsRefusedBeforeAnyRequest) {
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  test::writeFile(fixture.workFolder() / "earlier", "kept");
  const auto before = test::treeOf(fixture.root.path());

  EXPECT_TRUE(fixture.installer(std::make_shared<FolderProbe>(true)).checkCanReplace(fixture.app()));
  for (const auto& probe : {std::make_shared<FolderProbe>(false), std::make_shared<FolderProbe>(true, true),
                            std::make_shared<FolderProbe>(true, std::nullopt)}) {
    const auto installer = fixture.installer(probe);
    EXPECT_FALSE(installer.checkCanReplace(fixture.app()));
    EXPECT_EQ(installer.install(update, fixture.app()), std::unexpected(UpdateError::cannotReplace(fixture.app())));
  }
  // A translocated copy, and an application that is not there.
  const fs::path translocated = fixture.root.path() / "AppTranslocation" / "X" / "Quorvalent.app";
  fs::create_directories(translocated);
  EXPECT_FALSE(fixture.installer().checkCanReplace(translocated));
  fs::remove_all(fixture.root.path() / "AppTranslocation");
  EXPECT_FALSE(fixture.installer().checkCanReplace(fixture.applications() / "Missing.app"));

  EXPECT_EQ(fixture.requests.load(), 0);
  EXPECT_TRUE(fixture.runner->calls().empty());
  EXPECT_EQ(test::treeOf(fixture.root.path()), before);
}

TEST(UpdateInstaller, KeepsTheImageInsideTheWorkFolderWhateverTheAddress) {
  for (const auto& [address, name] : std::vector<std::pair<std::string, std::string>>{
           {"https://example.com/releases/Quorvalent-42.image?token=1", "Quorvalent-42.image"},
           {"https://example.com/releases/Quorvalent%2042.image", "Quorvalent 42.image"},
           {"https://example.com/releases/%2E%2E", "update.image"},
           {"https://example.com/releases/..", "update.image"},
           {"https://example.com/releases/a%2Fb", "update.image"},
           {"https://example.com/releases/a%00b", "update.image"},
           {"https://example.com/releases/", "update.image"},
           {"https://example.com", "update.image"},
           {"https://example.com/mount", "update.image"},
           {"https://example.com/bad%2", "update.image"},
       }) {
    EXPECT_EQ(UpdateInstaller::imageName(address), name) << address;
  }

  InstallFixture fixture;
  const std::string archive = fixture.archive("42", fixture.kit);
  fixture.tls.server.Get(R"(/releases/.*)", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(archive, "application/octet-stream");
  });
  EXPECT_EQ(fixture.installer().install(fixture.describe(archive, "/releases/%2E%2E"), fixture.app()), fixture.app());
  EXPECT_EQ(fixture.runner->calls().front().arguments.back(), (fixture.workFolder() / "update.image").string());
  expectNothingElseRemains(fixture);
  EXPECT_FALSE(fs::exists(fixture.root.path() / "cache" / "com.quorvalent.app" / "update.image"));
}

// The applications folder is a small file system of its own with no room for a second copy.
TEST(UpdateInstaller, AFullDiskUnderTheApplicationsFolderFailsTheCopy) {
  // Only this thread, and the processes it starts, see the mount.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  const fs::path held = fixture.root.path() / "held";
  fs::rename(fixture.applications(), held);
  fs::create_directory(fixture.applications());
  ASSERT_EQ(::mount("tmpfs", fixture.applications().c_str(), "tmpfs", 0, "size=24k,mode=0755"), 0);
  const auto run = ProcessRunner().run("/usr/bin/cp", {"-a", "-T", "--", (held / "Quorvalent.app").string(),
                                                       fixture.app().string()},
                                       std::nullopt, {}, std::chrono::seconds(10));
  ASSERT_TRUE(run && run->status == 0) << (run ? run->errors : "");
  const auto before = test::treeOf(fixture.applications());

  EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(UpdateError::cannotCopy()));
  EXPECT_EQ(test::treeOf(fixture.applications()), before);
  EXPECT_FALSE(fs::exists(fixture.workFolder()));
  ::umount2(fixture.applications().c_str(), MNT_DETACH);
}

// The application is a mount point (bound onto itself), which no rename moves: the swap meets
// EBUSY, and the install fails with the applications folder as it was.
TEST(UpdateInstaller, ASwapWhoseRenameFailsFailsTheCopyAndChangesNothing) {
  // Only this thread, and the processes it starts, see the mount.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no private mount namespace here (needs root or CAP_SYS_ADMIN)";
  }
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  ASSERT_EQ(::mount(fixture.app().c_str(), fixture.app().c_str(), nullptr, MS_BIND, nullptr), 0);
  struct Unmount {
    fs::path point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{fixture.app()};
  const auto before = test::treeOf(fixture.applications());

  EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(UpdateError::cannotCopy()));
  EXPECT_EQ(test::treeOf(fixture.applications()), before);
  expectNothingElseRemains(fixture);
  // It got as far as the swap: the copy was made and checked.
  EXPECT_EQ(fixture.runner->executables(), (std::vector<std::string>{"/usr/bin/unsquashfs", "/usr/bin/cp", "/bin/rm"}));
}

TEST(UpdateInstaller, AnApplicationThatIsALinkInTheImageIsNoApplication) {
  InstallFixture fixture;
  // A validly signed build 42 outside the image, which whoever can write it decides on.
  const fs::path elsewhere = fixture.root.path() / "elsewhere" / "Quorvalent.app";
  test::makeBundle(elsewhere, "#!/bin/sh\necho elsewhere\n", "42");
  fixture.kit.signBundle(elsewhere);
  const fs::path content = fixture.root.path() / "content";
  fs::create_directories(content);
  fs::create_directory_symlink(elsewhere, content / "Quorvalent.app");
  const auto update = fixture.serve(fixture.pack(content, fixture.kit));
  const auto before = test::treeOf(fixture.applications());
  const auto elsewhereBefore = test::treeOf(elsewhere);

  EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(UpdateError::noAppInImage()));
  EXPECT_EQ(test::treeOf(fixture.applications()), before);
  EXPECT_FALSE(fs::is_symlink(fixture.app()));
  EXPECT_EQ(test::treeOf(elsewhere), elsewhereBefore);
  EXPECT_FALSE(fs::exists(fixture.workFolder()));
}

TEST(UpdateInstaller, NeverInstallsAnEntryThatGroupOrOthersCouldWrite) {
  InstallFixture fixture;
  // Each made writable after signing, which the signature does not see.
  const std::vector<std::pair<std::string, mode_t>> cases = {
      {"bin", 0777}, {"bin", 0775}, {"build-info.json", 0666}, {".", 0757}};
  const auto before = test::treeOf(fixture.applications());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [entry, mode] = cases[i];
    SCOPED_TRACE(::testing::Message() << entry << " " << std::oct << mode);
    const fs::path content = fixture.root.path() / ("content-" + std::to_string(i));
    test::makeBundle(content / "Quorvalent.app", "#!/bin/sh\necho 42\n", "42");
    fixture.kit.signBundle(content / "Quorvalent.app");
    ::chmod((content / "Quorvalent.app" / entry).c_str(), mode);
    const auto update = fixture.serve(fixture.pack(content, fixture.kit), "/case-" + std::to_string(i) + ".image");

    EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(UpdateError::appNotTrusted()));
    EXPECT_EQ(test::treeOf(fixture.applications()), before);
    EXPECT_FALSE(fs::exists(fixture.workFolder()));
  }
}

TEST(UpdateInstaller, WorksOnlyUnderFoldersNoOtherUserCanChange) {
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  const fs::path cache = fixture.root.path() / "cache";
  const fs::path ours = fixture.workFolder().parent_path();
  struct Case {
    std::string name;
    fs::path folder;
    mode_t mode;
    bool foreign;  // owned by another user
    bool othersInGroup = false;  // its group holds another user
    std::string accessList = "";  // an ACL given after the mode
  };
  const std::vector<Case> cases = {
      {"the application's cache folder writable by all", ours, 0777, false},
      {"the application's cache folder writable by its group, which holds another user", ours, 0770, false, true},
      {"the caches folder writable by all", cache, 0777, false},
      {"the application's cache folder another user's", ours, 0700, true},
      {"the application's cache folder whose ACL lets another user write", ours, 0700, false, false,
       "u::rwx,g::---,o::---,u:65534:rwx,m::rwx"},
  };
  const auto before = test::treeOf(fixture.applications());
  bool foreignSkipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A work folder left by someone else stays as it is.
    test::writeFile(fixture.workFolder() / "planted.image", "planted");
    ::chmod(c.folder.c_str(), c.mode);
    if (!c.accessList.empty()) {
      ASSERT_TRUE(test::giveAccessList(c.folder, c.accessList));
    }
    if ((c.foreign && ::chown(c.folder.c_str(), 65534, 65534) != 0) ||
        (c.othersInGroup && !test::giveGroupOfAnotherUser(c.folder))) {  // not root: cannot hand it over
      foreignSkipped = true;
      continue;
    }

    EXPECT_EQ(fixture.installer().install(update, fixture.app()), std::unexpected(UpdateError::cannotCopy()));
    EXPECT_EQ(test::readFile(fixture.workFolder() / "planted.image"), "planted");
    EXPECT_EQ(test::treeOf(fixture.applications()), before);
    ASSERT_TRUE(test::giveAccessList(c.folder, "u::rwx,g::---,o::---"));  // 0700, and no ACL left
    if (c.foreign || c.othersInGroup) {
      ASSERT_EQ(::chown(c.folder.c_str(), ::geteuid(), ::getegid()), 0);
    }
  }
  EXPECT_EQ(fixture.requests.load(), 0);
  EXPECT_TRUE(fixture.runner->calls().empty());

  // A sticky folder open to all, as /tmp is, lets no one move what is the person's; missing
  // folders are made the person's alone, whatever the umask.
  fs::remove_all(cache);
  fs::create_directory(cache);
  ::chmod(cache.c_str(), 01777);
  const mode_t mask = ::umask(0);
  const auto installed = fixture.installer().install(update, fixture.app());
  ::umask(mask);
  EXPECT_EQ(installed, fixture.app());
  EXPECT_EQ(fs::status(ours).permissions(), fs::perms::owner_all);
  EXPECT_EQ(installedBuild(fixture.app()), "42");
  if (foreignSkipped) {
    GTEST_SKIP() << "not root: the cases of another user's cache folder and group, which need chown, did not run";
  }

  // A folder its group can write to is the person's alone where no one else is in the group, as
  // root's own group holds no one else.
  ::chmod(cache.c_str(), 0770);
  EXPECT_EQ(fixture.installer().install(update, fixture.app()), fixture.app());
}

// A link on the way to the work folder that someone else could re-point between the check and
// the unpacking would send the install into a folder of theirs.
TEST(UpdateInstaller, AWorkFolderReachedThroughALinkIsUsedOnlyWhereNoOneElseCanRePointIt) {
  InstallFixture fixture;
  const auto update = fixture.serve(fixture.archive("42", fixture.kit));
  const fs::path real = fixture.root.path() / "real";
  ASSERT_TRUE(createPrivateFolders(real));
  struct Case {
    std::string name;
    mode_t holderMode;  // of the folder that holds the link
    bool foreignHolder;
    bool foreignLink;
  };
  // The holder's group is another user's where it may change the holder.
  const std::vector<Case> cases = {
      {"a link in a folder its group, which holds another user, may change", 0770, false, false},
      {"a link in another user's folder", 0755, true, false},
      {"another user's link in a sticky folder open to all", 01777, false, true},
  };
  const bool root = ::geteuid() == 0;
  const auto before = test::treeOf(fixture.applications());
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!root) continue;  // handing over needs root; said below
    const fs::path holder = fixture.root.path() / ("holder-" + std::to_string(ran++));
    fs::create_directory(holder);
    fs::create_symlink(real, holder / "cache");
    ASSERT_TRUE(test::giveGroupOfAnotherUser(holder));
    ASSERT_EQ(::chmod(holder.c_str(), c.holderMode), 0);
    if (c.foreignHolder) {
      ASSERT_EQ(::chown(holder.c_str(), 65534, 65534), 0);
    }
    if (c.foreignLink) {
      ASSERT_EQ(::lchown((holder / "cache").c_str(), 65534, 65534), 0);
    }
    test::writeFile(real / "update" / "planted.image", "planted");

    EXPECT_EQ(fixture.installerAt(holder / "cache" / "update").install(update, fixture.app()),
              std::unexpected(UpdateError::cannotCopy()));
    EXPECT_EQ(test::readFile(real / "update" / "planted.image"), "planted");
    EXPECT_EQ(test::treeOf(fixture.applications()), before);
  }
  EXPECT_EQ(fixture.requests.load(), 0);
  EXPECT_TRUE(fixture.runner->calls().empty());

  // The person's own link in a folder only they can change leads where it led when checked.
  const fs::path ours = fixture.root.path() / "ours";
  ASSERT_TRUE(createPrivateFolders(ours));
  fs::create_symlink(real, ours / "cache");
  EXPECT_EQ(fixture.installerAt(ours / "cache" / "update").install(update, fixture.app()), fixture.app());
  EXPECT_EQ(installedBuild(fixture.app()), "42");
  EXPECT_FALSE(fs::exists(real / "update"));
  if (!root) GTEST_SKIP() << "not root: the cases of another user's folder, group and link, which need chown, did not run";
}

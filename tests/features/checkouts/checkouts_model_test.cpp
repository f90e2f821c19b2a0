// Real git in temporary folders: a bare remote of acme/web's main, reached by each clone
// through url.<bare path>.insteadOf its GitHub address; HOME and the global git configuration
// point at empty ones. The device store is a SQLite file in the same temporary folder.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checkouts/checkouts_model.hpp"
#include "platform/process_runner.hpp"
#include "runtime/tasks.hpp"
#include "support/git_sandbox.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Looked = CheckoutsModel::Looked;
using Failed = CheckoutsModel::Failed;
using Unknown = CheckoutsModel::Unknown;

namespace {

const std::string notACheckoutText = "The folder is not a checkout of a repository, or not there any more.";

// 2025-03-04T05:06:07.089Z
const SystemTime addedAt{1741064767089000us};

class CheckoutsModelTest : public ::testing::Test {
 protected:
  CheckoutsModelTest() {
    sh(root(), "git init -q --bare -b main remote.git && git clone -q remote.git seed 2>/dev/null && cd seed && "
               "echo one > README && git add README && git commit -qm one && "
               "mkdir .claude && echo '{}' > .claude/settings.json && git add .claude && git commit -qm two && "
               "git push -q origin main");
    repository.id = UUID::random();
    repository.ownerLogin = "acme";
    repository.name = "web";
    repository.defaultBranch = "main";
  }

  const fs::path& root() const { return sandbox.root(); }

  // A clone on a clean main one commit behind the remote, whose remote `origin` has `address`.
  fs::path clone(const std::string& name, const std::string& address = "https://github.com/acme/web") {
    sh(root(), "git clone -q remote.git " + name + " && cd " + name + " && git reset -q --hard HEAD~1 && " +
                   "git remote set-url origin " + address + " && git config url.'" + (root() / "remote.git").string() +
                   "'.insteadOf " + address);
    return root() / name;
  }

  std::string sh(const fs::path& in, const std::string& script) { return sandbox.sh(in, script); }

  DeviceStore openStore() {
    auto opened = DeviceStore::open(root() / "device" / "device.sqlite");
    EXPECT_TRUE(opened.has_value());
    return *opened;
  }

  template <typename Executor>
  std::shared_ptr<CheckoutsModel> model(Executor& tasks) {
    return std::make_shared<CheckoutsModel>(repository, store, GitCheckouts(std::make_shared<ProcessRunner>()), tasks,
                                            [] { return addedAt; });
  }

  // Stores checkouts directly, as an earlier run of the application would have.
  void stored(const std::vector<fs::path>& paths) {
    for (const auto& path : paths) ASSERT_TRUE(store.addCheckout({repository.id, path}, addedAt));
  }
  std::vector<LocalCheckout> storedCheckouts() { return store.localCheckouts(std::nullopt).value(); }

  void dropCheckoutTable() {
    auto connection = SQLiteConnection::open((root() / "device" / "device.sqlite").string());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE((*connection)->access().execute("drop table local_checkout").has_value());
  }

  static std::string noticeText(const CheckoutsModel& model) {
    return model.notice() ? model.notice()->text : "(none)";
  }
  Looked fastForwarded(const fs::path& in) { return Looked{CheckoutPlan{CheckoutPlan::FastForward{in.string()}, {}}}; }

  test::GitSandbox sandbox;
  ManagedRepository repository;
  DeviceStore store = openStore();
};

}  // namespace

TEST_F(CheckoutsModelTest, AddingAFolderInsideACheckoutListsItsMainFolderLookedAt) {
  const fs::path web = clone("web");
  fs::create_directory(web / "sub");
  fs::create_directory_symlink(web, root() / "link");
  InlineTasks tasks;
  const auto checkouts = model(tasks);

  EXPECT_TRUE(QCoro::waitFor(checkouts->addCheckout(root() / "link" / "sub")));

  const LocalCheckout added{repository.id, web};
  EXPECT_EQ(checkouts->entries(), (std::vector<CheckoutsModel::Entry>{{added, fastForwarded(web)}}));
  EXPECT_EQ(checkouts->entries()[0].id(), web.string());
  EXPECT_EQ(storedCheckouts(), std::vector<LocalCheckout>{added});
  EXPECT_EQ(sh(web, "git rev-parse HEAD"), sh(root() / "seed", "git rev-parse HEAD"));
  EXPECT_FALSE(checkouts->notice());
  EXPECT_FALSE(checkouts->isWorking());

  auto connection = SQLiteConnection::open((root() / "device" / "device.sqlite").string());
  auto access = (*connection)->access();
  auto row = access.firstRow("select added_at from local_checkout");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->optionalText(0), DeviceStore::dateText(addedAt));
}

TEST_F(CheckoutsModelTest, AListedCheckoutOrOneOfItsWorktreesIsNotAddedAgain) {
  const fs::path web = clone("web");
  sh(web, "git worktree add -q ../web-tree -b feature");
  InlineTasks tasks;
  const auto checkouts = model(tasks);
  ASSERT_TRUE(QCoro::waitFor(checkouts->addCheckout(web)));

  for (const fs::path& again : {web, root() / "web-tree"}) {
    EXPECT_FALSE(QCoro::waitFor(checkouts->addCheckout(again))) << again;
    EXPECT_EQ(noticeText(*checkouts), CheckoutsModel::listedAlreadyText);
    EXPECT_FALSE(checkouts->isWorking());
    EXPECT_EQ(checkouts->entries().size(), 1u);
    EXPECT_EQ(storedCheckouts().size(), 1u);
  }
}

TEST_F(CheckoutsModelTest, AFolderThatIsNoCheckoutOfTheRepositoryIsNotAdded) {
  clone("other", "https://github.com/acme/other");
  fs::create_directory(root() / "plain");
  struct Case {
    fs::path folder;
    std::string notice;
  };
  const std::vector<Case> cases{
      {root() / "other", "No remote of this checkout leads to acme/web on GitHub."},
      {root() / "plain", notACheckoutText},
      {root() / "nowhere", notACheckoutText},
  };
  InlineTasks tasks;
  const auto checkouts = model(tasks);
  for (const auto& [chosen, notice] : cases) {
    EXPECT_FALSE(QCoro::waitFor(checkouts->addCheckout(chosen))) << chosen;
    EXPECT_EQ(noticeText(*checkouts), notice);
    EXPECT_FALSE(checkouts->isWorking());
    EXPECT_TRUE(checkouts->entries().empty());
    EXPECT_TRUE(storedCheckouts().empty());
  }
}

TEST_F(CheckoutsModelTest, LooksGoOneAtATimeInListOrderAndAFailureStaysInItsEntry) {
  const fs::path a = clone("a"), b = clone("b"), c = clone("c");
  stored({c, a, b});
  fs::remove_all(a);
  HeldTasks tasks;
  const auto checkouts = model(tasks);
  checkouts->reload();
  ASSERT_EQ(checkouts->entries().size(), 3u);

  auto looking = checkouts->lookAtCheckouts();
  EXPECT_TRUE(checkouts->isWorking());
  const auto states = [&] {
    std::vector<CheckoutsModel::State> found;
    for (const auto& entry : checkouts->entries()) found.push_back(entry.state);
    return found;
  };
  using States = std::vector<CheckoutsModel::State>;
  ASSERT_EQ(tasks.started(), 1u);
  ASSERT_TRUE(tasks.release(0));
  EXPECT_EQ(states(), (States{Failed{notACheckoutText}, Unknown{}, Unknown{}}));
  ASSERT_EQ(tasks.started(), 2u);
  ASSERT_TRUE(tasks.release(1));
  EXPECT_EQ(states(), (States{Failed{notACheckoutText}, fastForwarded(b), Unknown{}}));
  ASSERT_TRUE(tasks.release(2));
  EXPECT_EQ(states(), (States{Failed{notACheckoutText}, fastForwarded(b), fastForwarded(c)}));
  EXPECT_FALSE(checkouts->isWorking());
  EXPECT_FALSE(checkouts->notice()) << "a failed look is worded in its entry only";
}

TEST_F(CheckoutsModelTest, ACheckoutRemovedWhileItsLookWaitsStaysRemovedAndKeepsItsFiles) {
  const fs::path a = clone("a"), b = clone("b");
  stored({a, b});
  HeldTasks tasks;
  const auto checkouts = model(tasks);
  checkouts->reload();

  auto looking = checkouts->lookAtCheckouts();
  ASSERT_EQ(tasks.started(), 1u);
  checkouts->removeCheckout(checkouts->entries()[0].checkout);
  EXPECT_EQ(checkouts->entries(), (std::vector<CheckoutsModel::Entry>{{{repository.id, b}, Unknown{}}}));
  tasks.releaseAll();

  EXPECT_EQ(checkouts->entries(), (std::vector<CheckoutsModel::Entry>{{{repository.id, b}, fastForwarded(b)}}));
  EXPECT_EQ(storedCheckouts(), (std::vector<LocalCheckout>{{repository.id, b}}));
  EXPECT_TRUE(fs::exists(a / "README"));
  EXPECT_TRUE(fs::exists(a / ".git"));
}

TEST_F(CheckoutsModelTest, AReloadKeepsStatesAndAStoreThatCannotBeReadKeepsTheList) {
  const fs::path a = clone("a"), b = clone("b"), c = clone("c");
  stored({a, b});
  fs::remove_all(b);
  InlineTasks tasks;
  const auto checkouts = model(tasks);
  checkouts->reload();
  QCoro::waitFor(checkouts->lookAtCheckouts());

  stored({c});
  checkouts->reload();
  const std::vector<CheckoutsModel::Entry> listed{{{repository.id, a}, fastForwarded(a)},
                                                  {{repository.id, b}, Failed{notACheckoutText}},
                                                  {{repository.id, c}, Unknown{}}};
  EXPECT_EQ(checkouts->entries(), listed);

  dropCheckoutTable();
  checkouts->reload();
  EXPECT_EQ(checkouts->entries(), listed);
  EXPECT_EQ(noticeText(*checkouts), "Something went wrong. Try again.");

  // Storing and removing fail the same way and change nothing.
  const fs::path d = clone("d");
  EXPECT_FALSE(QCoro::waitFor(checkouts->addCheckout(d)));
  EXPECT_EQ(noticeText(*checkouts), "Something went wrong. Try again.");
  checkouts->removeCheckout(listed[0].checkout);
  EXPECT_EQ(checkouts->entries(), listed);
  EXPECT_EQ(noticeText(*checkouts), "Something went wrong. Try again.");
  EXPECT_FALSE(checkouts->isWorking());
}

TEST(CheckoutsModelEntry, SettingsBehindAreTheLookedWorktreesWhoseSettingsDiffer) {
  const CheckoutPlan plan{CheckoutPlan::None{CheckoutPlan::Reason::hasChanges},
                          {{"/w/one", "main", 2, true}, {"/w/two", "topic", 1, false}, {"/w/three", std::nullopt, 4, true}}};
  const LocalCheckout checkout{UUID::random(), "/w/one"};
  EXPECT_EQ((CheckoutsModel::Entry{checkout, Looked{plan}}.settingsBehind()),
            (std::vector<CheckoutPlan::Behind>{plan.behind[0], plan.behind[2]}));
  EXPECT_TRUE((CheckoutsModel::Entry{checkout, Failed{"no"}}.settingsBehind().empty()));
  EXPECT_TRUE((CheckoutsModel::Entry{checkout, Unknown{}}.settingsBehind().empty()));
}

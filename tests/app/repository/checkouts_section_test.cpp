// "On this computer" over the real checkouts model with real git in a temporary folder: a bare
// remote of acme/web's main reached by each clone through url.<bare path>.insteadOf its GitHub
// address, HOME and the global git configuration pointing at empty ones inside the folder, the
// device store on a SQLite file there. The folder picker is Qt's own dialog on the offscreen
// platform.

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "repository/checkouts_section.hpp"
#include "review/leading_symbol.hpp"
#include "support/git_sandbox.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Fixture for the checkout tests. It builds the sandboxed remote and fills a record for acme/web,
// then makes a CheckoutsModel over the device store and real git. Executor decides when the
// model's tasks run: InlineTasks runs them at once, while HeldTasks, used in the last test, keeps
// the model working until releaseAll.
template <typename Executor = InlineTasks>
class Checkouts {
 public:
  // The script leaves the remote's main at three commits. README is made in the first,
  // .claude/settings.json is added in the second, and README is changed again in the third.
  Checkouts() {
    // Three commits on the remote's main.
    sh(root(), "git init -q --bare -b main remote.git && git clone -q remote.git seed 2>/dev/null && cd seed && "
               "echo one > README && git add README && git commit -qm one && "
               "mkdir .claude && echo '{}' > .claude/settings.json && git add .claude && git commit -qm two && "
               "echo three >> README && git commit -qam three && git push -q origin main");
    // The random id is what links the checkouts a test adds with store.addCheckout to this record.
    // Owner and name give the acme/web that the refusal notice speaks of.
    repository.id = UUID::random();
    repository.ownerLogin = "acme";
    repository.name = "web";
    repository.defaultBranch = "main";
    // This sits in the body and not in a member initializer because the model is given repository
    // at this call, so the fields above must already be set.
    model = std::make_shared<CheckoutsModel>(repository, store, GitCheckouts(std::make_shared<ProcessRunner>()), tasks);
  }

  const fs::path& root() const { return sandbox.root(); }
  // Git's HOME is this folder, so clones made here are shown with a leading "~", as in "~/web".
  fs::path home() const { return root() / "home"; }
  // Runs a shell script in the folder `in` and returns what it prints. head's result is only
  // compared with another rev-parse output, so a trailing newline is the same on both sides.
  std::string sh(const fs::path& in, const std::string& script) { return sandbox.sh(in, script); }

  // A clone in the home folder on a clean main one commit behind the remote, whose remote
  // `origin` has `address`.
  fs::path clone(const std::string& name, const std::string& address = "https://github.com/acme/web") {
    sh(home(), "git clone -q " + (root() / "remote.git").string() + " " + name + " && cd " + name +
                   " && git reset -q --hard HEAD~1 && git remote set-url origin " + address + " && git config url.'" +
                   (root() / "remote.git").string() + "'.insteadOf " + address);
    return home() / name;
  }
  std::string head(const fs::path& checkout) { return sh(checkout, "git rev-parse HEAD"); }

  // Must run before choose or any test that reads the section, since those dereference view.
  CheckoutsSection* show() {
    view = page.add(new CheckoutsSection(model));
    page.show();
    return view;
  }
  // Chooses `folder` in the open picker.
  void choose(const fs::path& folder) {
    // Clicking add opens the picker, and it stays open until accepted or rejected. The assertion
    // returns only from choose, not from the test.
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    QFileDialog* picker = view->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(view->isChoosing());
    // The picker is opened on the parent folder so that selectFile can name the folder itself.
    picker->setDirectory(QString::fromStdString(folder.parent_path().string()));
    picker->selectFile(QString::fromStdString(folder.string()));
    // A direct invocation runs the dialog's accept before this line returns, so the choice is
    // handled before turn lets queued work run.
    QMetaObject::invokeMethod(picker, "accept", Qt::DirectConnection);
    turn();
  }
  static void turn() {
    // A second pass handles events that were posted while the first pass ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // The page at the height its content asks for now, saved as a picture.
  void picture(const std::string& name) {
    turn();
    // The page is resized to its current size hint between two turns. The first turn lets pending
    // layout changes arrive, and the second lets the resized layout settle before the picture.
    page.adjustSize();
    turn();
    savePicture(page, name);
  }
  // "(none)" stands for no notice and is what the tests compare against.
  std::string noticeText() const { return model->notice() ? model->notice()->text : "(none)"; }

  test::GitSandbox sandbox;
  ManagedRepository repository;
  // root() reads sandbox, so sandbox must stay declared above store. The open result is
  // dereferenced without a check, so a failed open is not handled here.
  DeviceStore store = *DeviceStore::open(root() / "device" / "device.sqlite");
  Executor tasks;
  std::shared_ptr<CheckoutsModel> model;
  qv::testing::Page page{QColor(0xF6, 0xF7, 0xF9), 600};
  // Null until show().
  CheckoutsSection* view = nullptr;
};

}  // namespace

TEST(CheckoutsSection, WithoutACheckoutOnlyAddingAFolderIsOffered) {
  Checkouts checkouts;
  CheckoutsSection* view = checkouts.show();
  // turn is static and does not depend on Executor, so any instantiation can call it.
  Checkouts<>::turn();
  EXPECT_TRUE(view->cards().empty());
  EXPECT_FALSE(view->noticeBanner()->banner());
  EXPECT_TRUE(view->addButton()->isVisibleTo(view));
  EXPECT_TRUE(view->addButton()->isEnabled());
  EXPECT_FALSE(view->bringButton()->isVisibleTo(view));
  EXPECT_FALSE(view->busyIndicator()->isVisibleTo(view));
  checkouts.picture("checkouts_none");

  // A picker closed without a choice changes nothing.
  QTest::mouseClick(view->addButton(), Qt::LeftButton);
  // While the picker is open the section reports choosing and the add button is disabled, which
  // keeps a second picker from opening.
  ASSERT_TRUE(view->isChoosing());
  EXPECT_FALSE(view->addButton()->isEnabled());
  view->picker()->reject();
  Checkouts<>::turn();
  EXPECT_FALSE(view->isChoosing());
  EXPECT_TRUE(view->cards().empty());
  EXPECT_EQ(checkouts.noticeText(), "(none)");
}

TEST(CheckoutsSection, AFolderChosenIsListedBroughtForwardWithItsWorktreeBehind) {
  Checkouts checkouts;
  const fs::path web = checkouts.clone("web");
  // The worktree is at commit one on a new branch feature, next to the clone under home.
  checkouts.sh(web, "git worktree add -q ../web-tree -b feature HEAD~1");
  CheckoutsSection* view = checkouts.show();
  // The chosen folder is inside the checkout, yet the card below lists the checkout's own folder,
  // ~/web.
  checkouts.choose(web / ".claude");

  ASSERT_EQ(view->cards().size(), 1u);
  CheckoutCard* card = view->cards()[0];
  EXPECT_EQ(card->pathView()->text(), "~/web");
  EXPECT_EQ(card->forgetButton()->accessibleName(), "Take web off the list");
  EXPECT_EQ(card->forgetButton()->toolTip(), "The folder is left as it is");
  ASSERT_NE(card->planLine(), nullptr);
  EXPECT_EQ(card->planLine()->symbol(), "checkmark.circle.fill");
  // The branch is code: shown without its backticks, in the code font.
  EXPECT_EQ(card->planText()->text(), "main was moved forward, and the files in ~/web with it.");
  // The clone now matches the seed's HEAD, commit three, so main moved forward from commit two.
  EXPECT_EQ(checkouts.head(web), checkouts.sh(checkouts.root() / "seed", "git rev-parse HEAD"));
  ASSERT_EQ(card->behindViews().size(), 1u);
  EXPECT_EQ(card->behindViews()[0].first->text(), "~/web-tree");
  // Worked number: feature stays at commit one while main is now at three, which gives 2 commits
  // behind. Commit one predates .claude/settings.json, hence the settings remark.
  EXPECT_EQ(card->behindViews()[0].second->text(),
            "On feature, 2 commits behind main. Its settings are older than those on GitHub.");
  EXPECT_TRUE(view->bringButton()->isVisibleTo(view));
  EXPECT_EQ(view->bringButton()->toolTip(), "Fetches every checkout and moves main forward where it can");
  checkouts.picture("checkouts_brought_forward");

  // The same folder again is refused by the model's notice.
  checkouts.choose(web);
  EXPECT_EQ(view->cards().size(), 1u);
  EXPECT_EQ(checkouts.noticeText(), "This checkout is in the list already.");
  ASSERT_NE(view->noticeBanner()->banner(), nullptr);
}

TEST(CheckoutsSection, ShowingListsAStoredCheckoutUnlookedAtAndRunsNoGit) {
  Checkouts checkouts;
  const fs::path web = checkouts.clone("web");
  const std::string before = checkouts.head(web);
  // The checkout is put straight into the store, bypassing the picker, so the model has never
  // looked at it.
  ASSERT_TRUE(checkouts.store.addCheckout({checkouts.repository.id, web}, SystemTime{}));
  CheckoutsSection* view = checkouts.show();
  Checkouts<>::turn();
  ASSERT_EQ(view->cards().size(), 1u);
  ASSERT_NE(view->cards()[0]->unknownText(), nullptr);
  EXPECT_EQ(view->cards()[0]->unknownText()->text(), "Not looked at yet.");
  // An unchanged HEAD shows that showing the section did not move main forward, even though the
  // clone is one commit behind.
  EXPECT_EQ(checkouts.head(web), before);
  checkouts.picture("checkouts_not_looked_at");
}

TEST(CheckoutsSection, ACloneOfAnotherRepositoryIsRefusedAndAFolderGoneShowsItsFailureWhileTheNextIsLookedAt) {
  Checkouts checkouts;
  const fs::path other = checkouts.clone("other", "https://github.com/acme/other");
  CheckoutsSection* view = checkouts.show();
  checkouts.choose(other);
  EXPECT_TRUE(view->cards().empty());
  EXPECT_EQ(checkouts.noticeText(), "No remote of this checkout leads to acme/web on GitHub.");

  // These checkouts go straight into the store, and the assertions below expect the card of a-gone
  // first and that of web second.
  const fs::path gone = checkouts.clone("a-gone");
  const fs::path web = checkouts.clone("web");
  ASSERT_TRUE(checkouts.store.addCheckout({checkouts.repository.id, gone}, SystemTime{}));
  ASSERT_TRUE(checkouts.store.addCheckout({checkouts.repository.id, web}, SystemTime{}));
  // The store still lists the folder after it is deleted. reload makes the model read the store
  // again.
  fs::remove_all(gone);
  checkouts.model->reload();
  Checkouts<>::turn();
  // Bring forward looks at both checkouts. The missing folder fails with a danger banner, while
  // web is still moved forward.
  QTest::mouseClick(view->bringButton(), Qt::LeftButton);
  Checkouts<>::turn();
  ASSERT_EQ(view->cards().size(), 2u);
  ASSERT_NE(view->cards()[0]->failureBanner(), nullptr);
  EXPECT_EQ(view->cards()[0]->failureBanner()->tone(), Tone::danger);
  ASSERT_NE(view->cards()[1]->planLine(), nullptr);
  EXPECT_EQ(view->cards()[1]->planLine()->symbol(), "checkmark.circle.fill");
  checkouts.picture("checkouts_one_gone");
}

TEST(CheckoutsSection, TakingACheckoutOffTheListLeavesItsFolderAndIsRefusedWhileALookRuns) {
  // HeldTasks keeps the work started by bring forward waiting, so the locked state can be checked.
  Checkouts<HeldTasks> checkouts;
  const fs::path web = checkouts.clone("web");
  const fs::path docs = checkouts.clone("web-docs");
  ASSERT_TRUE(checkouts.store.addCheckout({checkouts.repository.id, web}, SystemTime{}));
  ASSERT_TRUE(checkouts.store.addCheckout({checkouts.repository.id, docs}, SystemTime{}));
  CheckoutsSection* view = checkouts.show();
  Checkouts<>::turn();
  ASSERT_EQ(view->cards().size(), 2u);

  QTest::mouseClick(view->bringButton(), Qt::LeftButton);
  Checkouts<>::turn();
  // The model stays working until releaseAll, and meanwhile every forget, bring and add button is
  // disabled.
  ASSERT_TRUE(checkouts.model->isWorking());
  for (CheckoutCard* card : view->cards()) EXPECT_FALSE(card->forgetButton()->isEnabled());
  EXPECT_FALSE(view->bringButton()->isEnabled());
  EXPECT_FALSE(view->addButton()->isEnabled());
  EXPECT_TRUE(view->busyIndicator()->isVisibleTo(view));
  checkouts.picture("checkouts_looking");
  checkouts.tasks.releaseAll();
  Checkouts<>::turn();
  EXPECT_FALSE(checkouts.model->isWorking());

  // The first card is ~/web. Forgetting it removes it from the list only, and its files and .git
  // remain on disk.
  QTest::mouseClick(view->cards()[0]->forgetButton(), Qt::LeftButton);
  Checkouts<>::turn();
  ASSERT_EQ(view->cards().size(), 1u);
  EXPECT_EQ(view->cards()[0]->pathView()->text(), "~/web-docs");
  EXPECT_TRUE(fs::exists(web / "README"));
  EXPECT_TRUE(fs::exists(web / ".git"));
}

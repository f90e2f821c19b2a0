// The update command as a person uses it: through the "Quorvalent" menu and the tray menu, over a
// model built from build information, the real checker and installer against a signed feed and
// signed archives on loopback TLS; the alerts answered, the quit and the relaunch recorded.

#include "update/update_menu_items.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QTest>

#include <mutex>

#include "support/scoped_environment.hpp"
#include "support/update/install_fixture.hpp"
#include "support/update/update_fakes.hpp"
#include "support/view_pictures.hpp"
#include "text/base64.hpp"
#include "update/make_updates_model.hpp"

using namespace qv;
using qv::test::InstallFixture;
using State = UpdatesModel::State;

namespace {

// A build of 2.1.0 (41) whose feed the test writes, with the application's two menus.
struct UpdatableApp {
  UpdatableApp() {
    environment.set("XDG_CACHE_HOME", (fixture.root.path() / "cache").string());
    fixture.tls.server.Get("/feed.json", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex);
      if (feed.empty()) response.status = 500;
      else response.set_content(feed, "application/json");
    });
    const JSONObject info = {{"CFBundleIdentifier", fixture.kit.identifier},
                             {"CFBundleShortVersionString", "2.1.0"},
                             {"CFBundleVersion", "41"},
                             {"QVTUpdateFeedURL", fixture.tls.url("/feed.json")},
                             {"QVTUpdatePublicKey", text::base64Encoded(fixture.kit.anchor.publicKey())},
                             {"QVTUpdateTeam", fixture.kit.team}};
    updates = makeUpdatesModel(info, fixture.app(),
                               UpdaterEnvironment{std::make_shared<InlineTasks>(), wait, relauncher, 4242,
                                                  fixture.tls.certificate.certificatePath()});
    items = std::make_unique<UpdateMenuItems>(updates, alerts, [this] { ++quits; });
    applicationMenu.addAction(QStringLiteral("About Quorvalent"));
    applicationMenu.addAction(items->action());
    trayMenu.addAction(QStringLiteral("Open Quorvalent"));
    trayMenu.addAction(items->action());
    trayMenu.addAction(QStringLiteral("Quit Quorvalent"));
  }

  // The feed offering `update`, signed with the update key.
  void offer(const AvailableUpdate& update) {
    std::lock_guard lock(mutex);
    feed = test::signedFeed(compactJSON(update.json()), fixture.kit.anchor);
  }

  // Opens the menu and clicks the update item.
  void choose(QMenu& menu) {
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(items->action()).center());
  }

  QString item() const { return items->action()->text(); }

  test::ScopedEnvironment environment;
  InstallFixture fixture;
  std::mutex mutex;
  std::string feed;
  std::shared_ptr<HeldWait> wait = std::make_shared<HeldWait>();
  std::shared_ptr<test::RecordingRelauncher> relauncher = std::make_shared<test::RecordingRelauncher>();
  std::shared_ptr<RecordingUpdateAlerts> alerts = std::make_shared<RecordingUpdateAlerts>();
  std::shared_ptr<UpdatesModel> updates;
  std::unique_ptr<UpdateMenuItems> items;
  int quits = 0;
  QMenu applicationMenu{QStringLiteral("Quorvalent")};
  QMenu trayMenu;
};

UpdateAlert single(std::string title, std::string text) { return UpdateAlert{std::move(title), std::move(text), {}}; }

}  // namespace

TEST(UpdateMenuItems, ACheckFromTheMenuTellsItsOutcome) {
  UpdatableApp app;
  ASSERT_NE(app.updates, nullptr);
  EXPECT_EQ(app.item(), QString::fromUtf8("Check for Updates\u2026"));
  EXPECT_TRUE(app.items->action()->isEnabled());

  AvailableUpdate older = app.fixture.describe("no archive");
  older.build = 40;
  app.offer(older);
  app.choose(app.applicationMenu);
  AvailableUpdate needing = app.fixture.describe("no archive");
  needing.minimumSystem = "99.1";
  app.offer(needing);
  app.choose(app.trayMenu);
  {
    std::lock_guard lock(app.mutex);
    app.feed.clear();
  }
  app.choose(app.applicationMenu);

  EXPECT_EQ(app.alerts->shown,
            (std::vector<UpdateAlert>{
                single("You have the newest version", "Quorvalent 2.1.0 is the newest version."),
                single("A new version needs a newer system", "The newest Quorvalent needs the GNU C Library 99.1 or later."),
                single("Could not look for a new version",
                       "Quorvalent could not reach quorvalent.com. Check the connection and try again."),
            }));
  EXPECT_EQ(app.item(), QString::fromUtf8("Check for Updates\u2026"));
  EXPECT_EQ(app.quits, 0);
}

TEST(UpdateMenuItems, LaterKeepsTheOfferInBothMenusAndInstallingQuitsWithoutAWord) {
  UpdatableApp app;
  const AvailableUpdate update = app.fixture.serve(app.fixture.archive("42", app.fixture.kit));
  app.offer(update);
  app.alerts->answers = {1};  // "Later"
  app.choose(app.trayMenu);
  ASSERT_EQ(app.alerts->shown.size(), 1u);
  EXPECT_EQ(app.alerts->shown[0], (UpdateAlert{"Quorvalent 2.2.0 is out", "You have 2.1.0.\n\nNotes",
                                               {"Install and restart", "Later"}}));
  EXPECT_EQ(app.updates->state(), State(State::available{update}));
  for (QMenu* menu : {&app.applicationMenu, &app.trayMenu}) {
    EXPECT_TRUE(menu->actions().contains(app.items->action()));
  }
  EXPECT_EQ(app.item(), "Install Quorvalent 2.2.0 and Restart");
  EXPECT_TRUE(app.items->action()->isEnabled());

  app.updates->setState(State::installing{update});
  EXPECT_EQ(app.item(), "Installing Quorvalent 2.2.0");
  EXPECT_FALSE(app.items->action()->isEnabled());
  app.updates->setState(State::available{update});

  app.choose(app.applicationMenu);
  EXPECT_EQ(app.quits, 1);
  EXPECT_EQ(app.alerts->shown.size(), 1u);
  EXPECT_EQ(app.relauncher->calls, (std::vector<test::RecordingRelauncher::Call>{{app.fixture.app(), 4242}}));
  EXPECT_EQ(test::readFile(app.fixture.app() / "bin/quorvalent"), "#!/bin/sh\necho 42\n");
  EXPECT_FALSE(std::filesystem::exists(app.fixture.workFolder()));
}

TEST(UpdateMenuItems, ATamperedArchiveIsNotInstalledAndSaysWhy) {
  UpdatableApp app;
  std::string archive = app.fixture.archive("42", app.fixture.kit);
  archive[100] = static_cast<char>(archive[100] ^ 1);
  app.offer(app.fixture.serve(archive));
  const auto before = test::treeOf(app.fixture.app());
  app.alerts->answers = {0};  // "Install and restart"
  app.choose(app.applicationMenu);

  ASSERT_EQ(app.alerts->shown.size(), 2u);
  EXPECT_EQ(app.alerts->shown[1], single("The new version was not installed",
                                         "The download is not signed by Quorvalent. Nothing was installed."));
  EXPECT_EQ(test::treeOf(app.fixture.app()), before);
  EXPECT_EQ(app.quits, 0);
  EXPECT_TRUE(app.relauncher->calls.empty());
  EXPECT_EQ(app.item(), QString::fromUtf8("Check for Updates\u2026"));
}

TEST(UpdateMenuItems, TheDailyLoopShowsNoAlert) {
  UpdatableApp app;  // the feed answers 500
  auto loop = app.updates->checkPeriodically(86'400);
  EXPECT_TRUE(app.updates->state().is<State::failed>());
  EXPECT_EQ(app.wait->asked(), std::vector<std::int64_t>{86'400});
  EXPECT_TRUE(app.alerts->shown.empty());
  EXPECT_TRUE(app.items->action()->isEnabled());
  app.updates->stop();
  EXPECT_TRUE(loop.isReady());
}

TEST(LiveUpdateAlerts, ShowsTheReleaseNotesAsPlainText) {
  const auto box = LiveUpdateAlerts::makeBox(UpdateAlert{
      "Quorvalent 2.2.0 is out", "You have 2.1.0.\n\n<b>Faster</b> start, <a href=\"https://example.org\">more</a>.",
      {"Install and restart", "Later"}});
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(informative, nullptr);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  EXPECT_FALSE(informative->openExternalLinks());
  ASSERT_EQ(box->buttons().size(), 2);
  EXPECT_EQ(box->defaultButton()->text(), "Install and restart");
  EXPECT_EQ(box->escapeButton()->text(), "Later");
  box->adjustSize();
  qv::testing::savePicture(*box, "update_alert");

  const auto ok = LiveUpdateAlerts::makeBox(single("You have the newest version", "Quorvalent 2.1.0 is the newest version."));
  ASSERT_EQ(ok->buttons().size(), 1);
  EXPECT_EQ(ok->standardButton(ok->buttons()[0]), QMessageBox::Ok);
}

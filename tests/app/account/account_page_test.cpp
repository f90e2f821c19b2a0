#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/account_page.hpp"
#include "features/support/recording_backend.hpp"
#include "runtime/tasks.hpp"
#include "support/temporary_folder.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The tray-item setting over a settings file of the test's own: the box stores into it, and a
// value stored elsewhere reaches every follower.
class StoredTraySetting : public QObject {
  Q_OBJECT

 public:
  explicit StoredTraySetting(QString file) : file_(std::move(file)) {}
  bool value() const { return QSettings(file_, QSettings::IniFormat).value("showsMenuBarItem", true).toBool(); }
  void store(bool value) {
    {
      QSettings settings(file_, QSettings::IniFormat);
      settings.setValue("showsMenuBarItem", value);
    }
    Q_EMIT changed(value);
  }
  TrayItemSetting forPage() {
    return {[this] { return value(); }, [this](bool on) { store(on); },
            [this](QObject* receiver, std::function<void(bool)> follow) {
              connect(this, &StoredTraySetting::changed, receiver, std::move(follow));
            }};
  }

 Q_SIGNALS:
  void changed(bool value);

 private:
  QString file_;
};

// Ana, signed in over an in-memory backend whose calls are recorded, with her page on a home
// folder of the test's own.
struct SignedIn {
  test::TemporaryFolder root;
  Account account;
  Profile profile;
  std::shared_ptr<RecordingBackend> backend;
  HeldTasks held;
  InlineTasks inline_;
  std::shared_ptr<SessionModel> session;
  StoredTraySetting tray{QString::fromStdString((root.path() / "settings.ini").string())};
  std::vector<QUrl> opened;

  SignedIn(std::optional<std::string> email, std::optional<std::string> displayName, bool holdTasks = false)
      : account{UUID::random(), std::move(email), std::nullopt},
        profile{account.id, "ana", std::move(displayName), std::nullopt},
        backend(std::make_shared<RecordingBackend>(InMemoryBackend::create(account, profile))) {
    session = holdTasks ? std::make_shared<SessionModel>(backend, held)
                        : std::make_shared<SessionModel>(backend, inline_);
    auto start = session->start();
    if (holdTasks) held.releaseAll();
    QCoro::waitFor(start);
  }

  std::unique_ptr<AccountPage> page(std::filesystem::path settingsFile) {
    AccountPlaces places{QUrl(QStringLiteral("https://quorvalent.example/site")), std::move(settingsFile),
                         root.path() / "home"};
    return std::make_unique<AccountPage>(session, account, profile, places, tray.forPage(),
                                         [this](const QUrl& address) { opened.push_back(address); });
  }
  std::filesystem::path home() const { return root.path() / "home"; }
};

void show(QWidget& page) {
  page.resize(820, 760);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
}

}  // namespace

TEST(AccountPage, ShowsWhoIsSignedInAndWhereTheFilesAreAsPlainSelectableText) {
  struct Case {
    std::optional<std::string> email;
    std::optional<std::string> displayName;
    std::string name;
    std::string initial;
    std::string handle;
  };
  for (const Case& c : std::vector<Case>{{"ana@example.com", "Ana <b>Lima</b>", "Ana <b>Lima</b>", "A",
                                          "@ana \u00B7 ana@example.com"},
                                         {std::nullopt, "", "ana", "A", "@ana"}}) {
    SignedIn world(c.email, c.displayName);
    auto page = world.page(world.home() / ".claude" / "settings.json");
    show(*page);
    EXPECT_EQ(page->header()->titleView()->text(), "Account");
    EXPECT_EQ(page->nameView()->text().toStdString(), c.name);
    EXPECT_EQ(page->nameView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->avatar()->initial().toStdString(), c.initial);
    EXPECT_EQ(page->handleView()->text().toStdString(), c.handle);
    EXPECT_TRUE(page->handleView()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(page->settingsFileView()->text(), "~/.claude/settings.json");
    EXPECT_EQ(page->ownFilesView()->text(), "~/.quorvalent");
    savePicture(*page, c.email ? "account_page" : "account_page_no_email");
  }

  // A settings file outside the home folder shows whole, and clicking it opens nothing.
  SignedIn world("ana@example.com", std::nullopt);
  const std::filesystem::path elsewhere = "/srv/shared/claude/settings.json";
  auto page = world.page(elsewhere);
  show(*page);
  WrappingText* path = page->settingsFileView();
  EXPECT_EQ(path->text().toStdString(), elsewhere.string());
  EXPECT_TRUE(path->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  QTest::mouseClick(path, Qt::LeftButton);
  QTest::mouseDClick(path, Qt::LeftButton);
  EXPECT_TRUE(world.opened.empty());
  savePicture(*page, "account_page_outside_home");
}

// A settings file anywhere, its path of any length, with a folder name longer than any line: the
// path wraps within the page at the width of a small screen's window and of a wide one, never
// widening it, and shows whole.
TEST(AccountPage, APathOfAnyLengthWrapsWithinThePage) {
  SignedIn world("ana@example.com", std::nullopt);
  const int least = world.page(world.home() / ".claude" / "settings.json")->minimumSizeHint().width();
  for (const std::filesystem::path& file :
       {std::filesystem::path("/srv/shared/claude/settings.json"),
        std::filesystem::path("/srv") / std::string(140, 'x') / "settings.json",
        world.home() / "team" / std::string(90, 'y') / "claude" / "settings.json"}) {
    SCOPED_TRACE(file.string());
    auto page = world.page(file);
    EXPECT_LE(page->minimumSizeHint().width(), least);
    for (const QSize size : {QSize(427, 700), QSize(820, 760)}) {
      page->resize(size);
      page->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
      settleLayouts();
      EXPECT_TRUE(failuresOf([&] { detail::grabAndCheck(*page, "account-path"); }).empty()) << size.width();
      WrappingText* path = page->settingsFileView();
      EXPECT_LE(path->mapTo(page.get(), QPoint(path->width(), 0)).x(), size.width());
    }
    if (file.string().size() > 150) savePicture(*page, "account_page_long_path");
  }
}

TEST(AccountPage, TermsAndPrivacyOpenTheSitesPages) {
  SignedIn world("ana@example.com", std::nullopt);
  auto page = world.page(world.home() / ".claude" / "settings.json");
  show(*page);
  QTest::mouseClick(page->termsLink(), Qt::LeftButton);
  QTest::mouseClick(page->privacyLink(), Qt::LeftButton);
  EXPECT_EQ(world.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://quorvalent.example/site/legal/terms")),
                                             QUrl(QStringLiteral("https://quorvalent.example/site/legal/privacy"))}));
}

TEST(AccountPage, TheTrayBoxStoresTheSettingAndFollowsAChangeMadeElsewhere) {
  SignedIn world("ana@example.com", std::nullopt);
  auto page = world.page(world.home() / ".claude" / "settings.json");
  show(*page);
  QCheckBox* box = page->trayToggle();
  EXPECT_EQ(box->text(), "Show Quorvalent in the system tray");
  EXPECT_TRUE(box->isChecked());  // on while nothing is stored
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  EXPECT_FALSE(box->isChecked());
  // Read back from the store by a new reader.
  EXPECT_FALSE(StoredTraySetting(QString::fromStdString((world.root.path() / "settings.ini").string())).value());
  world.tray.store(true);
  EXPECT_TRUE(box->isChecked());
}

TEST(AccountPage, TheDeletionDialogAsksForThePhraseAndEveryOpeningStartsEmpty) {
  SignedIn world("ana@example.com", std::nullopt);
  auto page = world.page(world.home() / ".claude" / "settings.json");
  show(*page);
  QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
  DeleteAccountDialog* dialog = page->deleteDialog();
  ASSERT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->windowTitle(), "Delete your account?");
  EXPECT_EQ(dialog->messageView()->text(),
            "Your settings and memberships are removed for good. An organization that has no other owner has to get "
            "one first. To confirm, type \u201Cdelete my account\u201D.");
  EXPECT_EQ(dialog->phraseField()->placeholderText(), "delete my account");
  struct Typed {
    QString text;
    bool enables;
  };
  for (const Typed& typed : std::vector<Typed>{{" Delete My Account ", true},
                                                {"delete my account.", false},
                                                {"delete my", false},
                                                {"DELETE MY ACCOUNT", true}}) {
    dialog->phraseField()->clear();
    QTest::keyClicks(dialog->phraseField(), typed.text);
    EXPECT_EQ(dialog->deleteButton()->isEnabled(), typed.enables) << typed.text.toStdString();
  }
  savePicture(*dialog, "account_delete_dialog");
  // Cancel keeps the text until the next opening, which starts empty.
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->phraseField()->text(), "DELETE MY ACCOUNT");
  QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->phraseField()->text().isEmpty());
  EXPECT_FALSE(dialog->deleteButton()->isEnabled());
  EXPECT_TRUE(world.backend->calls("deleteAccount").empty());
}

TEST(AccountPage, AConfirmedDeletionSignsOutWithTheNoticeAndARefusedOneStaysSignedIn) {
  {
    SignedIn world("ana@example.com", std::nullopt);
    auto page = world.page(world.home() / ".claude" / "settings.json");
    show(*page);
    world.backend->fail("deleteAccount", BackendError::unexpected("down"));
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QTest::keyClicks(page->deleteDialog()->phraseField(), "delete my account");
    QTest::mouseClick(page->deleteDialog()->deleteButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->deleteDialog()->isVisible());
    EXPECT_EQ(world.backend->calls("deleteAccount").size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SessionModel::Ready>(world.session->stage()));
    ASSERT_NE(page->noticeBanner()->banner(), nullptr);
    EXPECT_EQ(page->noticeBanner()->banner()->tone(), Tone::danger);
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    QTest::qWait(400);  // the banner has faded in
    savePicture(*page, "account_page_refused");
  }
  SignedIn world("ana@example.com", std::nullopt);
  auto page = world.page(world.home() / ".claude" / "settings.json");
  show(*page);
  QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
  QTest::keyClicks(page->deleteDialog()->phraseField(), "delete my account");
  QTest::mouseClick(page->deleteDialog()->deleteButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::holds_alternative<SessionModel::SignedOut>(world.session->stage()));
  ASSERT_TRUE(world.session->notice());
  EXPECT_EQ(world.session->notice()->text, "Your account is deleted.");
}

TEST(AccountPage, WhileASignOutIsHeldSignOutAndDeleteAreDisabled) {
  SignedIn world("ana@example.com", std::nullopt, true);
  auto page = world.page(world.home() / ".claude" / "settings.json");
  show(*page);
  QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
  ASSERT_GT(world.held.held(), 0u);
  EXPECT_FALSE(page->signOutButton()->isEnabled());
  EXPECT_FALSE(page->deleteButton()->isEnabled());
  savePicture(*page, "account_page_signing_out");
  world.held.releaseAll();
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::holds_alternative<SessionModel::SignedOut>(world.session->stage()));
}

#include "account_page_test.moc"

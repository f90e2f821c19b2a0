#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/github_accounts_page.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "support/github_fake.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

const GitHubTime start{std::chrono::seconds(1'800'000'000)};

std::string codeJSON(const std::string& user, const std::string& address) {
  return R"({"device_code":"D-)" + user + R"(","user_code":")" + user + R"(","verification_uri":")" + address +
         R"(","expires_in":900,"interval":5})";
}
const FakeAnswer pending{200, R"({"error":"authorization_pending"})"};

// The page over the accounts model on the scripted GitHub, with the keyring in memory, polls
// that wait until released, and the addresses handed to the browser recorded.
struct AccountsPage {
  FakeGitHub github;
  InMemorySecretStore secrets;
  InlineTasks tasks;
  HeldWait wait;
  std::vector<QUrl> opened;
  std::shared_ptr<GitHubAccountsModel> model;
  std::unique_ptr<GitHubAccountsPage> page;

  explicit AccountsPage(std::string clientID = "Iv1.app")
      : model(std::make_shared<GitHubAccountsModel>(github.client(), secrets, std::move(clientID), "quorvalent-app",
                                                    [] { return start; }, wait, tasks)) {
    github.setFallback([this](const LoggedRequest& request) {
      std::lock_guard lock(mutex);
      const auto found = routes.find(request.line());
      return found == routes.end() ? FakeAnswer{404, R"({"message":"Not Found"})"} : found->second;
    });
  }
  ~AccountsPage() { model->cancelConnecting(); }

  void route(const std::string& request, FakeAnswer answer) {
    std::lock_guard lock(mutex);
    routes[request] = std::move(answer);
  }
  GitHubUser connected(std::int64_t id, const std::string& login, std::optional<std::string> name = std::nullopt) {
    const GitHubUser user{id, login, std::nullopt, std::move(name)};
    GitHubTokenSource source(github.client(), secrets, "Iv1.app", [] { return start; });
    EXPECT_TRUE(source.storeAccount({user, {"ghu_" + login, std::nullopt, std::nullopt, std::nullopt}}));
    return user;
  }
  void show() {
    page = std::make_unique<GitHubAccountsPage>(model, [this](const QUrl& address) { opened.push_back(address); });
    page->resize(760, 640);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    settle();
  }
  void settle() const {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  void click(QAbstractButton* button) const {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  void look(const std::string& name) const {
    settle();
    QTest::qWait(300);  // notice banners fade in
    savePicture(*page, "github_accounts_" + name);
  }
  std::size_t polls() const {
    std::size_t count = 0;
    for (const auto& line : github.lines()) count += line == "POST /web/login/oauth/access_token" ? 1 : 0;
    return count;
  }

  std::mutex mutex;
  std::map<std::string, FakeAnswer> routes;
};

QStringList logins(const GitHubAccountsPage& page) {
  QStringList out;
  for (const GitHubAccountRow* row : page.accountRows()) out << row->loginView()->text();
  return out;
}

}  // namespace

TEST(GitHubAccountsPage, WithoutAClientIdItWarnsOffersNoConnectionAndShowsTheEmptyState) {
  AccountsPage shown("");
  shown.show();
  EXPECT_TRUE(shown.page->noClientBanner()->isVisible());
  EXPECT_EQ(shown.page->noClientBanner()->textView()->text(),
            "This build has no GitHub app to connect through. Set QVT_GITHUB_CLIENT_ID, run the configure script and "
            "build again.");
  EXPECT_FALSE(shown.page->connectButton()->isVisible());
  EXPECT_TRUE(shown.page->emptyState()->isVisible());
  EXPECT_EQ(shown.page->windowTitle(), "GitHub accounts");
  shown.look("no_client_id");
}

TEST(GitHubAccountsPage, AConnectionShowsTheCodeCopiesItOpensGitHubAndListsTheAccountItGranted) {
  AccountsPage shown;
  shown.connected(3, "mona", "<b>Mona</b>");
  shown.show();
  ASSERT_TRUE(shown.page->connectButton()->isVisible());
  EXPECT_FALSE(shown.page->noClientBanner()->isVisible());
  EXPECT_EQ(logins(*shown.page), QStringList{"mona"});
  EXPECT_EQ(shown.page->accountRows()[0]->nameView()->text(), "<b>Mona</b>");
  EXPECT_EQ(shown.page->accountRows()[0]->nameView()->textFormat(), Qt::PlainText);

  shown.github.script({{200, codeJSON("WDJB-MJHT", "https://github.com/login/device")},
                       {200, R"({"access_token":"ghu_new"})"},
                       {200, R"({"id":7,"login":"octo","name":""})"}});
  shown.click(shown.page->connectButton());
  EXPECT_FALSE(shown.page->connectButton()->isVisible());
  DeviceCode* code = shown.page->deviceCode();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->codeView()->text(), "WDJB-MJHT");
  EXPECT_EQ(code->codeView()->accessibleName(), "Code W D J B - M J H T");
  EXPECT_EQ(code->waitingView()->text(), "Waiting for you at https://github.com/login/device.");
  shown.look("code");

  QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
  shown.click(code->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "WDJB-MJHT");
  EXPECT_TRUE(code->isCopied());
  EXPECT_EQ(code->waitingView()->text(), "The code is copied. Waiting for you to finish at GitHub.");
  EXPECT_EQ(shown.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://github.com/login/device"))});
  shown.look("code_copied");

  // GitHub grants the token at the next poll.
  ASSERT_TRUE(shown.wait.release(0));
  shown.settle();
  EXPECT_EQ(shown.page->deviceCode(), nullptr);
  ASSERT_TRUE(shown.page->noticeBanner()->banner());
  EXPECT_EQ(shown.page->noticeBanner()->banner()->text(), "Connected octo.");
  EXPECT_EQ(logins(*shown.page), (QStringList{"mona", "octo"}));
  // An empty name shows the login alone.
  EXPECT_FALSE(shown.page->accountRows()[1]->nameView()->isVisible());
  EXPECT_TRUE(shown.page->connectButton()->isVisible());
  shown.look("connected");
}

TEST(GitHubAccountsPage, AnAddressThatIsNoWebAddressIsNeverOpenedButTheCodeIsCopied) {
  for (const std::string address : {"file:///x", "javascript:alert(1)", "https://", "not an address"}) {
    SCOPED_TRACE(address);
    AccountsPage shown;
    shown.show();
    shown.github.script({{200, codeJSON("ABCD-EFGH", address)}});
    shown.click(shown.page->connectButton());
    ASSERT_NE(shown.page->deviceCode(), nullptr);
    shown.click(shown.page->deviceCode()->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABCD-EFGH");
    EXPECT_TRUE(shown.opened.empty());
  }
}

TEST(GitHubAccountsPage, ADeclinedCodeOffersToStartAgainAndCancelStopsThePolling) {
  AccountsPage shown;
  shown.show();
  shown.github.script({{200, codeJSON("AAAA-1111", "https://github.com/login/device")},
                       {200, R"({"error":"access_denied"})"},
                       {200, codeJSON("BBBB-2222", "https://github.com/login/device")}});
  shown.click(shown.page->connectButton());
  ASSERT_TRUE(shown.wait.release(0));
  shown.settle();
  ASSERT_NE(shown.page->failedBanner(), nullptr);
  EXPECT_EQ(shown.page->failedBanner()->text(), "You declined at GitHub. Nothing was connected.");
  EXPECT_EQ(shown.page->deviceCode(), nullptr);
  EXPECT_FALSE(shown.page->connectButton()->isVisible());
  EXPECT_FALSE(shown.page->emptyState()->isVisible());
  shown.look("declined");

  shown.click(shown.page->startAgainButton());
  ASSERT_NE(shown.page->deviceCode(), nullptr);
  EXPECT_EQ(shown.page->deviceCode()->codeView()->text(), "BBBB-2222");
  EXPECT_FALSE(shown.page->deviceCode()->isCopied());
  EXPECT_EQ(shown.page->failedBanner(), nullptr);

  const std::size_t polled = shown.polls();
  shown.click(shown.page->deviceCode()->cancelButton());
  EXPECT_EQ(shown.wait.held(), 0u);
  EXPECT_EQ(shown.page->deviceCode(), nullptr);
  EXPECT_TRUE(shown.page->connectButton()->isVisible());
  EXPECT_TRUE(shown.page->emptyState()->isVisible());
  EXPECT_EQ(shown.polls(), polled);
}

TEST(GitHubAccountsPage, DisconnectingAsksFirstAndOnlyAConfirmationRemovesTheTokensAndTheRow) {
  AccountsPage shown;
  const GitHubUser ana = shown.connected(1, "ana");
  shown.connected(2, "bo");
  shown.route("GET /user/installations", {200, R"({"installations":[{"id":3,"account":{"id":9,"login":"acme"},)"
                                                R"("repository_selection":"all"}]})"});
  shown.route("GET /user/installations/3/repositories",
              {200, R"({"total_count":1,"repositories":[{"id":1,"name":"web","full_name":"acme/web",)"
                    R"("owner":{"login":"acme"},"private":false,"default_branch":"main","archived":false}]})"});
  shown.show();
  QCoro::waitFor(shown.model->loadRepositories(ana));
  shown.settle();
  ASSERT_EQ(logins(*shown.page), (QStringList{"ana", "bo"}));
  ASSERT_NE(shown.page->accountRows()[0]->reachBadge(), nullptr);
  EXPECT_EQ(shown.page->accountRows()[0]->reachBadge()->text(), "1 repository in reach");
  EXPECT_EQ(shown.page->accountRows()[1]->reachBadge(), nullptr);
  EXPECT_EQ(shown.page->accountRows()[0]->disconnectButton()->accessibleName(), "Disconnect ana");
  shown.look("accounts");

  shown.click(shown.page->accountRows()[0]->disconnectButton());
  ASSERT_NE(shown.page->confirmation(), nullptr);
  EXPECT_EQ(shown.page->confirmation()->text(), "Disconnect ana?");
  EXPECT_EQ(shown.page->disconnecting(), ana);
  shown.click(shown.page->confirmation()->button(QMessageBox::Cancel));
  EXPECT_FALSE(shown.page->disconnecting());
  EXPECT_EQ(logins(*shown.page), (QStringList{"ana", "bo"}));
  EXPECT_TRUE(*shown.secrets.read("github-1"));

  shown.click(shown.page->accountRows()[0]->disconnectButton());
  QMessageBox* confirmation = shown.page->confirmation();
  ASSERT_NE(confirmation, nullptr);
  QAbstractButton* disconnect = nullptr;
  for (QAbstractButton* button : confirmation->buttons()) {
    if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole) disconnect = button;
  }
  ASSERT_NE(disconnect, nullptr);
  EXPECT_EQ(disconnect->text(), "Disconnect");
  shown.click(disconnect);
  EXPECT_FALSE(shown.page->disconnecting());
  EXPECT_FALSE(*shown.secrets.read("github-1"));
  EXPECT_EQ(logins(*shown.page), QStringList{"bo"});
  shown.look("disconnected");
}

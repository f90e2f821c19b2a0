#include "accounts/github_accounts_model.hpp"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "support/github_fake.hpp"

namespace qv {

// Failures name the state, not its bytes.
void PrintTo(const GitHubAccountsModel::Connecting& connecting, std::ostream* out) {
  using Case = GitHubAccountsModel::Connecting::Case;
  switch (connecting.kind) {
    case Case::idle: *out << "idle"; break;
    case Case::showingCode: *out << "showingCode(" << connecting.code->deviceCode << ")"; break;
    case Case::failed: *out << "failed(" << connecting.text << ")"; break;
  }
}

namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeGitHub;
using testing::LoggedRequest;
using Connecting = GitHubAccountsModel::Connecting;

const GitHubTime start{std::chrono::seconds(1'800'000'000)};
const std::string tooOld(GitHubAccountsModel::codeTooOldText);
const std::string unexpectedText = "GitHub answered with an error. Try again.";

std::string codeJSON(const std::string& device, std::int64_t expiresIn, std::int64_t interval) {
  return R"({"device_code":")" + device + R"(","user_code":"U-)" + device +
         R"(","verification_uri":"https://github.com/login/device","expires_in":)" + std::to_string(expiresIn) +
         R"(,"interval":)" + std::to_string(interval) + "}";
}
GitHubDeviceCode code(const std::string& device, std::int64_t expiresIn = 900, std::int64_t interval = 5) {
  return {device, "U-" + device, "https://github.com/login/device", expiresIn, interval};
}
const FakeAnswer pending{200, R"({"error":"authorization_pending"})"};

std::string repositoryJSON(std::int64_t id, const std::string& owner, const std::string& name) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","full_name":")" + owner + "/" + name +
         R"(","owner":{"login":")" + owner + R"("},"private":false,"default_branch":"main","archived":false})";
}
std::string repositoriesJSON(const std::vector<std::string>& repositories) {
  std::string items;
  for (const auto& each : repositories) items += std::string(items.empty() ? "" : ",") + each;
  return R"({"total_count":)" + std::to_string(repositories.size()) + R"(,"repositories":[)" + items + "]}";
}
std::string installationsJSON(const std::vector<int>& ids) {
  std::string items;
  for (const int id : ids) {
    items += std::string(items.empty() ? "" : ",") + R"({"id":)" + std::to_string(id) +
             R"(,"account":{"id":9,"login":"acme"},"repository_selection":"all"})";
  }
  return R"({"installations":[)" + items + "]}";
}

// The in-memory store, whose writes can be made to fail as the keyring's would.
class FailingSecrets final : public SecretStore {
 public:
  bool failWrites = false;
  std::expected<std::optional<SecretBytes>, KeychainError> read(std::string_view account) override {
    return inner.read(account);
  }
  std::expected<void, KeychainError> write(const std::optional<SecretBytes>& bytes, std::string_view account) override {
    if (failWrites) return std::unexpected(KeychainError{"test", 7, "The keyring is locked."});
    return inner.write(bytes, account);
  }
  std::expected<std::vector<std::string>, KeychainError> listAccounts() override { return inner.listAccounts(); }

 private:
  InMemorySecretStore inner;
};

// A model over the scripted GitHub. Requests nothing scripted answers go to `routes`, by
// "METHOD /path" and the token they carry ("GET /user/installations ghu_a").
template <typename Executor, typename Waiting>
struct Accounts {
  FakeGitHub github;
  FailingSecrets secrets;
  Executor tasks;
  Waiting wait;
  std::shared_ptr<GitHubAccountsModel> model;

  // The model's clock moves on this many seconds with every poll sent, as if each took that long.
  std::int64_t secondsPerPoll = 0;

  explicit Accounts(std::string clientID = "Iv1.app", std::string appName = "quorvalent-app")
      : model(std::make_shared<GitHubAccountsModel>(
            github.client(), secrets, std::move(clientID), std::move(appName),
            [this] { return start + std::chrono::seconds(secondsPerPoll * std::ssize(polls())); }, wait, tasks)) {
    github.setFallback([this](const LoggedRequest& request) {
      std::string token;
      for (const auto& [name, value] : request.headers) {
        if (name == "Authorization") token = value.substr(std::string_view("Bearer ").size());
      }
      std::lock_guard lock(mutex);
      const auto found = routes.find(request.line() + " " + token);
      return found == routes.end() ? FakeAnswer{404, R"({"message":"Not Found"})"} : found->second;
    });
  }

  void route(const std::string& request, FakeAnswer answer) {
    std::lock_guard lock(mutex);
    routes[request] = std::move(answer);
  }
  // A connected account whose token never ends, so nothing is refreshed.
  GitHubUser connected(std::int64_t id, const std::string& login, std::optional<GitHubTime> end = std::nullopt) {
    const GitHubUser user{id, login, std::nullopt, std::nullopt};
    GitHubTokenSource source(github.client(), secrets, "Iv1.app", [] { return start; });
    EXPECT_TRUE(source.storeAccount({user, {"ghu_" + login, end, std::nullopt, std::nullopt}}));
    return user;
  }
  // The device codes polled, in order.
  std::vector<std::string> polls() const {
    std::vector<std::string> codes;
    for (const auto& request : github.log()) {
      if (request.line() == "POST /web/login/oauth/access_token") codes.push_back(request.queryValue("device_code"));
    }
    return codes;
  }
  std::vector<std::string> lines() const { return github.lines(); }
  std::string noticeText() const { return model->notice() ? model->notice()->text : "(none)"; }

  std::mutex mutex;
  std::map<std::string, FakeAnswer> routes;
};

using Inline = Accounts<InlineTasks, RecordedWait>;
using Waiting = Accounts<InlineTasks, HeldWait>;
using Held = Accounts<HeldTasks, HeldWait>;

std::vector<std::string> fullNames(const std::vector<GitHubRepository>& repositories) {
  std::vector<std::string> names;
  for (const auto& each : repositories) names.push_back(each.fullName);
  return names;
}

ManagedRepository registered(std::int64_t githubId, std::string owner, std::string name) {
  return {UUID::random(), UUID::random(), githubId, std::move(owner), std::move(name), "main"};
}

}  // namespace

TEST(GitHubAccountsModel, ConnectsAfterWaitingEachIntervalGitHubAsksFor) {
  Inline accounts;
  accounts.github.script({{200, codeJSON("D", 900, 5)},
                          pending,
                          {200, R"({"error":"slow_down","interval":10})"},
                          {200, R"({"access_token":"ghu_new","token_type":"bearer"})"},
                          {200, R"({"id":7,"login":"octo"})"}});
  accounts.model->connect();

  EXPECT_EQ(accounts.wait.asked(), (std::vector<std::int64_t>{5, 5, 10}));
  EXPECT_EQ(accounts.polls(), (std::vector<std::string>{"D", "D", "D"}));
  EXPECT_EQ(accounts.model->connecting(), Connecting::idle());
  EXPECT_EQ(accounts.model->accounts(), (std::vector<GitHubUser>{{7, "octo", std::nullopt, std::nullopt}}));
  EXPECT_EQ(accounts.model->notice(), Notice::success("Connected octo."));
  ASSERT_TRUE(accounts.model->attempt());
  EXPECT_FALSE(accounts.model->attempt().value().isRunning());  // kept until the next connect
  EXPECT_EQ(QCoro::waitFor(accounts.model->accessToken(accounts.model->accounts().at(0))), "ghu_new");
}

TEST(GitHubAccountsModel, AnAttemptThatConnectsNothingSaysWhy) {
  struct Case {
    std::string name;
    std::vector<FakeAnswer> answers;
    Connecting ends;
    std::vector<std::int64_t> waits;
  };
  const std::vector<Case> cases = {
      {"declined", {{200, codeJSON("D", 900, 5)}, {200, R"({"error":"access_denied"})"}},
       Connecting::failed("You declined at GitHub. Nothing was connected."), {5}},
      {"expired", {{200, codeJSON("D", 900, 5)}, {200, R"({"error":"expired_token"})"}},
       Connecting::failed(tooOld), {5}},
      {"too old from the start", {{200, codeJSON("D", 0, 5)}}, Connecting::failed(tooOld), {}},
      // The poll after the wait that uses up the time is the last.
      {"time used up", {{200, codeJSON("D", 10, 5)}, pending, pending}, Connecting::failed(tooOld), {5, 5}},
      {"no code", {{500, R"({"message":"boom"})"}}, Connecting::failed(unexpectedText), {}},
      {"poll refused", {{200, codeJSON("D", 900, 5)}, {502, "{}"}}, Connecting::failed(unexpectedText), {5}},
      {"user unknown",
       {{200, codeJSON("D", 900, 5)}, {200, R"({"access_token":"ghu_new"})"}, {401, R"({"message":"Bad"})"}},
       Connecting::failed("GitHub asks you to connect the account again."), {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inline accounts;
    accounts.github.script(c.answers);
    accounts.model->connect();
    EXPECT_EQ(accounts.model->connecting(), c.ends);
    EXPECT_EQ(accounts.wait.asked(), c.waits);
    EXPECT_EQ(accounts.lines().size(), c.answers.size());  // nothing asked after the end
    EXPECT_FALSE(accounts.model->notice());
    EXPECT_TRUE(accounts.model->accounts().empty());
  }

  // Storing the account fails: the attempt fails with the keyring's words.
  Inline accounts;
  accounts.github.script({{200, codeJSON("D", 900, 5)}, {200, R"({"access_token":"ghu_new"})"},
                          {200, R"({"id":7,"login":"octo"})"}});
  accounts.secrets.failWrites = true;
  accounts.model->connect();
  EXPECT_EQ(accounts.model->connecting(), Connecting::failed("The keyring refused: The keyring is locked."));
}

TEST(GitHubAccountsModel, PollsPauseEvenWhenGitHubAsksForNoPauseAndEndOnceTheCodeRunsOutOnTheClock) {
  struct Case {
    std::string name;
    std::int64_t interval;
    FakeAnswer answer;
    std::int64_t secondsPerPoll;
    std::vector<std::int64_t> waits;
  };
  const std::vector<std::int64_t> sixPauses(6, 5);
  const std::vector<Case> cases = {
      {"interval 0", 0, pending, 0, sixPauses},
      {"interval -1", -1, pending, 0, sixPauses},
      {"slow down to 0", 5, {200, R"({"error":"slow_down","interval":0})"}, 0, sixPauses},
      // Two polls of 20 seconds each use up the 30 seconds, whatever the pauses.
      {"slow requests", 5, pending, 20, {5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inline accounts;
    accounts.secondsPerPoll = c.secondsPerPoll;
    // GitHub itself gives up after 30 polls.
    accounts.github.script({{200, codeJSON("D", 30, c.interval)}});
    accounts.github.script(std::vector<FakeAnswer>(30, c.answer));
    accounts.route("POST /web/login/oauth/access_token ", {200, R"({"error":"expired_token"})"});
    accounts.model->connect();
    EXPECT_EQ(accounts.model->connecting(), Connecting::failed(tooOld));
    EXPECT_EQ(accounts.wait.asked(), c.waits);
    EXPECT_EQ(accounts.polls().size(), c.waits.size());
  }
}

TEST(GitHubAccountsModel, NoPauseGoesPastTheCodesTimeHoweverLongAnIntervalGitHubAsksFor) {
  constexpr std::int64_t longest = std::numeric_limits<std::int64_t>::max();
  const FakeAnswer slowDown{200, R"({"error":"slow_down"})"};
  struct Case {
    std::string name;
    std::int64_t expiresIn;
    std::int64_t interval;
    std::vector<FakeAnswer> answers;
    std::int64_t secondsPerPoll;
    std::vector<std::int64_t> waits;
  };
  const std::vector<Case> cases = {
      {"interval 100000000", 10, 100'000'000, {pending}, 0, {10}},
      {"interval at the largest count", 10, longest, {pending}, 0, {10}},
      {"slowed down to the largest count", 10, 5, {{200, R"({"error":"slow_down","interval":9223372036854775807})"}, pending},
       0, {5, 5}},
      // Five seconds more than nearly the largest count is the largest count; the 2 seconds left
      // are the last pause.
      {"slowed down past the largest count", longest, longest - 2, {slowDown, pending}, 0, {longest - 2, 2}},
      // A poll that takes 25 seconds leaves 5 of the 30 to wait.
      {"slow requests", 30, 10, {pending, pending}, 25, {10, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inline accounts;
    accounts.secondsPerPoll = c.secondsPerPoll;
    accounts.github.script({{200, codeJSON("D", c.expiresIn, c.interval)}});
    accounts.github.script(c.answers);
    accounts.route("POST /web/login/oauth/access_token ", {200, R"({"error":"expired_token"})"});
    accounts.model->connect();
    EXPECT_EQ(accounts.model->connecting(), Connecting::failed(tooOld));
    EXPECT_EQ(accounts.wait.asked(), c.waits);
    EXPECT_EQ(accounts.polls().size(), c.waits.size());
  }
}

TEST(GitHubAccountsModel, CancellingDuringAWaitReturnsToIdleWithoutAnotherPoll) {
  Waiting accounts;
  accounts.github.script({{200, codeJSON("D", 900, 5)}, pending});
  accounts.model->connect();
  ASSERT_TRUE(accounts.wait.release(0));  // the first poll answers pending
  ASSERT_EQ(accounts.wait.held(), 1u);
  EXPECT_EQ(accounts.model->connecting(), Connecting::showingCode(code("D")));

  accounts.model->cancelConnecting();
  EXPECT_EQ(accounts.wait.held(), 0u);
  EXPECT_EQ(accounts.model->connecting(), Connecting::idle());
  EXPECT_FALSE(accounts.model->attempt());
  EXPECT_FALSE(accounts.model->notice());
  EXPECT_EQ(accounts.polls(), std::vector<std::string>{"D"});
}

TEST(GitHubAccountsModel, AnAttemptReplacedWhileItsPollIsOutLeavesTheNewerCodeShown) {
  // The first attempt's poll is still to run when the second attempt shows its code: it runs
  // cancelled, and connects nothing even where GitHub would answer with a token.
  for (const bool authorized : {false, true}) {
    SCOPED_TRACE(authorized);
    Held accounts;
    accounts.github.script({{200, codeJSON("D1", 900, 5)}, {200, codeJSON("D2", 900, 5)}});
    accounts.route("POST /web/login/oauth/access_token ",
                   authorized ? FakeAnswer{200, R"({"access_token":"ghu_old"})"} : pending);
    accounts.route("GET /user ghu_old", {200, R"({"id":7,"login":"octo"})"});
    accounts.model->connect();
    const auto first = accounts.model->attempt().value();
    ASSERT_TRUE(accounts.tasks.release(0));  // the first code
    ASSERT_TRUE(accounts.wait.release(0));   // its poll is now out, held
    ASSERT_EQ(accounts.tasks.held(), 1u);

    accounts.model->connect();
    EXPECT_EQ(accounts.model->connecting(), Connecting::showingCode(code("D1")));  // until the new code is in
    ASSERT_TRUE(accounts.tasks.release(2));
    EXPECT_EQ(accounts.model->connecting(), Connecting::showingCode(code("D2")));

    accounts.tasks.release(1);  // the first poll
    accounts.tasks.releaseAll();
    EXPECT_FALSE(first.isRunning());
    EXPECT_TRUE(accounts.model->attempt().value().isRunning());
    EXPECT_EQ(accounts.model->connecting(), Connecting::showingCode(code("D2")));
    EXPECT_FALSE(accounts.model->notice());
    EXPECT_TRUE(accounts.model->accounts().empty());
    EXPECT_TRUE(accounts.secrets.listAccounts().value().empty());
    accounts.model->cancelConnecting();
  }
}

TEST(GitHubAccountsModel, ATokenForARepositoryComesFromAnAccountThatReachesIt) {
  Inline accounts;
  const auto ana = accounts.connected(1, "ana");
  accounts.connected(2, "bo");
  QCoro::waitFor(accounts.model->load());
  const auto shop = registered(55, "acme", "shop");

  // In no loaded list: each account in turn; the first fetch's 404 leaves no word.
  accounts.route("GET /repos/acme/shop ghu_bo", {200, repositoryJSON(55, "acme", "shop")});
  EXPECT_EQ(QCoro::waitFor(accounts.model->tokenForRepository(shop)), "ghu_bo");
  EXPECT_FALSE(accounts.model->notice());
  EXPECT_EQ(accounts.lines(), (std::vector<std::string>{"GET /repos/acme/shop", "GET /repos/acme/shop"}));

  // The name now leads to another repository (deleted and made again): nobody reaches it.
  accounts.route("GET /repos/acme/shop ghu_ana", {200, repositoryJSON(56, "acme", "shop")});
  accounts.route("GET /repos/acme/shop ghu_bo", {200, repositoryJSON(56, "acme", "shop")});
  EXPECT_EQ(QCoro::waitFor(accounts.model->tokenForRepository(shop)), std::nullopt);
  EXPECT_EQ(accounts.noticeText(),
            "None of the connected GitHub accounts can reach acme/shop. Connect an account that can, or install the "
            "GitHub app for that repository.");

  // In a loaded list: that account's token, nothing fetched.
  accounts.route("GET /user/installations ghu_ana", {200, installationsJSON({3})});
  accounts.route("GET /user/installations/3/repositories ghu_ana",
                 {200, repositoriesJSON({repositoryJSON(55, "acme", "shop")})});
  QCoro::waitFor(accounts.model->loadRepositories(ana));
  const auto asked = accounts.lines().size();
  EXPECT_EQ(QCoro::waitFor(accounts.model->tokenForRepository(shop)), "ghu_ana");
  EXPECT_EQ(accounts.lines().size(), asked);
}

TEST(GitHubAccountsModel, ALoadedListWhoseAccountHasNoTokenAnswersAloneAndNoAccountsAskNothing) {
  Inline accounts;
  const auto due = accounts.connected(1, "ana");
  accounts.route("GET /user/installations ghu_ana", {200, installationsJSON({3})});
  accounts.route("GET /user/installations/3/repositories ghu_ana",
                 {200, repositoriesJSON({repositoryJSON(55, "acme", "shop")})});
  QCoro::waitFor(accounts.model->load());
  QCoro::waitFor(accounts.model->loadRepositories(due));
  // Its token ends now and there is no refresh token; the second account could reach it.
  accounts.connected(1, "ana", start);
  accounts.connected(2, "bo");
  QCoro::waitFor(accounts.model->load());
  accounts.route("GET /repos/acme/shop ghu_bo", {200, repositoryJSON(55, "acme", "shop")});
  const auto asked = accounts.lines().size();

  EXPECT_EQ(QCoro::waitFor(accounts.model->tokenForRepository(registered(55, "acme", "shop"))), std::nullopt);
  EXPECT_EQ(accounts.noticeText(), "GitHub asks you to connect the account again.");
  EXPECT_EQ(accounts.lines().size(), asked);

  Inline none;
  EXPECT_EQ(QCoro::waitFor(none.model->tokenForRepository(registered(55, "acme", "shop"))), std::nullopt);
  EXPECT_TRUE(none.noticeText().starts_with("None of the connected GitHub accounts can reach acme/shop."));
  EXPECT_TRUE(none.lines().empty());
}

TEST(GitHubAccountsModel, LoadingAllRepositoriesGoesOnPastAFailingAccountAndKeepsItsList) {
  Inline accounts;
  const auto ana = accounts.connected(1, "ana");
  const auto bo = accounts.connected(2, "bo");
  const auto cy = accounts.connected(3, "cy");
  QCoro::waitFor(accounts.model->load());
  accounts.route("GET /user/installations ghu_ana", {200, installationsJSON({10, 11})});
  accounts.route("GET /user/installations/10/repositories ghu_ana",
                 {200, repositoriesJSON({repositoryJSON(1, "acme", "Zed"), repositoryJSON(2, "acme", "alpha")})});
  accounts.route("GET /user/installations/11/repositories ghu_ana",
                 {200, repositoriesJSON({repositoryJSON(3, "Acme", "beta"), repositoryJSON(2, "acme", "alpha")})});
  accounts.route("GET /user/installations ghu_bo", {200, installationsJSON({20})});
  accounts.route("GET /user/installations/20/repositories ghu_bo",
                 {200, repositoriesJSON({repositoryJSON(4, "bo", "site")})});
  accounts.route("GET /user/installations ghu_cy", {200, installationsJSON({})});
  QCoro::waitFor(accounts.model->loadRepositories(bo));
  const auto boBefore = accounts.model->repositories().at(bo.id);

  accounts.route("GET /user/installations ghu_bo", {500, R"({"message":"boom"})"});
  QCoro::waitFor(accounts.model->loadAllRepositories());

  EXPECT_EQ(fullNames(accounts.model->repositories().at(ana.id)),
            (std::vector<std::string>{"acme/alpha", "acme/alpha", "Acme/beta", "acme/Zed"}));
  EXPECT_EQ(accounts.model->repositories().at(bo.id), boBefore);
  EXPECT_EQ(accounts.model->repositories().at(cy.id), std::vector<GitHubRepository>{});
  EXPECT_EQ(accounts.noticeText(), unexpectedText);
  EXPECT_FALSE(accounts.model->isLoadingRepositories());

  // A later failure of the second installation keeps the earlier list; a full success clears
  // the notice.
  accounts.route("GET /user/installations/11/repositories ghu_ana", {500, R"({"message":"boom"})"});
  QCoro::waitFor(accounts.model->loadRepositories(ana));
  EXPECT_EQ(accounts.model->repositories().at(ana.id).size(), 4u);
  accounts.route("GET /user/installations ghu_bo", {200, installationsJSON({20})});
  accounts.route("GET /user/installations/11/repositories ghu_ana", {200, repositoriesJSON({})});
  QCoro::waitFor(accounts.model->loadAllRepositories());
  EXPECT_FALSE(accounts.model->notice());
  EXPECT_EQ(fullNames(accounts.model->repositories().at(ana.id)), (std::vector<std::string>{"acme/alpha", "acme/Zed"}));
}

TEST(GitHubAccountsModel, SearchMatchesEveryWordOfTheLoadedListAndDisconnectingDropsTheAccount) {
  Inline accounts;
  const auto ana = accounts.connected(1, "ana");
  accounts.connected(2, "bo");
  QCoro::waitFor(accounts.model->load());
  EXPECT_EQ(accounts.model->repositoriesMatching(ana, "  "), std::nullopt);  // not loaded yet

  accounts.route("GET /user/installations ghu_ana", {200, installationsJSON({3})});
  accounts.route("GET /user/installations/3/repositories ghu_ana",
                 {200, repositoriesJSON({repositoryJSON(1, "org", "website"), repositoryJSON(2, "big-org", "web-app"),
                                         repositoryJSON(3, "org", "app")})});
  QCoro::waitFor(accounts.model->loadRepositories(ana));
  const auto matching = [&](std::string_view search) {
    return fullNames(accounts.model->repositoriesMatching(ana, search).value());
  };
  EXPECT_EQ(matching("  \n"), (std::vector<std::string>{"big-org/web-app", "org/app", "org/website"}));
  EXPECT_EQ(matching(" Org\xE3\x80\x80Web "), (std::vector<std::string>{"big-org/web-app", "org/website"}));
  EXPECT_EQ(matching("org/a"), (std::vector<std::string>{"org/app"}));  // "/" belongs to the word
  EXPECT_EQ(matching("ORG/WEBSITE"), (std::vector<std::string>{"org/website"}));

  accounts.secrets.failWrites = true;
  QCoro::waitFor(accounts.model->disconnect(ana));
  EXPECT_EQ(accounts.noticeText(), "The keyring refused: The keyring is locked.");
  EXPECT_EQ(accounts.model->accounts().size(), 2u);
  EXPECT_TRUE(accounts.model->repositories().contains(ana.id));

  accounts.secrets.failWrites = false;
  QCoro::waitFor(accounts.model->disconnect(ana));
  EXPECT_EQ(accounts.model->accounts(), (std::vector<GitHubUser>{{2, "bo", std::nullopt, std::nullopt}}));
  EXPECT_FALSE(accounts.model->repositories().contains(ana.id));
  EXPECT_EQ(accounts.model->repositoriesMatching(ana, ""), std::nullopt);
}

TEST(GitHubAccountsModel, ClientIdAndInstallPage) {
  EXPECT_FALSE(Inline("", "quorvalent-app").model->hasClientID());
  EXPECT_TRUE(Inline(" ", "quorvalent-app").model->hasClientID());  // white space counts as text
  Inline accounts("Iv1.app", " quorvalent-app\n");
  EXPECT_EQ(accounts.model->installURL(), accounts.github.url() + "/web/apps/quorvalent-app/installations/new");
  EXPECT_EQ(Inline("Iv1.app", "quorvalent app").model->installURL(), std::nullopt);
}

}  // namespace qv

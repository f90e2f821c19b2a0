#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTest>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "accounts/github_token_source.hpp"
#include "backend/supabase_auth.hpp"
#include "device/device_store.hpp"
#include "platform/keychain_store.hpp"
#include "services/backend/hosted_service_fixture.hpp"
#include "services/loopback_server.hpp"
#include "services/trickled_answer.hpp"
#include "shell/startup.hpp"
#include "support/access_list.hpp"
#include "support/group_of_another_user.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

JSONObject info(std::string_view text) { return JSONObject::parse(text).value(); }

const std::string completeInfo = R"({"QVTSupabaseURL":"https://q.test","QVTSupabaseKey":"anon","QVTSiteURL":"https://site.test"})";

TEST(AppConfigurationTest, ReadsTrimmedTextAndCountsAnythingElseAsMissing) {
  struct Case {
    std::string info;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {R"({})", {"QVTSupabaseURL", "QVTSupabaseKey", "QVTSiteURL"}},
      {R"({"QVTSupabaseURL":"https://q.test","QVTSupabaseKey":5,"QVTSiteURL":"https://s.test"})", {"QVTSupabaseKey"}},
      {R"({"QVTSupabaseURL":"https://","QVTSupabaseKey":"k","QVTSiteURL":"example.com"})",
       {"QVTSupabaseURL", "QVTSiteURL"}},
      {R"({"QVTSupabaseURL":"https://q.test","QVTSupabaseKey":" \n\t","QVTSiteURL":"https://s.test"})",
       {"QVTSupabaseKey"}},
      {R"({"QVTSupabaseURL":"https://q.test","QVTSupabaseKey":"k"})", {"QVTSiteURL"}},
      {R"({"QVTSupabaseURL":"https://q .test","QVTSupabaseKey":"k","QVTSiteURL":["https://s.test"]})",
       {"QVTSupabaseURL", "QVTSiteURL"}},
  };
  for (const Case& c : cases) {
    const auto loaded = AppConfiguration::load(info(c.info));
    ASSERT_FALSE(loaded) << c.info;
    EXPECT_EQ(loaded.error().names, c.missing) << c.info;
  }

  const auto loaded = AppConfiguration::load(info(
      R"({"QVTSupabaseURL":" https://q.test \n","QVTSupabaseKey":"\tanon ","QVTSiteURL":"https://site.test/x",)"
      R"("QVTGitHubClientID":" Iv1.abc\n"})"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (AppConfiguration{QUrl("https://q.test"), "anon", "Iv1.abc", "", QUrl("https://site.test/x")}));
  EXPECT_EQ(trimmedInfoString("QVTGitHubAppName", info(R"({"QVTGitHubAppName":true})")), "");
}

TEST(ThisDeviceTest, NamesTheComputerByItsPrettyNameThenItsHostNameThenComputer) {
  test::TemporaryFolder folder;
  const fs::path machineInfo = folder.path() / "machine-info";
  const auto write = [&](std::string_view text) { std::ofstream(machineInfo) << text; };
  const auto noHost = [] { return std::string(); };
  const JSONObject version = info(R"({"CFBundleShortVersionString":"1.4.2"})");

  write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Build box 2\"\n");
  EXPECT_EQ(ThisDevice::current(version, machineInfo, noHost), (ThisDevice{"Build box 2", "1.4.2"}));
  write("PRETTY_HOSTNAME='Ana'\\''s \"desk\"'\n");
  EXPECT_EQ(ThisDevice::current(version, machineInfo, noHost).name, "Ana's \"desk\"");
  write("PRETTY_HOSTNAME=Lab\\ 3\n");
  EXPECT_EQ(ThisDevice::current(version, machineInfo, noHost).name, "Lab 3");

  write("CHASSIS=laptop\n");
  EXPECT_EQ(ThisDevice::current(version, machineInfo, [] { return std::string("box7"); }).name, "box7");
  EXPECT_EQ(ThisDevice::current(info(R"({"CFBundleShortVersionString":3})"), folder.path() / "absent", noHost),
            (ThisDevice{"Computer", "0.0.0"}));
}

// A hosted service that answers every request with 40 spaces, one every quarter second (ten
// seconds for the whole answer), and notes whether the first answer was cut short by the client
// going or sent whole.
class TricklingService {
 public:
  TricklingService() {
    loopback_.server.Get(".*", answer.handler());
    loopback_.server.Post(".*", answer.handler());
  }

  std::string url() const { return loopback_.url(); }

  qv::testing::TrickledAnswer answer{std::string(40, ' '), std::chrono::milliseconds(250)};

 private:
  qv::testing::LoopbackServer loopback_;  // last: its handlers stop before the answer they use goes
};

// Start-up in a temporary home folder, with an executor that runs calls inline and waits that
// the test ends.
class StartupTest : public ::testing::Test {
 protected:
  test::TemporaryFolder home;
  std::shared_ptr<HeldWait> wait = std::make_shared<HeldWait>();

  Startup::Environment environment(std::string_view infoText) {
    Startup::Environment environment;
    environment.info = info(infoText);
    environment.home = home.path();
    environment.machineInfo = home.path() / "machine-info";
    environment.tasks = std::make_shared<InlineTasks>();
    environment.wait = wait;
    environment.sessionStore = std::make_shared<InMemorySecretStore>();
    return environment;
  }
};

TEST_F(StartupTest, MissingKeysFailWithTheirNamesAndTheCommandThatWritesThemAndBuildNothing) {
  // The command names the option of each missing key, in the keys' order.
  const struct {
    const char* info;
    std::string text;
  } cases[] = {
      {R"({"QVTSupabaseKey":"anon"})",
       "build-info.json has no value for QVTSupabaseURL, QVTSiteURL. Write the values of this computer with "
       "`scripts/configure-build-info --supabase-url \u2026 --site-url \u2026`, then build again."},
      {"{}",
       "build-info.json has no value for QVTSupabaseURL, QVTSupabaseKey, QVTSiteURL. Write the values of this "
       "computer with `scripts/configure-build-info --supabase-url \u2026 --supabase-key \u2026 --site-url "
       "\u2026`, then build again."},
      {R"({"QVTSupabaseURL":"https://p.example","QVTSupabaseKey":" ","QVTSiteURL":"https://s.example"})",
       "build-info.json has no value for QVTSupabaseKey. Write the values of this computer with "
       "`scripts/configure-build-info --supabase-key \u2026`, then build again."},
  };
  for (const auto& [infoText, text] : cases) {
    Startup startup(environment(infoText));
    const auto* failed = std::get_if<Startup::Failed>(&startup.outcome());
    ASSERT_TRUE(failed) << infoText;
    EXPECT_EQ(failed->title, "This build does not know its backend");
    EXPECT_EQ(failed->text, text);
    EXPECT_FALSE(startup.app());
    EXPECT_FALSE(fs::exists(home.path() / ".quorvalent"));
    EXPECT_EQ(wait->asked().size(), 0u);
    EXPECT_EQ(startup.navigation().destination(), Destination::mySettings());
  }
}

TEST_F(StartupTest, ADatabaseThatCannotBeOpenedFailsAndIsLeftAsItWas) {
  fs::create_directories(home.path() / ".quorvalent");
  fs::permissions(home.path() / ".quorvalent", fs::perms::owner_all);
  const fs::path file = home.path() / ".quorvalent" / "device.sqlite";
  std::ofstream(file) << "hello";

  Startup startup(environment(completeInfo));
  const auto* failed = std::get_if<Startup::Failed>(&startup.outcome());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->title, "Quorvalent could not open its database");
  EXPECT_EQ(failed->text, "The file `" + home.path().string() +
                              "/.quorvalent/device.sqlite` could not be opened or brought up to date. Nothing of "
                              "yours was changed. Check that the folder can be written to, then start the app again.");
  std::ifstream read(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "hello");
  EXPECT_FALSE(fs::exists(home.path() / ".quorvalent" / "backups"));
  EXPECT_EQ(wait->asked().size(), 0u);

  // A relative home would put the database wherever the program was started.
  auto relative = environment(completeInfo);
  relative.home = "relative-home";
  EXPECT_EQ(std::get<Startup::Failed>(Startup::makeOutcome(relative)).title, "Quorvalent could not open its database");
  EXPECT_FALSE(fs::exists("relative-home"));
}

// Opening makes the person's folder private before it looks inside, so a failure after that
// says what was changed.
TEST_F(StartupTest, ADatabaseFailureSaysWhatOpeningChanged) {
  const fs::path folder = home.path() / ".quorvalent";
  const fs::path file = folder / "device.sqlite";
  const auto failure = [&] { return std::get<Startup::Failed>(Startup::makeOutcome(environment(completeInfo))); };
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  std::ofstream(file) << "hello";
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "The file `" + file.string() + "` could not be opened or brought up to "
                                            "date. Its folder `" + folder.string() + "` was made yours alone; "
                                            "nothing else of yours was changed. Check that the folder can be "
                                            "written to, then start the app again."}));

  fs::remove(file);
  fs::permissions(folder, fs::perms(0777));
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "The folder `" + folder.string() + "` was open to other users and held no "
                                            "database: another user may have removed it. The folder is now yours "
                                            "alone. Start the app again to begin with a new database."}));

  const fs::path shared = home.path() / "shared";
  fs::create_directory(shared);
  // Its group holds another user; where the test cannot give it that group, it is open to all.
  fs::permissions(shared, fs::perms(test::giveGroupOfAnotherUser(shared) ? 0770 : 0777));
  fs::create_symlink(shared / "device.sqlite", file);
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "The link `" + file.string() + "` leads into a folder that another user "
                                            "could change, so Quorvalent does not follow it. Nothing was changed "
                                            "through it. Make it lead into a folder only you can change, or move "
                                            "it aside, then start the app again."}));
  EXPECT_FALSE(fs::exists(shared / "device.sqlite"));

  // Others could add the store's side files to a sticky folder open to all.
  const fs::path sticky = home.path() / "sticky";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms(01777));
  fs::remove(file);
  fs::create_symlink(sticky / "device.sqlite", file);
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "Other users can add files to the folder `" + sticky.string() + "` or "
                                            "change what it holds, so Quorvalent keeps no database in it or below "
                                            "it. Nothing in it was changed. Take their write access away, for "
                                            "example with `chmod o-w " + sticky.string() + "`, then start the app "
                                            "again."}));
  EXPECT_FALSE(fs::exists(sticky / "device.sqlite"));
  EXPECT_FALSE(fs::exists(folder / "backups"));
}

// A store others could reach is moved into a new file, which waits for whoever holds the store
// locked and gives up after a while: the text names the lock and what opening changed, the
// file's mode included.
TEST_F(StartupTest, ADatabaseLockedByAnotherProcessIsNamedSoWithWhatOpeningChanged) {
  const fs::path folder = home.path() / ".quorvalent";
  const fs::path file = folder / "device.sqlite";
  const auto failure = [&] { return std::get<Startup::Failed>(Startup::makeOutcome(environment(completeInfo))); };
  const auto text = [&](const std::string& changed) {
    return Startup::Failed{"Quorvalent could not open its database",
                           "The file `" + file.string() + "` could not be opened or brought up to date, because "
                               "another process holds a lock on it. " + changed + " End the other process that has "
                               "the file open, then start the app again."};
  };
  ASSERT_TRUE(DeviceStore::open(file).has_value());
  auto locker = SQLiteConnection::open(file.string());
  ASSERT_TRUE(locker.has_value());
  ASSERT_TRUE(locker.value()->access().execute("begin exclusive"));

  fs::permissions(file, fs::perms(0644));
  EXPECT_EQ(failure(), text("The file was made yours alone (its mode is now 0600); nothing else of yours was "
                            "changed."));
  fs::permissions(file, fs::perms(0644));
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(failure(), text("Its folder `" + folder.string() + "` was made yours alone, and so was the file (its "
                            "mode is now 0600); nothing else of yours was changed."));
  // The move is still owed; nothing was changed this time.
  EXPECT_EQ(failure(), text("Nothing of yours was changed."));
}

TEST_F(StartupTest, AStoreFolderOrFileOfAnotherUserIsNamedWithWhyItIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot hand the folder or file to another user";
  const fs::path folder = home.path() / ".quorvalent";
  const fs::path file = folder / "device.sqlite";
  fs::create_directories(folder);
  std::ofstream(file) << "";
  const auto failure = [&] { return std::get<Startup::Failed>(Startup::makeOutcome(environment(completeInfo))); };

  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "The file `" + file.string() + "` in the folder `" + folder.string() +
                                            "` belongs to another user (user id 65534), who could change or remove "
                                            "what it holds, so Quorvalent does not use it. Nothing in it was "
                                            "changed. Make the file yours or move it aside, then start the app again."}));
  ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0);

  // A file beside the store is named as a file too.
  const fs::path journal = folder / "device.sqlite-journal";
  std::ofstream(journal) << "";
  ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "The file `" + journal.string() + "` in the folder `" + folder.string() +
                                            "` belongs to another user (user id 65534), who could change or remove "
                                            "what it holds, so Quorvalent does not use it. Nothing in it was "
                                            "changed. Make the file yours or move it aside, then start the app again."}));

  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(failure(), (Startup::Failed{"Quorvalent could not open its database",
                                        "The folder `" + folder.string() +
                                            "` belongs to another user (user id 65534), who could change or remove "
                                            "what it holds, so Quorvalent does not use it. Nothing in it was "
                                            "changed. Make the folder yours or move it aside, then start the app "
                                            "again."}));
  EXPECT_FALSE(fs::exists(folder / "backups"));
}

// A umask of 002 with private groups gives a home of 2775 whose group holds the person alone:
// the database opens there. Where the group holds another user, the text names the folder and
// how to close it.
TEST_F(StartupTest, AHomeItsGroupCanChangeHoldsTheDatabaseWhereTheGroupHoldsOnlyThePerson) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot give the home the group of another user";
  const auto outcomeIn = [&](const fs::path& folder, bool othersInGroup) {
    fs::create_directories(folder);
    if (othersInGroup) {
      EXPECT_TRUE(test::giveGroupOfAnotherUser(folder));
    }
    fs::permissions(folder, fs::perms(02775));  // as root's own group, which holds no one else
    auto settings = environment(completeInfo);
    settings.home = folder;
    return Startup::makeOutcome(settings);
  };
  const fs::path own = home.path() / "own";
  EXPECT_TRUE(std::holds_alternative<Startup::Ready>(outcomeIn(own, false)));
  EXPECT_TRUE(fs::exists(own / ".quorvalent" / "device.sqlite"));

  const fs::path shared = home.path() / "shared";
  const auto refused = outcomeIn(shared, true);
  EXPECT_EQ(std::get<Startup::Failed>(refused),
            (Startup::Failed{"Quorvalent could not open its database",
                             "Other users can add files to the folder `" + shared.string() + "` or change what it "
                                 "holds, so Quorvalent keeps no database in it or below it. Nothing in it was "
                                 "changed. Take their write access away, for example with `chmod g-w " +
                                 shared.string() + "`, then start the app again."}));
  EXPECT_FALSE(fs::exists(shared / ".quorvalent"));

  // The command is quoted for the shell where the path needs it.
  const fs::path quoted = home.path() / "Ana's home";
  const auto named = outcomeIn(quoted, true);
  ASSERT_TRUE(std::holds_alternative<Startup::Failed>(named));
  EXPECT_NE(std::get<Startup::Failed>(named).text.find("`chmod g-w '" + home.path().string() + "/Ana'\\''s home'`"),
            std::string::npos)
      << std::get<Startup::Failed>(named).text;

  // Where the home has an access ACL, its group bits are the ACL's mask: an entry of another
  // user's under it is refused all the same, and the command takes it away.
  const fs::path listed = home.path() / "listed";
  fs::create_directories(listed);
  ASSERT_TRUE(test::giveAccessList(listed, "u::rwx,g::r-x,o::r-x,u:65534:rwx,m::rwx"));
  auto settings = environment(completeInfo);
  settings.home = listed;
  EXPECT_EQ(std::get<Startup::Failed>(Startup::makeOutcome(settings)).text,
            "Other users can add files to the folder `" + listed.string() + "` or change what it holds, so "
            "Quorvalent keeps no database in it or below it. Nothing in it was changed. Take their write access "
            "away, for example with `chmod g-w " + listed.string() + "`, then start the app again.");
  EXPECT_FALSE(fs::exists(listed / ".quorvalent"));
}

TEST_F(StartupTest, AReadyStartBuildsTheModelAndChecksRightAfterTheSessionStarts) {
  // The hosted service knows a signed-in person with no organization.
  qv::testing::FakeService service;
  auto transport = std::make_shared<CurlTransport>();
  auto env = environment(R"({"QVTSupabaseURL":")" + service.url() +
                         R"(","QVTSupabaseKey":"anon","QVTSiteURL":"https://site.test","CFBundleShortVersionString":"2.0.1"})");
  {
    SupabaseBackend signingIn(service.url(), "anon", env.sessionStore, transport);
    service.answer("/auth/v1/token?password", {200, qv::testing::sessionJSON("access-1", "refresh-1")});
    ASSERT_TRUE(signingIn.signIn("ada@example.com", "pw"));
  }
  service.answer("/rest/v1/profiles", {200, R"([{"id":")" + std::string(qv::testing::userId) +
                                                R"(","username":"ada","display_name":"Ada","avatar_url":null}])"});
  service.answer("/rest/v1/rpc/my_organizations", {200, "[]"});
  service.answer("/rest/v1/organizations", {200, "[]"});
  service.answer("/rest/v1/rpc/my_invitations", {200, "[]"});
  service.answer("/rest/v1/invitations", {200, "[]"});

  auto startup = std::make_unique<Startup>(std::move(env));
  ASSERT_TRUE(startup->app());
  const auto& app = *startup->app();
  EXPECT_EQ(app.site(), QUrl("https://site.test"));
  EXPECT_EQ(app.thisDevice().appVersion, "2.0.1");
  EXPECT_EQ(app.settingsFile(), home.path() / ".claude" / "settings.json");
  EXPECT_TRUE(fs::exists(home.path() / ".quorvalent" / "device.sqlite"));
  EXPECT_FALSE(fs::exists(home.path() / ".quorvalent" / "backups"));

  // The first check ran before the first pause of the loop, which is half an hour.
  ASSERT_TRUE(app.account());
  EXPECT_TRUE(app.workspace()->isLoaded());
  EXPECT_EQ(wait->asked(), (std::vector<std::int64_t>{Startup::checkInterval}));

  // The loop's pause ends with the start, and the model goes with it.
  const std::weak_ptr<AppModel> model = startup->app();
  startup.reset();
  EXPECT_EQ(wait->held(), 0u);
  EXPECT_TRUE(model.expired());
}

// Quitting while the backend's answer comes a byte at a time: the request is stopped, rather
// than the executor, which waits for its calls as start-up goes, waiting for the whole answer.
TEST_F(StartupTest, GoingStopsTheRequestsStillOutRatherThanWaitingForTheirAnswers) {
  TricklingService trickling;
  auto env = environment(R"({"QVTSupabaseURL":")" + trickling.url() +
                         R"(","QVTSupabaseKey":"anon","QVTSiteURL":"https://site.test"})");
  env.tasks = std::make_shared<LiveTasks>();
  {
    // A person signed in before, so the start reads their profile.
    qv::testing::FakeService service;
    SupabaseBackend signingIn(service.url(), "anon", env.sessionStore, std::make_shared<CurlTransport>());
    service.answer("/auth/v1/token?password", {200, qv::testing::sessionJSON("access-1", "refresh-1")});
    ASSERT_TRUE(signingIn.signIn("ada@example.com", "pw"));
  }

  auto startup = std::make_unique<Startup>(std::move(env));
  ASSERT_TRUE(startup->app());
  ASSERT_TRUE(QTest::qWaitFor([&] { return trickling.answer.begun() > 0; }, 30'000));
  startup.reset();
  EXPECT_EQ(trickling.answer.firstCutShort(), true);
}

// The hosted service and GitHub on one loopback server: a renewal of either, the session's or a
// GitHub account's tokens, is answered a byte at a time; anything else is not there.
class RenewingService {
 public:
  RenewingService(std::string renewed, std::chrono::milliseconds pause) : renewal(std::move(renewed), pause) {
    loopback_.server.Post("/auth/v1/token", renewal.handler());
    loopback_.server.Post("/login/oauth/access_token", renewal.handler());
  }

  std::string url() const { return loopback_.url(); }

  qv::testing::TrickledAnswer renewal;

 private:
  qv::testing::LoopbackServer loopback_;  // last: its handlers stop before the answer they use goes
};

// Quitting while a renewal's answer comes a byte at a time. The service has spent the old refresh
// token by then, so the renewal goes on for its grace and the new tokens are stored; one that
// outlasts its grace is stopped, the old tokens staying. Either way start-up goes within 15 s.
TEST_F(StartupTest, GoingLetsARenewalUnderWayFinishWithinItsGraceAndStoresWhatItBrings) {
  using namespace std::chrono_literals;
  const auto newGitHubTokens =
      R"({"access_token":"access-2","expires_in":28800,"refresh_token":"refresh-2","refresh_token_expires_in":15897600})";
  const auto newSession = qv::testing::sessionJSON("access-2", "refresh-2");
  // A session and a GitHub account whose access tokens end within the minute, so using either
  // renews it first.
  const auto dueSession = R"({"access_token":"access-1","token_type":"bearer","expires_in":30,"refresh_token":)"
                          R"("refresh-1","user":)" + qv::testing::userJSON() + "}";
  const ConnectedGitHubAccount dueAccount{{7, "octo", std::nullopt, std::nullopt},
                                          {"access-1", std::chrono::system_clock::now() - 1h, "refresh-1",
                                           std::chrono::system_clock::now() + 24h}};
  KeychainStore gitHubItems("com.quorvalent.mac.github");

  struct Case {
    const char* renewing;
    bool gitHub;  // else the session
    std::chrono::milliseconds grace;
    std::chrono::milliseconds pause;  // between the answer's bytes
    bool stored;
  };
  const Case cases[] = {
      {"a GitHub account's tokens, whole within the grace", true, 10s, 10ms, true},
      {"a GitHub account's tokens, past the grace", true, 1s, 1s, false},
      {"the session, whole within the grace", false, 10s, 10ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renewing);
    RenewingService service(c.gitHub ? newGitHubTokens : newSession, c.pause);
    auto env = environment(R"({"QVTSupabaseURL":")" + service.url() +
                           R"(","QVTSupabaseKey":"anon","QVTSiteURL":"https://site.test"})");
    env.tasks = std::make_shared<LiveTasks>();
    env.renewalGrace = c.grace;
    env.gitHubAPI = env.gitHubWeb = service.url();
    const std::shared_ptr<SecretStore> sessions = env.sessionStore;
    if (c.gitHub) {
      ASSERT_TRUE(gitHubItems.writeCodable(std::optional(dueAccount), "github-7"));
    } else {
      qv::testing::FakeService signingIn;
      signingIn.answer("/auth/v1/token?password", {200, dueSession});
      ASSERT_TRUE(SupabaseBackend(signingIn.url(), "anon", sessions, std::make_shared<CurlTransport>())
                      .signIn("ada@example.com", "pw"));
    }

    // The start reads the person's profile, which renews the session; the account's token is
    // asked for here.
    auto startup = std::make_unique<Startup>(std::move(env));
    ASSERT_TRUE(startup->app());
    std::optional<QCoro::Task<std::optional<std::string>>> asking;
    if (c.gitHub) asking.emplace(startup->app()->gitHubAccounts()->accessToken(dueAccount.user));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.renewal.begun() > 0; }, 30'000));
    const auto going = std::chrono::steady_clock::now();
    startup.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - going, 15s);
    EXPECT_EQ(service.renewal.firstCutShort(), !c.stored);

    std::optional<std::string> refreshToken;
    if (c.gitHub) {
      const auto item = gitHubItems.readCodable<ConnectedGitHubAccount>("github-7");
      ASSERT_TRUE(item && *item);
      refreshToken = (*item)->tokens.refreshToken;
      ASSERT_TRUE(gitHubItems.write(std::nullopt, "github-7"));
    } else {
      const auto session = SupabaseAuth::create(std::make_shared<CurlTransport>(), service.url(), "anon", sessions,
                                                [] { return std::chrono::system_clock::now(); })
                               ->currentSession();
      ASSERT_TRUE(session);
      refreshToken = session->refreshToken;
    }
    EXPECT_EQ(refreshToken, std::string(c.stored ? "refresh-2" : "refresh-1"));
  }
}

}  // namespace

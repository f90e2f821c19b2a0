/*
 * Checks the in-memory backend through its public calls: account streams, sign-up and sign-in,
 * profiles, organizations and members, repositories and sync states, projects, settings layers,
 * devices and invitations. Each test builds its own backend with InMemoryBackend::create or
 * InMemoryBackend::signedIn, so no state carries from one test to the next. Several tests seed
 * state directly with addOrganization, putDevice and addReceivedInvitation instead of going
 * through the user-facing calls. The helpers in the anonymous namespace collect what a stream
 * delivers and build GitHub repository records with fixed fields.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "backend/in_memory_backend.hpp"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Collects what one account stream delivers.
struct Received {
  // Every delivered change in arrival order; a std::nullopt entry is a signed-out delivery.
  std::vector<AccountChange> values;
  // The returned handler captures this, so the Received must outlive any stream fed by it; the
  // tests declare it before the stream so that the stream is destroyed first.
  std::function<void(const AccountChange&)> handler() {
    return [this](const AccountChange& value) { values.push_back(value); };
  }
};

// Only the id, the archived flag and the rights vary; the fixed true and "trunk" come back as
// isPrivate and defaultBranch in the registration test, and "octo-org/hello" as the full name.
GitHubRepository gitHubRepository(std::int64_t id, bool archived, std::optional<GitHubRepository::Permissions> rights) {
  return {id, "hello", "octo-org/hello", {"octo-org"}, true, "trunk", archived, rights};
}

// Rights with which an unarchived repository registers successfully in the tests below.
const GitHubRepository::Permissions kPush{false, true, true};

}  // namespace

TEST(InMemoryAccountStream, FirstValueIsTheCurrentAccountThenEveryChange) {
  auto backend = InMemoryBackend::create();
  Received first, second;
  // Opening a stream delivers the current state at once, so a signed-out backend gives one
  // std::nullopt before any change happens.
  AccountStream a = backend->streamAccountChanges(first.handler());
  ASSERT_EQ(first.values, (std::vector<AccountChange>{std::nullopt}));

  const Account account = *backend->signIn("ana@example.com", "ignored");
  // A stream opened after sign-in starts with that account, not with the history the first stream
  // saw.
  AccountStream b = backend->streamAccountChanges(second.handler());
  EXPECT_EQ(second.values, (std::vector<AccountChange>{account}));

  ASSERT_TRUE(backend->signOut());
  EXPECT_EQ(first.values, (std::vector<AccountChange>{std::nullopt, account, std::nullopt}));
  EXPECT_EQ(second.values, (std::vector<AccountChange>{account, std::nullopt}));

  // After stop the first stream stays at its three values, while the second keeps receiving.
  a.stop();
  EXPECT_FALSE(a.isOpen());
  ASSERT_TRUE(backend->signOut());  // signing out while signed out is delivered again
  EXPECT_EQ(first.values.size(), 3u);
  EXPECT_EQ(second.values, (std::vector<AccountChange>{account, std::nullopt, std::nullopt}));
}

TEST(InMemoryAccountStream, HandlersMayCallBackAndStreamsMayOutliveTheBackend) {
  auto backend = InMemoryBackend::create();
  std::vector<std::optional<Account>> seenInside;
  AccountStream stream = backend->streamAccountChanges([&](const AccountChange&) {
    seenInside.push_back(backend->currentAccount());  // takes the lock: it must not be held here
  });
  // The handler runs during signIn and already sees the new account, so the account is stored
  // before handlers are called.
  const Account account = *backend->signIn("ana@example.com", "x");
  EXPECT_EQ(seenInside.back(), account);

  Received late;
  // The opening delivery gives this stream the signed-in account; reset then drops the test's
  // owner of the backend before the stream is stopped.
  AccountStream orphan = backend->streamAccountChanges(late.handler());
  backend.reset();
  orphan.stop();  // the backend is gone: nothing to remove, nothing breaks
  // Exactly one value, the one from opening: neither reset nor stop delivers anything.
  EXPECT_EQ(late.values.size(), 1u);
}

TEST(InMemoryAccountStream, AStreamMayStopItselfFromItsHandler) {
  auto backend = InMemoryBackend::create();
  // Declared before the handler is built so the lambda can capture it by reference and stop it
  // from inside a delivery.
  AccountStream stream;
  int calls = 0;
  stream = backend->streamAccountChanges([&](const AccountChange& value) {
    ++calls;
    if (value) stream.stop();
  });
  ASSERT_TRUE(backend->signIn("a@example.com", "x"));
  ASSERT_TRUE(backend->signOut());
  // Two calls: the opening std::nullopt and the signed-in account, which stops the stream, so the
  // sign-out never reaches it.
  EXPECT_EQ(calls, 2);
}

TEST(InMemorySignIn, SignUpChecksOnlyThePasswordAndSignsNobodyIn) {
  auto backend = InMemoryBackend::create();
  // Nine characters are one short of the ten the message asks for; the ten-character password
  // below passes.
  EXPECT_EQ(backend->signUp("a@example.com", "123456789").error(),
            BackendError::weakPassword("Use at least 10 characters."));
  // A successful sign-up only reports that a confirmation was sent; the following checks show it
  // neither signs anyone in nor reserves a username.
  EXPECT_EQ(backend->signUp("a@example.com", "1234567890"), SignUpResult::confirmationSent());
  EXPECT_EQ(backend->currentAccount(), std::nullopt);
  EXPECT_EQ(backend->isUsernameAvailable("a"), true);
}

TEST(InMemorySignIn, EverySignInIsANewAccountWithoutAProfile) {
  auto backend = InMemoryBackend::create();
  // Each signIn makes a fresh id even for the same email and an empty password, and the new
  // account has no profile.
  const Account first = *backend->signIn("ana@example.com", "");
  const Account second = *backend->signIn("ana@example.com", "");
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(second.email, "ana@example.com");
  EXPECT_EQ(backend->readProfile().value(), std::nullopt);

  // completeSignIn accepts any text: both this callback and "anything" give new accounts whose
  // suggested username is InMemoryBackend::sampleGitHubLogin.
  const Account github = *backend->completeSignIn("quorvalent://auth/callback?code=1");
  EXPECT_EQ(github.suggestedUsername, std::string(InMemoryBackend::sampleGitHubLogin));
  EXPECT_EQ(github.email, std::string(InMemoryBackend::sampleGitHubLogin) + "@example.com");
  EXPECT_NE(backend->completeSignIn("anything")->id, github.id);
  EXPECT_EQ(backend->currentAccount()->suggestedUsername, github.suggestedUsername);
  EXPECT_EQ(*backend->makeGitHubSignInURL(), "https://example.com/authorize");
}

TEST(InMemoryProfiles, UsernamesCompareExactlyButFindLowersItsInput) {
  // InMemoryBackend::signedIn gives a backend whose signed-in account already has a profile with
  // the given username.
  auto lower = InMemoryBackend::signedIn("ana");
  // Availability compares exactly, so "Ana" is free while "ana" is taken.
  EXPECT_EQ(lower->isUsernameAvailable("Ana"), true);
  EXPECT_EQ(lower->isUsernameAvailable("ana"), false);
  // findProfile lowers "Ana" to "ana" before comparing and so finds the lowercase profile.
  ASSERT_TRUE(lower->findProfile("Ana").value());
  EXPECT_EQ(lower->findProfile("Ana").value()->username, "ana");

  // With "Ana" stored, the lowered lookup "ana" matches nothing, so a profile with capitals cannot
  // be found by its own name.
  auto capital = InMemoryBackend::signedIn("Ana");
  EXPECT_EQ(capital->findProfile("Ana").value(), std::nullopt);
}

TEST(InMemoryProfiles, CreateNeedsASignInAndAFreeName) {
  auto signedOut = InMemoryBackend::create();
  EXPECT_EQ(signedOut->createProfile("ana", std::nullopt).error(), BackendError::notSignedIn());
  EXPECT_EQ(signedOut->readProfile().error(), BackendError::notSignedIn());

  auto backend = InMemoryBackend::signedIn("ana");
  // Fails even though the name belongs to the caller's own profile; the check does not exempt the
  // caller.
  EXPECT_EQ(backend->createProfile("ana", "Ana").error(), BackendError::alreadyTaken());
  // A free name replaces the caller's profile under the account id, which frees "ana" again.
  const Profile renamed = *backend->createProfile("ana2", "Ana");
  EXPECT_EQ(renamed.id, backend->currentAccount()->id);
  EXPECT_EQ(backend->readProfile().value(), renamed);
  EXPECT_EQ(backend->isUsernameAvailable("ana"), true);  // replaced under the same id
}

TEST(InMemoryProfiles, ConcurrentCreationsOfOneNameGiveOneSuccess) {
  auto backend = InMemoryBackend::create();
  constexpr int threads = 8;
  std::atomic<int> successes = 0, taken = 0;
  // The latch holds all eight threads until each has arrived, so the sign-ins and creations
  // overlap.
  std::latch start(threads);
  std::vector<std::jthread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      // Each thread signs in as its own account and races for the same username.
      (void)backend->signIn("someone@example.com", "");
      // Whichever account is current when a call runs, only one creation of "shared-name" may
      // succeed, and every other call must fail with alreadyTaken rather than any other error.
      auto result = backend->createProfile("shared-name", std::nullopt);
      if (result) ++successes;
      else if (result.error() == BackendError::alreadyTaken()) ++taken;
    });
  }
  // Clearing the vector joins every std::jthread, so the counters are final before they are read.
  workers.clear();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(taken, threads - 1);
}

TEST(InMemoryAccount, DeleteAccountRemovesOnlyTheProfileAndSignsOut) {
  auto signedOut = InMemoryBackend::create();
  Received received;
  AccountStream stream = signedOut->streamAccountChanges(received.handler());
  // Deleting while signed out fails with notSignedIn and delivers nothing beyond the opening
  // value.
  EXPECT_EQ(signedOut->deleteAccount().error(), BackendError::notSignedIn());
  EXPECT_EQ(received.values.size(), 1u);

  auto backend = InMemoryBackend::signedIn("ana");
  const Profile profile = *backend->readProfile().value();
  const Organization organization{UUID::random(), "acme", "Acme"};
  // The profile is seeded as owner so the test can show that its membership row outlives the
  // account.
  backend->addOrganization(organization, {Member{profile, MemberRole::owner}});
  Received changes;
  AccountStream watching = backend->streamAccountChanges(changes.handler());
  // After deletion the stream ends on std::nullopt and the username is free again, while the
  // member row holding the old profile still lists.
  ASSERT_TRUE(backend->deleteAccount());
  EXPECT_EQ(changes.values.back(), std::nullopt);
  EXPECT_EQ(backend->isUsernameAvailable("ana"), true);
  EXPECT_EQ(backend->listMembers(organization.id)->size(), 1u);
}

TEST(InMemoryWorkspace, OrganizationsSlugsMembersAndOrder) {
  auto backend = InMemoryBackend::signedIn("ana");
  // Creating makes the signed-in user the owner; slugs compare exactly, so a second "acme"
  // collides but "Acme" does not.
  const Organization acme = *backend->createOrganization("acme", "acme works");
  EXPECT_EQ(backend->createOrganization("acme", "Other").error(), BackendError::alreadyTaken());
  ASSERT_TRUE(backend->createOrganization("Acme", "Acme"));
  // Seeded with no members, yet listOrganizations still returns it for the signed-in user.
  backend->addOrganization({UUID::random(), "zeta", "Zeta"}, {});

  std::vector<std::string> names;
  const auto organizations = backend->listOrganizations();
  ASSERT_TRUE(organizations);
  for (const auto& organization : *organizations) names.push_back(organization.name);
  // Names come back sorted case-sensitively: uppercase "Acme" and "Zeta" come before "acme works".
  EXPECT_EQ(names, (std::vector<std::string>{"Acme", "Zeta", "acme works"}));

  EXPECT_EQ(backend->fetchMyRole(acme.id).value(), MemberRole::owner);
  const auto members = *backend->listMembers(acme.id);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].profile.username, "ana");

  // An account without a profile can still create an organization, but it gets no role and no
  // member row, since a Member is built from a Profile.
  auto withoutProfile = InMemoryBackend::create(Account{UUID::random(), std::nullopt, std::nullopt});
  const Organization bare = *withoutProfile->createOrganization("bare", "Bare");
  EXPECT_EQ(withoutProfile->listOrganizations()->size(), 1u);
  EXPECT_EQ(withoutProfile->fetchMyRole(bare.id).value(), std::nullopt);
  EXPECT_TRUE(withoutProfile->listMembers(bare.id)->empty());
  // A fresh backend from create has nobody signed in, so both calls fail with notSignedIn, even
  // for an organization that belongs to another backend.
  EXPECT_EQ(InMemoryBackend::create()->createOrganization("x", "X").error(), BackendError::notSignedIn());
  EXPECT_EQ(InMemoryBackend::create()->fetchMyRole(bare.id).error(), BackendError::notSignedIn());
}

TEST(InMemoryWorkspace, MemberRolesChangeAndMembersLeaveInPlace) {
  auto backend = InMemoryBackend::create();
  const Profile a{UUID::random(), "a", std::nullopt, std::nullopt};
  const Profile b{UUID::random(), "b", std::nullopt, std::nullopt};
  const Organization organization{UUID::random(), "o", "O"};
  // Seeded without any sign-in: the role change and the removals below need no signed-in account.
  backend->addOrganization(organization, {Member{a, MemberRole::viewer}, Member{b, MemberRole::editor}});
  ASSERT_TRUE(backend->changeMemberRole(MemberRole::admin, a.id, organization.id));
  // The changed member keeps its place ahead of b.
  EXPECT_EQ(*backend->listMembers(organization.id), (std::vector{Member{a, MemberRole::admin}, Member{b, MemberRole::editor}}));
  ASSERT_TRUE(backend->removeMember(a.id, organization.id));
  ASSERT_TRUE(backend->removeMember(a.id, UUID::random()));  // unknown organization: nothing happens
  EXPECT_EQ(*backend->listMembers(organization.id), (std::vector{Member{b, MemberRole::editor}}));
}

TEST(InMemoryWorkspace, RepositoriesRegisterOnceAndNeedPushOnAnUnarchivedRepository) {
  auto backend = InMemoryBackend::create();
  const UUID project = UUID::random();
  // Archived repositories and ones without rights are refused with notAllowed.
  EXPECT_EQ(backend->registerRepository(gitHubRepository(1, true, kPush), project, "t").error(), BackendError::notAllowed());
  EXPECT_EQ(backend->registerRepository(gitHubRepository(1, false, std::nullopt), project, "t").error(),
            BackendError::notAllowed());
  // A new registration starts with automatic sync and no languages, and copies the branch, privacy
  // and full name from the GitHub record.
  const ManagedRepository managed = *backend->registerRepository(gitHubRepository(1, false, kPush), project, "t");
  EXPECT_EQ(managed.syncStrategy, SyncStrategy::auto_);
  EXPECT_EQ(managed.languages, std::nullopt);
  EXPECT_EQ(managed.defaultBranch, "trunk");
  EXPECT_TRUE(managed.isPrivate);
  EXPECT_EQ(managed.fullName(), "octo-org/hello");
  // Registration is keyed by the GitHub id 1, so the same repository is refused for another
  // project.
  EXPECT_EQ(backend->registerRepository(gitHubRepository(1, false, kPush), UUID::random(), "t").error(),
            BackendError::alreadyTaken());

  ASSERT_TRUE(backend->setSyncStrategy(SyncStrategy::pullRequest, managed.id));
  ASSERT_TRUE(backend->storeLanguages({{"Go", 5}}, managed.id));
  const auto listed = *backend->listRepositories(project);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].syncStrategy, SyncStrategy::pullRequest);
  EXPECT_EQ(listed[0].languages, (LanguageBytes{{"Go", 5}}));

  // Recorded for the hooks kind only, so the rules kind reads back as std::nullopt.
  const SyncState state{managed.id, SettingsKind::hooks, JSONObject{}, std::nullopt, {}, SyncStatus::synced,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(backend->recordSync(state));
  // Sync states outlive the removal of their repository: the hooks state still reads back, and
  // recorded() keeps the log.
  ASSERT_TRUE(backend->removeRepository(managed.id));
  EXPECT_TRUE(backend->listRepositories(project)->empty());
  EXPECT_EQ(backend->readSyncStates(managed.id, SettingsKind::hooks).value(), state);
  EXPECT_EQ(backend->readSyncStates(managed.id, SettingsKind::rules).value(), std::nullopt);
  EXPECT_EQ(backend->recorded(), std::vector{state});
}

TEST(InMemoryWorkspace, ProjectsListByNameForTheirOrganization) {
  auto backend = InMemoryBackend::create();
  const UUID organization = UUID::random();
  // Projects of another organization are left out and the rest are listed by name, so "API" comes
  // before "web".
  ASSERT_TRUE(backend->createProject("web", "web", organization));
  ASSERT_TRUE(backend->createProject("api", "API", organization));
  ASSERT_TRUE(backend->createProject("other", "Other", UUID::random()));
  const auto projects = *backend->listProjects(organization);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].name, "API");
  EXPECT_EQ(projects[1].name, "web");
}

TEST(InMemorySettings, SavesCountVersionsAndStaleVersionsConflict) {
  auto backend = InMemoryBackend::create();
  const LayerTarget target = LayerTarget::organization(UUID::random());
  // Reading a layer that was never saved gives an empty layer at version 0 with no update time,
  // not an error.
  const SettingsLayer empty = *backend->readSettings(target, SettingsKind::settings);
  EXPECT_EQ(empty, (SettingsLayer{target, SettingsKind::settings, JSONObject{}, 0, std::nullopt}));

  SettingsLayer change = empty;
  change.content = JSONObject{{"model", "opus"}};
  const auto before = std::chrono::system_clock::now();
  // Saving a layer at version 0 stores it as version 1, with updatedAt no earlier than the moment
  // taken just before the call.
  const SettingsLayer saved = *backend->saveSettings(change);
  EXPECT_EQ(saved.version, 1);
  ASSERT_TRUE(saved.updatedAt);
  EXPECT_GE(*saved.updatedAt, before);
  EXPECT_EQ(backend->readSettings(target, SettingsKind::settings).value(), saved);
  // Saving the same version-0 change again conflicts because the stored version is now 1, and the
  // stored layer stays as it was.
  EXPECT_EQ(backend->saveSettings(change).error(), BackendError::changedBySomeoneElse());
  EXPECT_EQ(backend->readSettings(target, SettingsKind::settings).value(), saved);
  // Layers are keyed by the target's kind as well as its id, so a project with the same id still
  // reads version 0.
  EXPECT_EQ(backend->readSettings(LayerTarget::project(target.id), SettingsKind::settings)->version, 0);
  // The saved layer carries the stored version, so saving it moves to version 2.
  EXPECT_EQ(backend->saveSettings(saved)->version, 2);
}

TEST(InMemoryDevices, ReportsNeedARegistrationAndSurviveRegisteringAgain) {
  auto backend = InMemoryBackend::create();
  const UUID id = UUID::random();
  const DeviceReport report{DeviceReport::State::read, JSONObject{{"a", 1}}, {{"env", "TOKEN"}}};
  // A report for an unregistered device is refused with notAllowed.
  EXPECT_EQ(backend->reportDeviceFile(report, SettingsKind::settings, id).error(), BackendError::notAllowed());

  ASSERT_TRUE(backend->registerDevice({id, "desk", "linux", "1.0"}));
  ASSERT_TRUE(backend->reportDeviceFile(report, SettingsKind::settings, id));
  // Registering the same id again updates the name and version but keeps the earlier report and
  // its time.
  ASSERT_TRUE(backend->registerDevice({id, "desk renamed", "linux", "1.1"}));
  const auto devices = *backend->listDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "desk renamed");
  EXPECT_EQ(devices[0].told.at(SettingsKind::settings).report, report);
  EXPECT_TRUE(devices[0].told.at(SettingsKind::settings).reportedAt);
}

TEST(InMemoryDevices, ListMostRecentlySeenFirstWithUnseenDevicesLast) {
  auto backend = InMemoryBackend::create();
  const auto t0 = std::chrono::system_clock::now();
  // Seeded with putDevice so the last-seen times can be set: none, one hour before t0, and t0.
  const Device unseen{UUID::random(), "unseen", "linux", "1", std::nullopt, {}};
  const Device old{UUID::random(), "old", "linux", "1", t0 - 1h, {}};
  const Device recent{UUID::random(), "recent", "linux", "1", t0, {}};
  backend->putDevice(unseen);
  backend->putDevice(old);
  backend->putDevice(recent);
  std::vector<std::string> names;
  const auto devices = backend->listDevices();
  ASSERT_TRUE(devices);
  for (const auto& device : *devices) names.push_back(device.name);
  // Most recently seen first, and a device never seen sorts after all seen ones.
  EXPECT_EQ(names, (std::vector<std::string>{"recent", "old", "unseen"}));
  ASSERT_TRUE(backend->removeDevice(old.id));
  EXPECT_EQ(backend->listDevices()->size(), 2u);
}

TEST(InMemoryInvitations, SendListRevokeAcceptAndDecline) {
  auto backend = InMemoryBackend::create();
  const UUID organization = UUID::random();
  const Project project{UUID::random(), organization, "web", "Web"};
  const auto before = std::chrono::system_clock::now();
  // Sending to a username stores no email but an invited user id, and reports the email as sent
  // unless setInvitationEmail chose otherwise.
  const CreatedInvitation created =
      *backend->sendInvitation(InvitationRecipient::username("bob"), MemberRole::editor, organization, project);
  EXPECT_EQ(created.email, InvitationEmail::sent);
  // The test expects a 64-character token.
  EXPECT_EQ(created.token.size(), 64u);
  const auto sent = *backend->listSentInvitations(organization);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, created.id);
  EXPECT_EQ(sent[0].email, std::nullopt);
  EXPECT_TRUE(sent[0].invitedUserId);
  EXPECT_EQ(sent[0].projectId, project.id);
  // The expiry is 1,209,600 seconds (fourteen days) after sending; bounding it by the times taken
  // before and after allows for the time the calls take.
  EXPECT_GE(sent[0].expiresAt, before + 1'209'600s);
  EXPECT_LE(sent[0].expiresAt, std::chrono::system_clock::now() + 1'209'600s);
  EXPECT_TRUE(sent[0].isPending());

  // Sends from here on report limited email delivery.
  backend->setInvitationEmail(InvitationEmail::limited);
  const auto second = *backend->sendInvitation(InvitationRecipient::email("c@example.com"), MemberRole::viewer,
                                               organization, std::nullopt);
  EXPECT_EQ(second.email, InvitationEmail::limited);
  // The second invitation is listed after the first and keeps its recipient address.
  EXPECT_EQ(backend->listSentInvitations(organization)->at(1).email, "c@example.com");
  ASSERT_TRUE(backend->revokeInvitation(created.id));
  EXPECT_EQ(backend->listSentInvitations(organization)->size(), 1u);

  // Received invitations are seeded directly: a has no project or inviter, b has both.
  const ReceivedInvitation a{UUID::random(), "Acme", std::nullopt, MemberRole::viewer, std::nullopt, before};
  const ReceivedInvitation b{UUID::random(), "Beta", "Web", MemberRole::admin, "zoe", before};
  backend->addReceivedInvitation(a);
  backend->addReceivedInvitation(b);
  // Accepting removes the invitation from the received list, and no organization is listed
  // afterwards.
  ASSERT_TRUE(backend->acceptInvitation(a.id));
  EXPECT_EQ(*backend->listReceivedInvitations(), std::vector{b});
  EXPECT_TRUE(backend->listOrganizations()->empty());
  ASSERT_TRUE(backend->declineInvitation(b.id));
  EXPECT_TRUE(backend->listReceivedInvitations()->empty());
}

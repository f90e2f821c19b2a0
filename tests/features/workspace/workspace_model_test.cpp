#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/recording_backend.hpp"
#include "runtime/tasks.hpp"
#include "workspace/workspace_model.hpp"

using namespace qv;
using qv::testing::RecordingBackend;

namespace {

const std::string offlineText = "There is no connection. Check the network and try again.";

// A person "ana" signed in to an in-memory backend behind the recorder, and a model over it.
template <typename Executor>
struct Workspace {
  std::shared_ptr<InMemoryBackend> inner = InMemoryBackend::signedIn("ana");
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(inner);
  Executor tasks;
  std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(backend, tasks);

  // An organization in which ana holds `role`, or no membership.
  Organization addOrganization(std::string name, std::optional<MemberRole> role = MemberRole::editor) {
    Organization organization{UUID::random(), "slug-" + name, std::move(name)};
    std::vector<Member> members;
    if (role) members.push_back(Member{**inner->readProfile(), *role});
    inner->addOrganization(organization, members);
    return organization;
  }
  Project addProject(const Organization& organization, std::string name) {
    Project project{UUID::random(), organization.id, "slug-" + name, std::move(name)};
    inner->addProject(project);
    return project;
  }
  ManagedRepository addRepository(const Project& project, std::string name) {
    ManagedRepository repository{UUID::random(), project.id, nextGitHubId++, "acme", std::move(name), "main"};
    inner->addRepository(repository);
    return repository;
  }
  ReceivedInvitation addInvitation(std::string organizationName, std::optional<UUID> id = std::nullopt) {
    ReceivedInvitation invitation{id.value_or(UUID::random()), std::move(organizationName), std::nullopt,
                                  MemberRole::viewer, "bo", {}};
    inner->addReceivedInvitation(invitation);
    return invitation;
  }
  std::string noticeText() const { return model->notice() ? model->notice()->text : "(none)"; }

  std::int64_t nextGitHubId = 100;
};

using Inline = Workspace<InlineTasks>;
using Held = Workspace<HeldTasks>;

template <typename Record>
std::vector<std::string> names(const std::vector<Record>& records) {
  std::vector<std::string> found;
  for (const auto& record : records) found.push_back(record.name);
  return found;
}

template <typename Record>
std::vector<UUID> ids(const std::vector<Record>& records) {
  std::vector<UUID> found;
  for (const auto& record : records) found.push_back(record.id);
  return found;
}

GitHubRepository writableOnGitHub(std::int64_t id, std::string name) {
  return {id, name, "acme/" + name, {"acme"}, false, "main", false, GitHubRepository::Permissions{false, true, true}};
}

}  // namespace

TEST(WorkspaceModel, LoadReadsInvitationsAlongsideEachOrganizationsRoleAndProjectsInTurn) {
  Inline workspace;
  const auto beta = workspace.addOrganization("Beta", MemberRole::admin);
  const auto alpha = workspace.addOrganization("alpha", std::nullopt);  // visible, but no membership
  const auto web = workspace.addProject(beta, "web");
  const auto api = workspace.addProject(beta, "api");
  const auto invitation = workspace.addInvitation("Gamma");
  EXPECT_FALSE(workspace.model->hasNoOrganization());

  QCoro::waitFor(workspace.model->reload());

  const auto b = beta.id.text(), a = alpha.id.text();
  EXPECT_EQ(workspace.backend->calls(),
            (std::vector<std::string>{"listReceivedInvitations", "listOrganizations", "fetchMyRole " + b,
                                      "listProjects " + b, "fetchMyRole " + a, "listProjects " + a}));
  EXPECT_EQ(workspace.model->organizations(), (std::vector<Organization>{beta, alpha}));
  EXPECT_EQ(workspace.model->roles(), (std::unordered_map<UUID, MemberRole>{{beta.id, MemberRole::admin}}));
  EXPECT_EQ(workspace.model->projects(),
            (std::unordered_map<UUID, std::vector<Project>>{{beta.id, {api, web}}, {alpha.id, {}}}));
  EXPECT_EQ(workspace.model->invitations(), std::vector<ReceivedInvitation>{invitation});
  EXPECT_TRUE(workspace.model->isLoaded());
  EXPECT_FALSE(workspace.model->isWorking());
  EXPECT_FALSE(workspace.model->notice());
  EXPECT_TRUE(workspace.model->repositories().empty());

  EXPECT_FALSE(workspace.model->hasNoOrganization());
  EXPECT_EQ(workspace.model->roleInOrganization(beta.id), MemberRole::admin);
  EXPECT_EQ(workspace.model->roleInOrganization(alpha.id), std::nullopt);
  EXPECT_EQ(workspace.model->project(web.id), web);
  EXPECT_EQ(workspace.model->project(beta.id), std::nullopt);
  EXPECT_EQ(workspace.model->organizationOfProject(web), beta);
  EXPECT_EQ(workspace.model->organizationOfProject(Project{web.id, UUID::random(), "x", "x"}), std::nullopt);
}

TEST(WorkspaceModel, APersonWithoutOrganizationsHasNoneOnlyOnceLoaded) {
  Inline workspace;
  EXPECT_FALSE(workspace.model->hasNoOrganization());
  QCoro::waitFor(workspace.model->reload());
  EXPECT_TRUE(workspace.model->isLoaded());
  EXPECT_TRUE(workspace.model->hasNoOrganization());
}

TEST(WorkspaceModel, LoadLeavesRepositoryEntriesAlsoOfProjectsNoLongerListed) {
  Inline workspace;
  const auto organization = workspace.addOrganization("Acme");
  const auto project = workspace.addProject(organization, "web");
  const auto shop = workspace.addRepository(project, "shop");
  QCoro::waitFor(workspace.model->loadRepositories(project));
  ASSERT_EQ(workspace.model->repositories().at(project.id), std::vector<ManagedRepository>{shop});

  workspace.addRepository(project, "site");
  QCoro::waitFor(workspace.model->reload());
  EXPECT_EQ(workspace.model->repositories().at(project.id), std::vector<ManagedRepository>{shop});
}

TEST(WorkspaceModel, ARoleReadFailingForTheThirdOrganizationChangesOnlyTheNoticeOnceTheInvitationsAreIn) {
  Held workspace;
  for (const auto* name : {"a", "b", "c"}) workspace.addOrganization(name);
  workspace.addInvitation("d");
  QSignalSpy changes(workspace.model.get(), &WorkspaceModel::changed);

  auto reloading = workspace.model->reload();
  ASSERT_EQ(workspace.tasks.started(), 2u);  // the invitations, then the organizations
  // Each read starts the next when released: organizations, then role and projects of a and b.
  for (std::size_t position = 1; position <= 5; ++position) ASSERT_TRUE(workspace.tasks.release(position));
  ASSERT_EQ(workspace.tasks.started(), 7u);
  workspace.backend->fail("fetchMyRole", BackendError::of(BackendError::Case::offline));
  ASSERT_TRUE(workspace.tasks.release(6));

  EXPECT_TRUE(workspace.model->isWorking());  // still waiting for the invitations
  EXPECT_FALSE(workspace.model->notice());
  ASSERT_TRUE(workspace.tasks.release(0));

  EXPECT_TRUE(reloading.isReady());
  EXPECT_EQ(workspace.backend->calls("listProjects").size(), 2u);
  EXPECT_EQ(workspace.noticeText(), offlineText);
  EXPECT_FALSE(workspace.model->isWorking());
  EXPECT_EQ(changes.count(), 3);  // working, the notice, not working
  EXPECT_TRUE(workspace.model->organizations().empty());
  EXPECT_TRUE(workspace.model->roles().empty());
  EXPECT_TRUE(workspace.model->projects().empty());
  EXPECT_TRUE(workspace.model->invitations().empty());
  EXPECT_FALSE(workspace.model->isLoaded());
  EXPECT_FALSE(workspace.model->hasNoOrganization());
}

TEST(WorkspaceModel, InvitationsFailingAfterTheRestLeaveTheRestReplacedAndTheInvitationsAsTheyWere) {
  Inline workspace;
  const auto acme = workspace.addOrganization("Acme", MemberRole::owner);
  const auto first = workspace.addInvitation("Beta");
  workspace.backend->fail("listReceivedInvitations", BackendError::of(BackendError::Case::offline));
  QCoro::waitFor(workspace.model->reload());
  EXPECT_EQ(workspace.model->organizations(), std::vector<Organization>{acme});
  EXPECT_FALSE(workspace.model->isLoaded());
  EXPECT_EQ(workspace.noticeText(), offlineText);

  workspace.backend->fail(std::nullopt);
  QCoro::waitFor(workspace.model->reload());
  ASSERT_TRUE(workspace.model->isLoaded());

  const auto zeta = workspace.addOrganization("Zeta", MemberRole::viewer);
  const auto site = workspace.addProject(zeta, "site");
  workspace.addInvitation("Gamma");
  workspace.backend->fail("listReceivedInvitations", BackendError::unexpected("timeout"));
  QCoro::waitFor(workspace.model->reload());

  EXPECT_EQ(workspace.model->organizations(), (std::vector<Organization>{acme, zeta}));
  EXPECT_EQ(workspace.model->roleInOrganization(zeta.id), MemberRole::viewer);
  EXPECT_EQ(workspace.model->projects().at(zeta.id), std::vector<Project>{site});
  EXPECT_EQ(workspace.model->invitations(), std::vector<ReceivedInvitation>{first});
  EXPECT_TRUE(workspace.model->isLoaded());
  EXPECT_EQ(workspace.noticeText(), "Something went wrong on our side. Try again.");
}

TEST(WorkspaceModel, CreatedOrganizationsAndProjectsTakeTrimmedNamesAndComeAfterEqualNames) {
  Inline workspace;
  const auto beta = workspace.addOrganization("Beta");
  const auto alpha = workspace.addOrganization("alpha");
  const auto web = workspace.addProject(beta, "Web");
  const auto api = workspace.addProject(beta, "api");
  QCoro::waitFor(workspace.model->reload());

  const auto created = QCoro::waitFor(workspace.model->createOrganization("  Beta\n", " Beta-Slug "));
  ASSERT_TRUE(created);
  EXPECT_EQ(workspace.backend->calls("createOrganization"), std::vector<std::string>{" Beta-Slug |Beta"});
  EXPECT_EQ(created->name, "Beta");
  EXPECT_EQ(ids(workspace.model->organizations()), (std::vector<UUID>{beta.id, created->id, alpha.id}));
  EXPECT_EQ(workspace.model->roleInOrganization(created->id), MemberRole::owner);
  EXPECT_EQ(workspace.model->projects().at(created->id), std::vector<Project>{});
  EXPECT_EQ(workspace.backend->calls("fetchMyRole").size(), 2u);  // the owner role is not asked for

  const auto project = QCoro::waitFor(workspace.model->createProject("\tWeb ", "web", beta));
  ASSERT_TRUE(project);
  EXPECT_EQ(workspace.backend->calls("createProject"), std::vector<std::string>{"web|Web|" + beta.id.text()});
  EXPECT_EQ(ids(workspace.model->projects().at(beta.id)), (std::vector<UUID>{web.id, project->id, api.id}));
  EXPECT_EQ(workspace.model->repositories().at(project->id), std::vector<ManagedRepository>{});

  // An organization without an entry in `projects` gets one.
  const Organization unseen{UUID::random(), "unseen", "Unseen"};
  const auto first = QCoro::waitFor(workspace.model->createProject("site", "site", unseen));
  ASSERT_TRUE(first);
  EXPECT_EQ(workspace.model->projects().at(unseen.id), std::vector<Project>{*first});
  EXPECT_FALSE(workspace.model->notice());
}

TEST(WorkspaceModel, AnAddedRepositoryIsSortedIntoItsProjectAfterEqualNames) {
  Inline workspace;
  const auto organization = workspace.addOrganization("Acme");
  const auto project = workspace.addProject(organization, "web");
  const auto shop = workspace.addRepository(project, "Shop");
  const auto api = workspace.addRepository(project, "api");
  QCoro::waitFor(workspace.model->loadRepositories(project));

  const auto added = QCoro::waitFor(workspace.model->addRepository(writableOnGitHub(7, "Shop"), project, "ghu_token"));
  ASSERT_TRUE(added);
  EXPECT_EQ(workspace.backend->calls("registerRepository"), std::vector<std::string>{"7|" + project.id.text()});
  EXPECT_EQ(ids(workspace.model->repositories().at(project.id)), (std::vector<UUID>{shop.id, added->id, api.id}));

  // A project never read gets an entry of the one repository.
  const auto other = workspace.addProject(organization, "other");
  const auto lone = QCoro::waitFor(workspace.model->addRepository(writableOnGitHub(8, "lone"), other, "ghu_token"));
  ASSERT_TRUE(lone);
  EXPECT_EQ(workspace.model->repositories().at(other.id), std::vector<ManagedRepository>{*lone});
}

TEST(WorkspaceModel, AFailedChangeLeavesEveryListAsItWasAndShowsTheProblem) {
  struct Seeded {
    Project project;
    ManagedRepository repository;
    ReceivedInvitation invitation;
  };
  // Each runs one operation and gives whether it gave no value (true for those without one).
  struct Case {
    std::string operation;
    std::function<bool(Inline&, const Seeded&)> run;
  };
  const std::vector<Case> cases = {
      {"createOrganization",
       [](Inline& w, const Seeded&) { return !QCoro::waitFor(w.model->createOrganization("New", "new")); }},
      {"createProject",
       [](Inline& w, const Seeded&) {
         return !QCoro::waitFor(w.model->createProject("New", "new", w.model->organizations().front()));
       }},
      {"registerRepository",
       [](Inline& w, const Seeded& s) {
         return !QCoro::waitFor(w.model->addRepository(writableOnGitHub(9, "new"), s.project, "ghu_token"));
       }},
      {"removeRepository",
       [](Inline& w, const Seeded& s) {
         QCoro::waitFor(w.model->removeRepository(s.repository));
         return true;
       }},
      {"listRepositories",
       [](Inline& w, const Seeded& s) {
         QCoro::waitFor(w.model->loadRepositories(s.project));
         return true;
       }},
      {"declineInvitation",
       [](Inline& w, const Seeded& s) {
         QCoro::waitFor(w.model->declineInvitation(s.invitation));
         return true;
       }},
      {"acceptInvitation",
       [](Inline& w, const Seeded& s) {
         QCoro::waitFor(w.model->acceptInvitation(s.invitation));
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Inline workspace;
    const auto organization = workspace.addOrganization("Acme");
    const auto project = workspace.addProject(organization, "web");
    const auto repository = workspace.addRepository(project, "shop");
    const auto invitation = workspace.addInvitation("Beta");
    QCoro::waitFor(workspace.model->reload());
    QCoro::waitFor(workspace.model->loadRepositories(project));
    const auto organizations = workspace.model->organizations();
    const auto roles = workspace.model->roles();
    const auto projects = workspace.model->projects();
    const auto repositories = workspace.model->repositories();
    const auto invitations = workspace.model->invitations();
    workspace.backend->clearCalls();

    workspace.backend->fail(c.operation, BackendError::alreadyTaken());
    EXPECT_TRUE(c.run(workspace, Seeded{project, repository, invitation}));

    EXPECT_EQ(workspace.backend->calls().size(), 1u);  // the failed call, and nothing read after it
    EXPECT_EQ(workspace.noticeText(), "This is taken already. Choose another.");
    EXPECT_FALSE(workspace.model->isWorking());
    EXPECT_EQ(workspace.model->organizations(), organizations);
    EXPECT_EQ(workspace.model->roles(), roles);
    EXPECT_EQ(workspace.model->projects(), projects);
    EXPECT_EQ(workspace.model->repositories(), repositories);
    EXPECT_EQ(workspace.model->invitations(), invitations);
  }
}

TEST(WorkspaceModel, DecliningRemovesEveryInvitationWithItsIdAndAcceptingReloads) {
  Inline workspace;
  const UUID twice = UUID::random();
  const auto first = workspace.addInvitation("Beta", twice);
  const auto kept = workspace.addInvitation("Gamma");
  workspace.addInvitation("Beta again", twice);
  const auto last = workspace.addInvitation("Delta");
  QCoro::waitFor(workspace.model->reload());
  ASSERT_EQ(workspace.model->invitations().size(), 4u);

  QCoro::waitFor(workspace.model->declineInvitation(first));
  EXPECT_EQ(workspace.model->invitations(), (std::vector<ReceivedInvitation>{kept, last}));

  workspace.backend->clearCalls();
  const auto joined = workspace.addOrganization("Gamma", MemberRole::viewer);
  QCoro::waitFor(workspace.model->acceptInvitation(kept));
  EXPECT_EQ(workspace.backend->calls().front(), "acceptInvitation " + kept.id.text());
  EXPECT_EQ(workspace.model->invitations(), std::vector<ReceivedInvitation>{last});
  EXPECT_EQ(workspace.model->organizations(), std::vector<Organization>{joined});
  EXPECT_EQ(workspace.model->roleInOrganization(joined.id), MemberRole::viewer);
  EXPECT_FALSE(workspace.model->notice());
}

TEST(WorkspaceModel, RemovingARepositoryOfAProjectNeverReadCallsTheBackendAndAddsNoEntry) {
  Inline workspace;
  const auto organization = workspace.addOrganization("Acme");
  const auto read = workspace.addProject(organization, "read");
  const auto unread = workspace.addProject(organization, "unread");
  const auto a = workspace.addRepository(read, "a");
  const auto b = workspace.addRepository(read, "b");
  const auto c = workspace.addRepository(unread, "c");
  QCoro::waitFor(workspace.model->loadRepositories(read));

  QCoro::waitFor(workspace.model->removeRepository(c));
  EXPECT_EQ(workspace.backend->calls("removeRepository"), std::vector<std::string>{c.id.text()});
  EXPECT_FALSE(workspace.model->repositories().contains(unread.id));
  EXPECT_EQ(workspace.backend->inner->listRepositories(unread.id)->size(), 0u);

  QCoro::waitFor(workspace.model->removeRepository(a));
  EXPECT_EQ(workspace.model->repositories().at(read.id), std::vector<ManagedRepository>{b});
}

TEST(WorkspaceModel, ASyncStrategyChangeShowsTheListReadBackOrKeepsTheOldListWhenThatReadFails) {
  Inline workspace;
  const auto organization = workspace.addOrganization("Acme");
  const auto project = workspace.addProject(organization, "web");
  const auto shop = workspace.addRepository(project, "shop");
  QCoro::waitFor(workspace.model->loadRepositories(project));
  const auto stored = [&] { return workspace.inner->listRepositories(project.id)->front().syncStrategy; };

  workspace.backend->fail("listRepositories", BackendError::of(BackendError::Case::offline));
  QCoro::waitFor(workspace.model->setSyncStrategy(SyncStrategy::direct, shop));
  EXPECT_EQ(stored(), SyncStrategy::direct);
  EXPECT_EQ(workspace.noticeText(), offlineText);
  EXPECT_EQ(workspace.model->repositories().at(project.id), std::vector<ManagedRepository>{shop});

  workspace.backend->fail(std::nullopt);
  QCoro::waitFor(workspace.model->setSyncStrategy(SyncStrategy::pullRequest, shop));
  EXPECT_FALSE(workspace.model->notice());
  ASSERT_EQ(workspace.model->repositories().at(project.id).size(), 1u);
  EXPECT_EQ(workspace.model->repositories().at(project.id).front().syncStrategy, SyncStrategy::pullRequest);
}

TEST(WorkspaceModel, OverlappingOperationsShareOneBusyFlagAndAnEqualSecondFailureEmitsNothing) {
  Held workspace;
  const auto organization = workspace.addOrganization("Acme");
  const auto web = workspace.addProject(organization, "web");
  const auto api = workspace.addProject(organization, "api");
  workspace.backend->fail("listRepositories", BackendError::of(BackendError::Case::offline));
  QSignalSpy changes(workspace.model.get(), &WorkspaceModel::changed);

  auto first = workspace.model->loadRepositories(web);
  auto second = workspace.model->loadRepositories(api);
  ASSERT_EQ(workspace.tasks.started(), 2u);
  EXPECT_TRUE(workspace.model->isWorking());

  ASSERT_TRUE(workspace.tasks.release(0));
  EXPECT_TRUE(first.isReady());
  EXPECT_FALSE(second.isReady());
  EXPECT_FALSE(workspace.model->isWorking());
  EXPECT_EQ(workspace.noticeText(), offlineText);
  const auto emitted = changes.count();
  const UUID firstId = workspace.model->notice()->id;

  ASSERT_TRUE(workspace.tasks.release(1));
  EXPECT_TRUE(second.isReady());
  EXPECT_EQ(changes.count(), emitted);
  EXPECT_EQ(workspace.noticeText(), offlineText);
  EXPECT_NE(workspace.model->notice()->id, firstId);  // the newer notice is kept, silently

  // After a finished operation the same failure notifies again: the start cleared the notice.
  QCoro::Task<void> third = workspace.model->loadRepositories(web);
  workspace.tasks.releaseAll();
  EXPECT_EQ(changes.count(), emitted + 4);  // working and cleared, then the notice and not working
}

TEST(WorkspaceModel, PerformGivesTheFailureOrTheValueToItsCaller) {
  Inline workspace;
  const WorkspaceModel::Operation fails = [] () -> QCoro::Task<BackendResult<void>> {
    co_return std::unexpected(BackendError::notSignedIn());
  };
  const WorkspaceModel::OperationOf<int> gives = [] () -> QCoro::Task<BackendResult<int>> { co_return 42; };
  EXPECT_TRUE(QCoro::waitFor(workspace.model->perform(fails)));
  EXPECT_EQ(workspace.noticeText(), "You are signed out. Sign in again.");
  EXPECT_EQ(QCoro::waitFor(workspace.model->perform(gives)), 42);
  EXPECT_FALSE(workspace.model->notice());
  EXPECT_FALSE(workspace.model->isWorking());

  // The periodic check's way: a load under the busy frame, failing to the frame.
  workspace.backend->fail("listOrganizations", BackendError::of(BackendError::Case::offline));
  const WorkspaceModel::Operation check = [model = workspace.model] { return model->load(); };
  EXPECT_TRUE(QCoro::waitFor(workspace.model->perform(check)));
  EXPECT_EQ(workspace.noticeText(), offlineText);
  EXPECT_EQ(workspace.backend->calls(), (std::vector<std::string>{"listReceivedInvitations", "listOrganizations"}));
}

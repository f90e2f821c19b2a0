/*
 * Tests of the application model's caches of per-target and per-record models, its account and
 * role lookups, and what its handed-out functions answer after it is gone. AppModelTest builds the
 * model over an in-memory backend where ana is signed in and is an editor of the organization
 * acme, whose project web holds the repositories site and docs, with inline tasks so every call
 * finishes before waitFor returns. Most tests fill the workspace through loadWorkspace, ask for a
 * model twice to see the same pointer come back, then change a backend record or the lookup key to
 * see a new one. The last test uses a loopback server to hold a GitHub device-code attempt open.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "shell/app_model.hpp"
#include "services/loopback_server.hpp"
#include "support/offline_app_model.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;

namespace {

// The application model over an in-memory backend where "ana" is signed in, a device store on
// a SQLite file and a home folder in a temporary folder. GitHub is never asked here.
class AppModelTest : public ::testing::Test {
 protected:
  // Holds the device store file and the home folder, and is destroyed last, after the model that
  // uses it.
  test::TemporaryFolder root;
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::signedIn("ana");
  // Read after backend is set, since members are built in declaration order; organizations added
  // below name this profile as their member.
  Profile ana = **backend->readProfile();
  InMemorySecretStore secrets;
  InlineTasks tasks;
  // Built after backend, secrets and tasks, which it is given.
  std::shared_ptr<AppModel> app =
      test::makeOfflineAppModel(backend, test::unreachableGitHub(), secrets, root.path(), tasks);

  // The fixture's records are added to the backend before any test loads the workspace.
  Organization acme = addOrganization("acme", MemberRole::editor);
  Project web = addProject(acme, "web");
  ManagedRepository site = addRepository(web, "site");
  ManagedRepository docs = addRepository(web, "docs");
  std::int64_t nextGitHubId = 100;

  // With no role the organization is added without ana as a member, so the workspace does not list
  // it.
  Organization addOrganization(std::string name, std::optional<MemberRole> role) {
    Organization organization{UUID::random(), name, name};
    std::vector<Member> members;
    if (role) members.push_back(Member{ana, *role});
    backend->addOrganization(organization, members);
    return organization;
  }
  Project addProject(const Organization& organization, std::string name) {
    Project project{UUID::random(), organization.id, name, name};
    backend->addProject(project);
    return project;
  }
  ManagedRepository addRepository(const Project& project, std::string name) {
    // Each call takes the next nextGitHubId, so repositories get distinct GitHub ids.
    ManagedRepository repository{UUID::random(), project.id, nextGitHubId++, "acme", std::move(name), "main"};
    backend->addRepository(repository);
    return repository;
  }
  // The workspace loaded with the repositories of every project it lists.
  void loadWorkspace() {
    // Reloads first, because the project list that is walked comes from this load.
    QCoro::waitFor(app->workspace()->reload());
    for (const auto& [organization, projects] : app->workspace()->projects()) {
      for (const Project& project : projects) QCoro::waitFor(app->workspace()->loadRepositories(project));
    }
  }
};

}  // namespace

// A new model loads nothing and starts in Loading, and its setters emit changed only when the
// value really differs.
TEST_F(AppModelTest, ConstructionLoadsNothingAndTheObservedFieldsTellOnlyRealChanges) {
  EXPECT_FALSE(app->workspace()->isLoaded());
  EXPECT_TRUE(std::holds_alternative<SessionModel::Loading>(app->session()->stage()));
  EXPECT_TRUE(app->gitHubAccounts()->accounts().empty());
  EXPECT_FALSE(app->isChecking());
  EXPECT_FALSE(app->checkedAt());
  EXPECT_FALSE(app->account());
  EXPECT_EQ(app->site(), QUrl("https://quorvalent.example"));

  // Counts the model's changed signal from here on.
  QSignalSpy changed(app.get(), &ObservableModel::changed);
  app->setWorkspace(app->workspace());
  app->setIsChecking(false);
  app->setCheckedAt(std::nullopt);
  // All three calls set the values already held, so none of them is a change.
  EXPECT_EQ(changed.count(), 0);
  // Another workspace is a change even while it holds the same (nothing).
  app->setWorkspace(std::make_shared<WorkspaceModel>(backend, tasks));
  app->setIsChecking(true);
  const auto now = std::chrono::system_clock::now();
  app->setCheckedAt(now);
  // Three changes: the new workspace, isChecking true and the first checkedAt; setting the same
  // time again adds none.
  app->setCheckedAt(now);
  EXPECT_EQ(changed.count(), 3);
}

// The account comes from the session's Ready stage, and allRepositories follows the workspace's
// project and repository order.
TEST_F(AppModelTest, TheAccountIsTheReadyStagesAndTheRepositoriesComeInWorkspaceOrder) {
  QCoro::waitFor(app->session()->start());
  ASSERT_TRUE(app->account());
  EXPECT_EQ(app->account()->id, ana.id);

  EXPECT_TRUE(app->allRepositories().empty());
  const Project api = addProject(acme, "api");
  const ManagedRepository server = addRepository(api, "server");
  loadWorkspace();
  std::vector<std::string> listed;
  for (const auto& [repository, project] : app->allRepositories()) listed.push_back(project.name + "/" + repository.name);
  // Projects and repositories as the backend lists them: by name.
  EXPECT_EQ(listed, (std::vector<std::string>{"api/server", "web/docs", "web/site"}));
}

// Layer models are cached per whole target, scope and id together, and keep the arguments of the
// first call.
TEST_F(AppModelTest, ALayerTargetsModelsAreOnePerWholeTargetAndKeepWhatTheyWereBuiltWith) {
  const UUID id = UUID::random();
  const LayerTarget organization = LayerTarget::organization(id);
  const auto editor = app->layerEditorModel(organization);
  EXPECT_EQ(app->layerEditorModel(organization), editor);
  EXPECT_EQ(editor->kind(), SettingsKind::settings);
  EXPECT_NE(app->layerEditorModel(LayerTarget::project(id)), editor);
  EXPECT_NE(app->layerEditorModel(LayerTarget::repository(id)), editor);
  EXPECT_NE(app->layerEditorModel(LayerTarget::project(id)), app->layerEditorModel(LayerTarget::repository(id)));

  const std::vector<LayerTarget> firstLower = {LayerTarget::organization(UUID::random())};
  const auto skills = app->skillsModel(organization, firstLower);
  // A second call with another lower list returns the cached model, whose lower list stays the
  // first.
  EXPECT_EQ(app->skillsModel(organization, {LayerTarget::project(UUID::random())}), skills);
  EXPECT_EQ(skills->lower(), firstLower);

  // Each kind has a model and an editor of its own.
  const auto statusline = app->statuslineBuilderModel(organization);
  EXPECT_EQ(app->statuslineBuilderModel(organization), statusline);
  EXPECT_EQ(statusline->target(), Statusline::Target::repository);
  EXPECT_EQ(statusline->editor()->kind(), SettingsKind::statusline);
  // Listed in the order of allSettingsKinds, which the loop below checks index by index.
  const std::vector<std::shared_ptr<LayerEditorModel>> editors = {
      editor,
      statusline->editor(),
      skills->editor(),
      app->agentsModel(organization, {})->editor(),
      app->hooksModel(organization, {})->editor(),
      app->rulesModel(organization, {})->editor(),
      app->mcpModel(organization, {})->editor(),
      app->pluginsModel(organization, {})->editor(),
  };
  for (std::size_t kind = 0; kind < editors.size(); ++kind) {
    EXPECT_EQ(editors[kind]->kind(), allSettingsKinds[kind]);
    EXPECT_EQ(editors[kind]->target(), organization);
  }
  // Asking again gives back the same editor, so the editors are cached along with their models.
  EXPECT_EQ(app->agentsModel(organization, {})->editor(), editors[3]);
  EXPECT_EQ(app->pluginsModel(organization, {})->editor(), editors[7]);

  const auto own = app->userSettingsModel(ana.id);
  EXPECT_EQ(app->userSettingsModel(ana.id), own);
  EXPECT_EQ(own->editor()->target(), LayerTarget::user(ana.id));
  // The user's own settings sync to the application's settings file.
  EXPECT_EQ(own->sync().file, app->settingsFile());
}

// Repository models are keyed by the repository record: a changed record gets new models, while
// the project argument is ignored after the first call.
TEST_F(AppModelTest, RepositoryModelsAreReplacedWhenTheRecordChangesAndKeepTheirFirstProject) {
  loadWorkspace();
  const auto sync = app->repositorySyncModel(site, web);
  const auto checkouts = app->checkoutsModel(site);
  const auto context = app->contextModel(site);
  const auto ci = app->ciRepositoryModel(site, web);
  const auto form = app->ciConfigModel(site, web);
  EXPECT_EQ(form->repository(), ci);
  EXPECT_EQ(app->ciConfigModel(site, web), form);
  const Project other{UUID::random(), acme.id, "other", "Other"};
  // Another project with the same record returns the cached model, which keeps web.
  EXPECT_EQ(app->repositorySyncModel(site, other), sync);
  EXPECT_EQ(sync->project(), web);
  EXPECT_EQ(app->ciRepositoryModel(site, other), ci);
  EXPECT_EQ(app->checkoutsModel(site), checkouts);
  EXPECT_EQ(app->contextModel(site), context);

  // Changing the sync strategy and reloading the repositories gives site a changed record.
  ASSERT_TRUE(backend->setSyncStrategy(SyncStrategy::direct, site.id));
  QCoro::waitFor(app->workspace()->loadRepositories(web));
  // Repositories are listed by name, docs before site, so site is at index 1.
  const ManagedRepository changed = app->workspace()->repositories().at(web.id).at(1);
  ASSERT_EQ(changed.id, site.id);
  ASSERT_EQ(changed.syncStrategy, SyncStrategy::direct);

  const auto newSync = app->repositorySyncModel(changed, web);
  const auto newCheckouts = app->checkoutsModel(changed);
  const auto newContext = app->contextModel(changed);
  const auto newCI = app->ciRepositoryModel(changed, web);
  EXPECT_NE(newSync, sync);
  EXPECT_NE(newCheckouts, checkouts);
  EXPECT_NE(newContext, context);
  EXPECT_NE(newCI, ci);
  EXPECT_EQ(newSync->repository(), changed);
  EXPECT_EQ(app->repositorySyncModel(changed, web), newSync);
  EXPECT_EQ(app->checkoutsModel(changed), newCheckouts);
  EXPECT_EQ(app->contextModel(changed), newContext);
  EXPECT_EQ(app->ciRepositoryModel(changed, web), newCI);
  // The form follows the new CI model, also when the CI model was asked for first.
  const auto newForm = app->ciConfigModel(changed, web);
  EXPECT_NE(newForm, form);
  EXPECT_EQ(newForm->repository(), newCI);
  EXPECT_EQ(app->ciConfigModel(changed, web), newForm);

  // The project's lists hand out the same models, in the workspace's order.
  const auto syncs = app->repositorySyncModels(web)();
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[0]->repository(), docs);
  EXPECT_EQ(syncs[1], newSync);
  // The context and CI lists are optional and hold the same models the single getters gave.
  EXPECT_EQ(app->contextModels(web)()->at(1), newContext);
  EXPECT_EQ(app->ciRepositoryModels(web)()->at(1), newCI);
}

// Project models are keyed by the whole project record, so a rename gives new ones, but the
// comparison's editor stays the layer editor cached by project id.
TEST_F(AppModelTest, ProjectModelsAreReplacedWhenTheProjectRecordChanges) {
  loadWorkspace();
  const auto comparison = app->comparisonModel(web);
  const auto write = app->projectWriteModel(web);
  const auto context = app->projectContextModel(web);
  const auto ci = app->projectCIModel(web);
  EXPECT_EQ(app->comparisonModel(web), comparison);
  EXPECT_EQ(app->projectWriteModel(web), write);
  EXPECT_EQ(app->projectContextModel(web), context);
  EXPECT_EQ(app->projectCIModel(web), ci);
  // The comparison and the project's settings tab edit one text.
  EXPECT_EQ(comparison->editor(), app->layerEditorModel(LayerTarget::project(web.id)));

  Project renamed = web;
  renamed.name = "Website";
  EXPECT_NE(app->comparisonModel(renamed), comparison);
  EXPECT_NE(app->projectWriteModel(renamed), write);
  EXPECT_NE(app->projectContextModel(renamed), context);
  EXPECT_NE(app->projectCIModel(renamed), ci);
  EXPECT_EQ(app->projectWriteModel(renamed)->project(), renamed);
  EXPECT_EQ(app->comparisonModel(renamed)->editor(), comparison->editor());
}

// The members model is replaced when the person's role in the organization changes, and kept while
// it does not.
TEST_F(AppModelTest, TheMembersModelFollowsThePersonsRole) {
  const Organization guest = addOrganization("guest", std::nullopt);
  loadWorkspace();
  const auto members = app->membersModel(acme);
  EXPECT_EQ(members->ownRole(), MemberRole::editor);
  EXPECT_EQ(app->membersModel(acme), members);
  const auto guestMembers = app->membersModel(guest);
  EXPECT_EQ(guestMembers->ownRole(), std::nullopt);

  // Ana is promoted to admin in the backend, and the reload gives the workspace the new role.
  ASSERT_TRUE(backend->changeMemberRole(MemberRole::admin, ana.id, acme.id));
  QCoro::waitFor(app->workspace()->reload());
  const auto promoted = app->membersModel(acme);
  EXPECT_NE(promoted, members);
  EXPECT_EQ(promoted->ownRole(), MemberRole::admin);
  EXPECT_EQ(app->membersModel(acme), promoted);
  EXPECT_EQ(app->membersModel(guest), guestMembers);  // no role before and after
}

// User targets always get owner, even with an empty workspace; other targets take ana's role in
// the organization the workspace links them to.
TEST_F(AppModelTest, TheRoleOfATargetComesFromItsOrganizationInTheWorkspace) {
  EXPECT_EQ(app->role(LayerTarget::user(ana.id)), MemberRole::owner);  // empty workspace
  EXPECT_EQ(app->role(LayerTarget::organization(acme.id)), std::nullopt);

  // A project of an organization ana is not in, with its repositories read all the same.
  const Organization elsewhere = addOrganization("elsewhere", std::nullopt);
  const Project hidden = addProject(elsewhere, "hidden");
  const ManagedRepository secret = addRepository(hidden, "secret");
  loadWorkspace();
  QCoro::waitFor(app->workspace()->loadRepositories(hidden));
  ASSERT_TRUE(app->workspace()->repositories().contains(hidden.id));

  // Project and repository targets are traced up to their organization; an unknown link at any
  // level gives no role.
  const struct {
    LayerTarget target;
    std::optional<MemberRole> role;
  } cases[] = {
      {LayerTarget::user(UUID::random()), MemberRole::owner},
      {LayerTarget::organization(acme.id), MemberRole::editor},
      {LayerTarget::project(web.id), MemberRole::editor},
      {LayerTarget::repository(docs.id), MemberRole::editor},
      {LayerTarget::organization(elsewhere.id), std::nullopt},
      {LayerTarget::project(hidden.id), std::nullopt},      // no organization lists it
      {LayerTarget::repository(secret.id), std::nullopt},   // under a project the workspace does not know
      {LayerTarget::repository(UUID::random()), std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the scope and id of each case in failure output.
    SCOPED_TRACE(std::string(rawValue(c.target.scope)) + " " + c.target.id.text());
    EXPECT_EQ(app->role(c.target), c.role);
  }
}

// The context and CI lists tell a project whose repositories were never loaded, which gives
// nothing, from one loaded with none, which gives an empty list; the sync list is empty in both
// cases.
TEST_F(AppModelTest, AProjectsModelListsTellAProjectWithoutEntryFromAnEmptyOne) {
  const Project empty = addProject(acme, "empty");
  // The reload lists the projects but loads no repositories.
  QCoro::waitFor(app->workspace()->reload());
  // No entry for either project yet.
  EXPECT_TRUE(app->repositorySyncModels(web)().empty());
  EXPECT_EQ(app->contextModels(web)(), std::nullopt);
  EXPECT_EQ(app->ciRepositoryModels(web)(), std::nullopt);

  QCoro::waitFor(app->workspace()->loadRepositories(empty));
  EXPECT_TRUE(app->repositorySyncModels(empty)().empty());
  ASSERT_TRUE(app->contextModels(empty)());
  EXPECT_TRUE(app->contextModels(empty)()->empty());
  ASSERT_TRUE(app->ciRepositoryModels(empty)());
  EXPECT_TRUE(app->ciRepositoryModels(empty)()->empty());
}

// reachedFiles(target) returns a function giving a task whose result lists the repositories that
// target's statusline reaches, named owner/name.
TEST_F(AppModelTest, ASettingsEditorReachesTheFilesItsTargetsStatuslineReaches) {
  loadWorkspace();
  const struct {
    LayerTarget target;
    std::vector<std::string> names;
  } cases[] = {
      {LayerTarget::user(ana.id), {}},
      {LayerTarget::organization(acme.id), {"acme/docs", "acme/site"}},
      {LayerTarget::project(web.id), {"acme/docs", "acme/site"}},
      {LayerTarget::repository(docs.id), {"acme/docs"}},
      {LayerTarget::organization(UUID::random()), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.target.scope)));
    // Calls the handed-out function and waits for its task.
    const auto reached = QCoro::waitFor(app->reachedFiles(c.target)());
    ASSERT_TRUE(reached);
    std::vector<std::string> names;
    for (const auto& file : *reached) names.push_back(file.name);
    EXPECT_EQ(names, c.names);
  }

  // A repository under a project the workspace does not know reaches nothing.
  const Organization elsewhere = addOrganization("elsewhere", std::nullopt);
  const Project hidden = addProject(elsewhere, "hidden");
  const ManagedRepository secret = addRepository(hidden, "secret");
  // Only the project's repositories are loaded, since its organization is not one ana belongs to.
  QCoro::waitFor(app->workspace()->loadRepositories(hidden));
  const auto reached = QCoro::waitFor(app->reachedFiles(LayerTarget::repository(secret.id))());
  ASSERT_TRUE(reached);
  EXPECT_TRUE(reached->empty());
}

// After the application model is destroyed, the functions it handed out answer nothing, while the
// models themselves keep working.
TEST_F(AppModelTest, OnceTheApplicationModelIsGoneWhatItHandedOutAnswersNothing) {
  loadWorkspace();
  const auto write = app->projectWriteModel(web);
  const auto sync = app->repositorySyncModel(site, web);
  const auto editor = app->layerEditorModel(LayerTarget::organization(acme.id));
  const auto contexts = app->contextModels(web);
  const auto cis = app->ciRepositoryModels(web);
  // With the model alive, the editor for acme reaches both repositories.
  QCoro::waitFor(editor->loadReached());
  ASSERT_EQ(editor->reached().size(), 2u);

  // Drops the test's owner of the application model.
  app.reset();
  // Were the list still handed out, the review would find no GitHub account and say so.
  QCoro::waitFor(write->refreshAll());
  EXPECT_EQ(sync->status(), RepositorySyncModel::Status{});
  QCoro::waitFor(editor->loadReached());
  EXPECT_TRUE(editor->reached().empty());
  EXPECT_EQ(contexts(), std::nullopt);
  EXPECT_EQ(cis(), std::nullopt);
  // The models themselves go on: the token function holds the accounts model, which knows no
  // account that reaches the repository.
  QCoro::waitFor(sync->refresh());
  // The sync model fails with the text for having no token that reaches the repository.
  EXPECT_EQ(sync->status(), RepositorySyncModel::Status::failed{std::string(noRepositoryTokenText)});
}

// A connection attempt waiting out GitHub's interval between polls holds its model; when the
// application model goes, as it does when the application quits, the pause ends and the attempt
// with it, and the accounts model goes too.
TEST(AppModelEnd, AnAttemptPausedBetweenPollsEndsWithTheApplicationModel) {
  // Fakes only GitHub's device-code request, with an interval of 600 seconds so the attempt waits
  // between polls.
  qv::testing::LoopbackServer github;
  github.server.Post("/web/login/device/code", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"device_code":"D","user_code":"U-D","verification_uri":"https://github.com/login/device",)"
                         R"("expires_in":900,"interval":600})",
                         "application/json");
  });
  test::TemporaryFolder root;
  InMemorySecretStore secrets;
  InlineTasks tasks;
  // Both of the client's addresses point at the loopback server.
  auto app = test::makeOfflineAppModel(InMemoryBackend::signedIn("ana"),
                                       GitHubClient(std::make_shared<CurlTransport>(), github.url(), github.url() + "/web"),
                                       secrets, root.path(), tasks);
  // With inline tasks, connecting runs until the code is shown and the attempt is paused.
  app->gitHubAccounts()->connect();
  ASSERT_EQ(app->gitHubAccounts()->connecting().kind, GitHubAccountsModel::Connecting::Case::showingCode);
  // Weak, so the model's own lifetime can be checked after the application model is dropped.
  const std::weak_ptr<GitHubAccountsModel> accounts = app->gitHubAccounts();
  const TaskHandle attempt = app->gitHubAccounts()->attempt().value();
  ASSERT_TRUE(attempt.isRunning());

  // Dropping the application model ends the attempt's pause and releases the accounts model.
  app.reset();
  EXPECT_FALSE(attempt.isRunning());
  EXPECT_TRUE(accounts.expired());
}

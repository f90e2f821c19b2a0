/*
 * Checks the hosted backend's project and repository calls: projects are listed and created
 * through the projects table, repositories are listed, reconfigured and removed through the
 * repositories table, and registered through the register-repository edge function. The helpers
 * build rows from fixed ids so scripted answers line up with the expected records. A list fails as
 * a whole when any row holds an unknown sync strategy, and a PATCH or DELETE counts as done only
 * when a row comes back, otherwise notAllowed. Languages are stored with a timestamp taken from
 * the system clock at the time of the call.
 */
#include <gtest/gtest.h>

#include "backend/supabase_backend.hpp"
#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class SupabaseProjectsTest : public HostedBackendTest {};

const UUID projectsOrgId = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const UUID projectsProjectId = *UUID::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const UUID projectsRepositoryId = *UUID::parse("16fd2706-8baf-433b-82eb-8c7fada847da");

// Builds a project row that always carries the fixed project and organization ids; only slug and
// name vary.
std::string projectJSON(std::string_view slug, std::string_view name) {
  return fmt::format(R"({{"id":"{}","organization_id":"{}","slug":"{}","name":"{}"}})", projectsProjectId.text(), projectsOrgId.text(),
                     slug, name);
}

// Builds a repository row for the fixed ids; strategy is quoted, while languages is spliced in as
// raw JSON, so "null" yields a JSON null and an object literal yields a map.
std::string repositoryJSON(std::string_view strategy, std::string_view languages) {
  return fmt::format(R"({{"id":"{}","project_id":"{}","github_repo_id":9007199254740993,"owner_login":"octo",)"
                     R"("name":"hello","default_branch":"main","is_private":true,"sync_strategy":"{}",)"
                     R"("languages":{}}})",
                     projectsRepositoryId.text(), projectsProjectId.text(), strategy, languages);
}

// What repositoryJSON("pull_request", "null") must parse to: pull_request becomes
// SyncStrategy::pullRequest and the null languages become std::nullopt.
const ManagedRepository hello{projectsRepositoryId, projectsProjectId, 9007199254740993,          "octo",      "hello",
                              "main",       true,      SyncStrategy::pullRequest, std::nullopt};

}  // namespace

TEST_F(SupabaseProjectsTest, ListsAndCreatesProjects) {
  auto backend = signedIn();
  service.answer("/rest/v1/projects", {200, "[]"});
  EXPECT_EQ(ok(backend.listProjects(projectsOrgId)), std::vector<Project>());
  // Projects are filtered by organization and ordered by name.
  EXPECT_EQ(service.only("/rest/v1/projects").query,
            "select=id,organization_id,slug,name&organization_id=eq." + projectsOrgId.text() + "&order=name.asc");

  // What the service stored comes back, not what was sent.
  service.answer("/rest/v1/projects", {201, "[" + projectJSON("web-app", "Web App") + "]"});
  // The first argument is sent as slug and the second as name, as the sent body shows, yet the
  // result holds the stored web-app and Web App.
  EXPECT_EQ(backend.createProject("Web", "web", projectsOrgId), (Project{projectsProjectId, projectsOrgId, "web-app", "Web App"}));
  const Received sent = service.received("/rest/v1/projects").back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "select=id,organization_id,slug,name");
  // Key order is slug, name, organization_id.
  EXPECT_EQ(sent.object().keys(), (std::vector<std::string>{"slug", "name", "organization_id"}));
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"slug", "Web"}, {"name", "web"}, {"organization_id", projectsOrgId.text()}}));

  service.answer("/rest/v1/projects", {201, "[]"});
  // A 201 with no row back is reported as notAllowed.
  EXPECT_EQ(backend.createProject("web", "Web", projectsOrgId).error(), BackendError::notAllowed());
}

TEST_F(SupabaseProjectsTest, ListsRepositoriesAndFailsTheWholeListOnAnUnknownStrategy) {
  auto backend = signedIn();
  service.answer("/rest/v1/repositories", {200, "[]"});
  EXPECT_EQ(ok(backend.listRepositories(projectsProjectId)), std::vector<ManagedRepository>());
  // The select lists the nine columns of a ManagedRepository, filtered by project and ordered by
  // name.
  EXPECT_EQ(service.only("/rest/v1/repositories").query,
            "select=id,project_id,github_repo_id,owner_login,name,default_branch,is_private,sync_strategy,languages"
            "&project_id=eq." +
                projectsProjectId.text() + "&order=name.asc");

  service.answer("/rest/v1/repositories", {200, "[" + repositoryJSON("pull_request", "null") + "," +
                                                    repositoryJSON("auto", R"({"Go":95,"Shell":5})") + "]"});
  // Worked case: "auto" becomes SyncStrategy::auto_ and {"Go":95,"Shell":5} becomes LanguageBytes
  // with those byte counts.
  EXPECT_EQ(ok(backend.listRepositories(projectsProjectId)),
            (std::vector<ManagedRepository>{
                hello, ManagedRepository{projectsRepositoryId, projectsProjectId, 9007199254740993, "octo", "hello", "main", true,
                                         SyncStrategy::auto_, LanguageBytes{{"Go", 95}, {"Shell", 5}}}}));

  service.answer("/rest/v1/repositories",
                 {200, "[" + repositoryJSON("auto", "null") + "," + repositoryJSON("sometimes", "null") + "]"});
  // The unknown "sometimes" fails the list even though the first row parses.
  EXPECT_EQ(backend.listRepositories(projectsProjectId).error().kind, BackendError::Case::unexpected);
}

TEST_F(SupabaseProjectsTest, RegistersARepositoryThroughTheEdgeFunction) {
  auto backend = signedIn();
  GitHubRepository github;
  github.id = 9007199254740993;
  github.name = "hello";
  // fullName names a different repository; the body below shows only owner.login and name are
  // sent.
  github.fullName = "someone/else";
  github.owner.login = "octo";
  service.answer("/functions/v1/register-repository", {200, repositoryJSON("pull_request", "null")});
  // The result is parsed from the function's answer and must equal hello.
  EXPECT_EQ(backend.registerRepository(github, projectsProjectId, "gho_token"), hello);

  const Received sent = service.only("/functions/v1/register-repository");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), "Bearer access-1");
  EXPECT_EQ(sent.object().keys(),
            (std::vector<std::string>{"owner", "name", "project_id", "github_repo_id", "github_token"}));
  // The GitHub id is compared as the exact digit text of a JSON number, so a value that went
  // through rounding would not match; the GitHub token travels in the body, while the session
  // token is in Authorization.
  EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"owner", "octo"},
                                              {"name", "hello"},
                                              {"project_id", projectsProjectId.text()},
                                              {"github_repo_id", JSONNumber{"9007199254740993"}},
                                              {"github_token", "gho_token"}}));

  // The function's failure answer decides the error.
  struct Case {
    Answer answer;
    BackendError expected;
  };
  // A 403 maps to notAllowed whatever its code; a 422 becomes refused carrying the message
  // verbatim; a 409 with 23505 becomes alreadyTaken; a 200 whose id is not a UUID is unexpected.
  const std::vector<Case> cases{
      {{403, R"({"code":"not_allowed","message":"Your GitHub account cannot push to octo/hello."})"},
       BackendError::notAllowed()},
      {{422, R"({"message":"octo/hello is not the repository that was asked for."})"},
       BackendError::refused("octo/hello is not the repository that was asked for.")},
      {{409, R"({"code":"23505","message":"already registered"})"}, BackendError::alreadyTaken()},
      {{200, R"({"id":"not an id"})"}, BackendError::unexpected("id is not an identifier")},
  };
  for (const Case& c : cases) {
    service.answer("/functions/v1/register-repository", c.answer);
    EXPECT_EQ(backend.registerRepository(github, projectsProjectId, "gho_token").error(), c.expected) << c.answer.body;
  }
}

TEST_F(SupabaseProjectsTest, ChangesOfARepositoryNeedItsRowBack) {
  auto backend = signedIn();
  const std::string filter = "id=eq." + projectsRepositoryId.text() + "&select=id";
  // Any returned row counts, even one whose id is not a UUID.
  service.answer("/rest/v1/repositories", {200, R"([{"id":"x"}])"});

  const std::pair<SyncStrategy, std::string> strategies[] = {
      {SyncStrategy::auto_, "auto"}, {SyncStrategy::direct, "direct"}, {SyncStrategy::pullRequest, "pull_request"}};
  // Each strategy goes out as its wire text: auto_ as auto, pullRequest as pull_request.
  for (const auto& [strategy, text] : strategies) {
    EXPECT_TRUE(backend.setSyncStrategy(strategy, projectsRepositoryId)) << text;
    const Received sent = service.received("/rest/v1/repositories").back();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.query, filter);
    EXPECT_EQ(sent.json(), JSONValue(JSONObject{{"sync_strategy", text}}));
  }

  // Removal uses the same id filter with select=id.
  EXPECT_TRUE(backend.removeRepository(projectsRepositoryId));
  const Received removed = service.received("/rest/v1/repositories").back();
  EXPECT_EQ(removed.method, "DELETE");
  EXPECT_EQ(removed.query, filter);

  service.answer("/rest/v1/repositories", {200, "[]"});
  EXPECT_EQ(backend.setSyncStrategy(SyncStrategy::direct, projectsRepositoryId).error(), BackendError::notAllowed());
  EXPECT_EQ(backend.removeRepository(projectsRepositoryId).error(), BackendError::notAllowed());
  // An empty row list gives notAllowed for all three writes.
  EXPECT_EQ(backend.storeLanguages({{"Go", 1}}, projectsRepositoryId).error(), BackendError::notAllowed());
}

TEST_F(SupabaseProjectsTest, StoresLanguagesStampedWithTheTimeOfTheCall) {
  auto backend = signedIn();
  service.answer("/rest/v1/repositories", {200, R"([{"id":"x"}])"});
  for (const LanguageBytes& languages : {LanguageBytes{{"Go", 95}, {"Shell", 5}}, LanguageBytes{}}) {
    // before is floored to whole milliseconds, so a stamp cut to milliseconds still compares as at
    // or after it; after stays unfloored as the upper bound.
    const Date before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    EXPECT_TRUE(backend.storeLanguages(languages, projectsRepositoryId));
    const Date after = std::chrono::system_clock::now();

    const Received sent = service.received("/rest/v1/repositories").back();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.query, "id=eq." + projectsRepositoryId.text() + "&select=id");
    const JSONObject body = sent.object();
    // The body holds languages, then languages_at.
    EXPECT_EQ(body.keys(), (std::vector<std::string>{"languages", "languages_at"}));
    JSONObject expected;
    // Built from the map; for the empty LanguageBytes it is an empty object, not null.
    for (const auto& [name, bytes] : languages) expected.setValue(JSONValue(bytes), name);
    EXPECT_EQ(*body.getValue("languages"), JSONValue(expected));
    // The computer's own time, not the backend's injected clock (which stands in 2025).
    ASSERT_NE(body.getValue("languages_at")->ifString(), nullptr);
    // The stamp must be a string that parseBackendDate accepts.
    const auto stamped = parseBackendDate(*body.getValue("languages_at")->ifString());
    ASSERT_TRUE(stamped.has_value());
    EXPECT_GE(*stamped, before);
    EXPECT_LE(*stamped, after);
  }
}

// Projects and the GitHub repositories registered in them, over the hosted backend.

#include <chrono>

#include "backend/hosted_answers.hpp"
#include "backend/hosted_records.hpp"
#include "backend/supabase_backend.hpp"

namespace qv {

namespace {

constexpr std::string_view projectColumns = "id, organization_id, slug, name";
constexpr std::string_view repositoryColumns =
    "id, project_id, github_repo_id, owner_login, name, default_branch, is_private, sync_strategy, languages";
// Shared by listProjects and listRepositories, so both lists come back sorted by name.
const RESTOrder byName{"name", true};

// Selects the one repository row that setSyncStrategy, removeRepository and storeLanguages each
// change.
std::vector<RESTFilter> repositoryWithId(const UUID& repositoryId) { return {{"id", repositoryId.text()}}; }

}  // namespace

BackendResult<std::vector<Project>> SupabaseBackend::listProjects(const UUID& organizationId) {
  return decodedAnswer<std::vector<Project>>(
      client_.select("projects", projectColumns, {{"organization_id", organizationId.text()}}, byName));
}

BackendResult<Project> SupabaseBackend::createProject(std::string_view slug, std::string_view name,
                                                      const UUID& organizationId) {
  const NewProject row{organizationId, std::string(slug), std::string(name)};
  // The insert asks back the project columns, so the returned project carries the id the service
  // gave it.
  auto answer = client_.insert("projects", writeJSON(row), projectColumns);
  if (!answer) return backendFailure(answer.error());
  // An insert answer with no row fails with notAllowed rather than giving an empty project.
  return mapped(decodeFirstRow<Project>(*answer));
}

BackendResult<std::vector<ManagedRepository>> SupabaseBackend::listRepositories(const UUID& projectId) {
  return decodedAnswer<std::vector<ManagedRepository>>(
      client_.select("repositories", repositoryColumns, {{"project_id", projectId.text()}}, byName));
}

BackendResult<ManagedRepository> SupabaseBackend::registerRepository(const GitHubRepository& repository,
                                                                     const UUID& projectId,
                                                                     std::string_view githubToken) {
  // The GitHub token travels in the body to the edge function, together with the repository's
  // owner login, name and GitHub id.
  const RegisterRepository body{projectId, repository.owner.login, repository.name, repository.id,
                                std::string(githubToken)};
  return decodedAnswer<ManagedRepository>(client_.invokeFunction("register-repository", writeJSON(body)));
}

BackendResult<void> SupabaseBackend::setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) {
  // Asking back the id column lets changedSomeRow tell whether a repository row was updated.
  return changedSomeRow(client_.update("repositories", JSONObject{{"sync_strategy", rawValue(strategy)}},
                                       repositoryWithId(repositoryId), "id"));
}

BackendResult<void> SupabaseBackend::removeRepository(const UUID& repositoryId) {
  return changedSomeRow(client_.remove("repositories", repositoryWithId(repositoryId), "id"));
}

BackendResult<void> SupabaseBackend::storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) {
  // The moment of the call on this computer's own clock, whatever clock the backend was given.
  const LanguagesChange change{languages, std::chrono::system_clock::now()};
  // The languages and their time are written in one update of the same row.
  return changedSomeRow(client_.update("repositories", writeJSON(change), repositoryWithId(repositoryId), "id"));
}

}  // namespace qv

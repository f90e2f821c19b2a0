#pragma once
// What the CI view tests share: the repositories of one project on a loopback GitHub that
// answers the CI sync's reads and writes (each repository's tree at "c1" with real blob ids, its
// runs, the open CI pull request; a write's tree and pull request are kept), the project in a
// workspace over the in-memory backend, the real CI models over the live CI sync, and a look at
// the widgets of a view.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "ci/ci_render.hpp"
#include "ci/content_hash.hpp"
#include "ci/project_ci_model.hpp"
#include "runtime/tasks.hpp"
#include "support/github_fake.hpp"
#include "support/view_pictures.hpp"
#include "text/base64.hpp"
#include "workspace/workspace_model.hpp"

namespace qv::testing {

// A repository "acme/<name>" as the fake serves it.
struct CIRepositoryOnGitHub {
  std::string name;
  std::map<std::string, std::string> files;  // path to text
  bool archived = false;
  bool push = true;
  std::string runs = "[]";  // the items of "workflow_runs"
  std::optional<std::int64_t> pullRequest;  // the open CI pull request
  std::string pullRequestURL;               // its address; "https://github.com/acme/<name>/pull/<n>" when empty
};

// What `config` renders, with the lock that records it: the files of a repository whose CI is up
// to date, `.github/ci.json` included.
inline std::map<std::string, std::string> writtenCI(const std::string& config, std::optional<std::string> version = {}) {
  std::map<std::string, std::string> files{{".github/ci.json", config}};
  const auto rendered = CI::renderFromText(config, std::nullopt, CITemplates::shared());
  EXPECT_TRUE(rendered);
  if (!rendered) return files;
  CILock lock;
  lock.version = version.value_or(rendered->version);
  for (const CIFile& file : rendered->files) {
    files[file.path] = file.text;
    lock.files.push_back({file.path, lockHash(file.text)});
  }
  files[std::string(".github/qvt/ci.lock.json")] = lock.text();
  return files;
}

class CIGitHub {
 public:
  CIGitHub() {
    github_.setFallback([this](const LoggedRequest& request) { return answer(request); });
  }

  void add(CIRepositoryOnGitHub repository) {
    std::lock_guard lock(mutex_);
    const std::string name = repository.name;
    repositories_[name] = std::move(repository);
    ids_.try_emplace(name, 100 + static_cast<std::int64_t>(ids_.size()));
  }
  std::int64_t idOf(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return ids_.at(name);
  }
  // The files of the trees a write of `name` sent, by path (a deletion as none).
  std::map<std::string, std::optional<std::string>> writtenFiles(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = trees_.find(name);
    return found == trees_.end() ? std::map<std::string, std::optional<std::string>>{} : found->second;
  }
  // "METHOD /path" of every request, in order.
  std::vector<std::string> lines() const { return github_.lines(); }
  // The requests that name `name`'s repository.
  std::vector<std::string> linesOf(const std::string& name) const {
    std::vector<std::string> out;
    const std::string base = "/repos/acme/" + name;
    for (const auto& line : github_.lines()) {
      const std::size_t space = line.find(' ');
      const std::string path = line.substr(space + 1);
      if (path == base || path.starts_with(base + "/")) out.push_back(line);
    }
    return out;
  }
  GitHubClient client() const { return github_.client(); }

 private:
  FakeAnswer answer(const LoggedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string prefix = "/repos/acme/";
    if (!request.path.starts_with(prefix)) return {404, R"({"message":"Not Found"})"};
    const std::string rest = request.path.substr(prefix.size());
    const std::string name = rest.substr(0, rest.find('/'));
    const auto found = repositories_.find(name);
    if (found == repositories_.end()) return {404, R"({"message":"Not Found"})"};
    CIRepositoryOnGitHub& repository = found->second;
    const std::string path = rest.substr(name.size());
    const auto is = [&](std::string_view method, std::string_view start) {
      return request.method == method && path.starts_with(start);
    };
    if (request.method == "GET" && path.empty()) {
      return {200, R"({"id":)" + std::to_string(ids_.at(name)) + R"(,"name":")" + name + R"(","full_name":"acme/)" +
                       name + R"(","owner":{"login":"acme"},"private":false,"default_branch":"main","archived":)" +
                       (repository.archived ? "true" : "false") + R"(,"permissions":{"admin":false,"push":)" +
                       (repository.push ? "true" : "false") + R"(,"pull":true}})"};
    }
    if (is("GET", "/branches/main")) return {200, R"({"name":"main","commit":{"sha":"c1"},"protected":false})"};
    if (is("GET", "/git/commits/")) return {200, R"({"sha":"c1","tree":{"sha":"t1"},"parents":[]})"};
    if (is("GET", "/git/trees/t1")) {
      std::string entries;
      for (const auto& [file, text] : repository.files) {
        entries += std::string(entries.empty() ? "" : ",") + R"({"path":")" + file +
                   R"(","mode":"100644","type":"blob","sha":")" + gitBlobHash(text) + R"("})";
      }
      return {200, R"({"sha":"t1","tree":[)" + entries + R"(],"truncated":false})"};
    }
    if (is("GET", "/git/blobs/")) {
      const std::string sha = path.substr(std::string("/git/blobs/").size());
      for (const auto& [file, text] : repository.files) {
        if (gitBlobHash(text) == sha) {
          return {200, R"({"encoding":"base64","content":")" + text::base64Encoded(text) + "\"}"};
        }
      }
      return {404, R"({"message":"Not Found"})"};
    }
    if (is("GET", "/actions/runs")) return {200, R"({"total_count":1,"workflow_runs":)" + repository.runs + "}"};
    if (is("GET", "/pulls")) {
      if (!repository.pullRequest) return {200, "[]"};
      return {200, "[" + pullRequest(repository) + "]"};
    }
    if (is("DELETE", "/git/refs/heads/quorvalent/ci")) return {204, ""};
    if (is("POST", "/git/refs")) return {201, R"({"ref":"refs/heads/quorvalent/ci","object":{"sha":"c1"}})"};
    if (is("POST", "/git/trees")) {
      auto& written = trees_[name];
      const JSONValue body = request.json();
      for (const JSONValue& entry : *body.ifObject()->getValue("tree")->ifArray()) {
        const JSONObject& file = *entry.ifObject();
        const JSONValue* content = file.getValue("content");
        const JSONValue* sha = file.getValue("sha");
        written[*file.getValue("path")->ifString()] =
            content != nullptr ? std::optional<std::string>(*content->ifString())
                               : (sha != nullptr && sha->isNull() ? std::nullopt : std::optional<std::string>("?"));
      }
      return {201, R"({"sha":"t2"})"};
    }
    if (is("POST", "/git/commits")) return {201, R"({"sha":"c2"})"};
    if (is("PATCH", "/git/refs/heads/quorvalent/ci")) return {200, R"({"object":{"sha":"c2"}})"};
    if (is("POST", "/pulls")) {
      repository.pullRequest = nextPullRequest_++;
      return {201, pullRequest(repository)};
    }
    return {404, R"({"message":"Not Found"})"};
  }

  static std::string pullRequest(const CIRepositoryOnGitHub& repository) {
    const std::string url = repository.pullRequestURL.empty()
                                ? "https://github.com/acme/" + repository.name + "/pull/" +
                                      std::to_string(*repository.pullRequest)
                                : repository.pullRequestURL;
    return R"({"number":)" + std::to_string(*repository.pullRequest) + R"(,"html_url":")" + url +
           R"(","head":{"sha":"c2","ref":"quorvalent/ci"},"state":"open"})";
  }

  mutable std::mutex mutex_;
  std::map<std::string, CIRepositoryOnGitHub> repositories_;
  std::map<std::string, std::int64_t> ids_;
  std::map<std::string, std::map<std::string, std::optional<std::string>>> trees_;
  std::int64_t nextPullRequest_ = 12;
  FakeGitHub github_;  // last: it stops answering before the state it answers from goes
};

// One project of the workspace over the in-memory backend, with a CI model per repository made
// on first use over the live CI sync, as the application model makes them.
class CIProject {
 public:
  CIProject(CIGitHub& github, Tasks& tasks) : github_(github), tasks_(tasks) {
    organization_ = Organization{UUID::random(), "acme", "acme"};
    backend_->addOrganization(organization_, {Member{**backend_->readProfile(), MemberRole::editor}});
    project_ = Project{UUID::random(), organization_.id, "web", "web"};
    backend_->addProject(project_);
    model_ = std::make_shared<ProjectCIModel>(project_, [this] { return repositories(); });
  }

  const Project& project() const { return project_; }
  const std::shared_ptr<ProjectCIModel>& model() const { return model_; }
  const std::shared_ptr<WorkspaceModel>& workspace() const { return workspace_; }

  // Registers acme/<name> with the project; the workspace lists it at its next load.
  ManagedRepository add(const std::string& name) {
    ManagedRepository repository{UUID::random(), project_.id, github_.idOf(name), "acme", name, "main"};
    backend_->addRepository(repository);
    return repository;
  }
  void loadRepositories() { QCoro::waitFor(workspace_->loadRepositories(project_)); }
  std::shared_ptr<CIRepositoryModel> modelOf(const std::string& name) {
    for (const auto& model : repositories().value_or(std::vector<std::shared_ptr<CIRepositoryModel>>{})) {
      if (model->repository().name == name) return model;
    }
    return nullptr;
  }

 private:
  std::optional<std::vector<std::shared_ptr<CIRepositoryModel>>> repositories() {
    const auto found = workspace_->repositories().find(project_.id);
    if (found == workspace_->repositories().end()) return std::nullopt;
    std::vector<std::shared_ptr<CIRepositoryModel>> models;
    for (const ManagedRepository& repository : found->second) {
      auto& model = models_[repository.id];
      if (!model) {
        auto sync = std::make_shared<LiveCISyncService>(CISync(github_.client(), CITemplates::shared()));
        model = std::make_shared<CIRepositoryModel>(
            repository, project_, std::move(sync),
            [](const ManagedRepository&) -> QCoro::Task<std::optional<std::string>> { co_return "gho_token"; },
            tasks_);
      }
      models.push_back(model);
    }
    return models;
  }

  CIGitHub& github_;
  Tasks& tasks_;
  InlineTasks workspaceTasks_;
  std::shared_ptr<InMemoryBackend> backend_ = InMemoryBackend::signedIn("ana");
  std::shared_ptr<WorkspaceModel> workspace_ = std::make_shared<WorkspaceModel>(backend_, workspaceTasks_);
  Organization organization_;
  Project project_;
  std::shared_ptr<ProjectCIModel> model_;
  std::unordered_map<UUID, std::shared_ptr<CIRepositoryModel>> models_;
};

// Lays out what is pending, as the event loop would before the next frame, and saves the picture.
inline void look(QWidget& view, const std::string& name) {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  savePicture(view, name);
}

inline void showView(QWidget& view, QSize size = {760, 900}) {
  view.resize(size);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

}  // namespace qv::testing

// The reach of statusline layers over an in-memory backend whose calls are logged by name.

#include "writes/statusline_reach.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/writes/call_log_backend.hpp"

using namespace qv;

namespace {

JSONObject object(std::string_view text) { return *JSONObject::parse(text); }

class StatuslineReachTest : public ::testing::Test {
 protected:
  std::shared_ptr<qv::testing::CallLogBackend> backend =
      std::make_shared<qv::testing::CallLogBackend>(InMemoryBackend::create());
  StatuslineReach reach{backend};

  Organization organization{UUID::random(), "acme", "Acme"};
  Project a{UUID::random(), organization.id, "a", "a"};
  Project b{UUID::random(), organization.id, "b", "b"};
  ManagedRepository x = repository("x", a), y = repository("y", a), z = repository("z", b);

  void SetUp() override {
    backend->name(organization.id, "acme");
    for (const Project* project : {&a, &b}) {
      backend->memory->addProject(*project);
      backend->name(project->id, project->name);
    }
    for (const ManagedRepository* repository : {&x, &y, &z}) {
      backend->memory->addRepository(*repository);
      backend->name(repository->id, repository->name);
    }
  }

  static ManagedRepository repository(std::string name, const Project& project) {
    ManagedRepository repository;
    repository.id = UUID::random();
    repository.projectId = project.id;
    repository.ownerLogin = "octo";
    repository.name = std::move(name);
    return repository;
  }

  void put(LayerTarget target, std::string_view content) {
    backend->memory->putLayer({target, SettingsKind::statusline, object(content), 1, std::nullopt});
  }

  // The log with each pair of overlapping reads in a fixed order.
  std::vector<std::string> log() const {
    auto lines = backend->log();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].starts_with("readSettings project") && lines[i + 1].starts_with("listRepositories")) {
        std::swap(lines[i], lines[i + 1]);
      }
    }
    return lines;
  }
};

TEST_F(StatuslineReachTest, AnOrganizationReachesEveryRepositoryOfItsProjectsInOrderReadingItsLayerOnce) {
  put(LayerTarget::organization(organization.id), R"({"lines": [["model"]], "padding": 1})");
  put(LayerTarget::project(a.id), R"({"after": "echo a"})");
  put(LayerTarget::repository(y.id), R"({"lines": [["branch"]]})");

  const auto files = reach.files(organization);

  ASSERT_TRUE(files) << static_cast<int>(files.error().kind);
  const std::vector<ReachedFile> expected = {
      {"octo/x", object(R"({"lines": [["model"]], "padding": 1, "after": "echo a"})")},
      // A later "lines" replaces the earlier one whole; the rest merges.
      {"octo/y", object(R"({"after": "echo a", "padding": 1, "lines": [["branch"]]})")},
      {"octo/z", object(R"({"lines": [["model"]], "padding": 1})")},
  };
  EXPECT_EQ(*files, expected);
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "listProjects acme",
                       "readSettings organization acme statusline",
                       "listRepositories a",
                       "readSettings project a statusline",
                       "readSettings repository x statusline",
                       "readSettings repository y statusline",
                       "listRepositories b",
                       "readSettings project b statusline",
                       "readSettings repository z statusline",
                   }));
}

TEST_F(StatuslineReachTest, AnOrganizationWithoutProjectsStillReadsItsLayer) {
  const Organization empty{UUID::random(), "empty", "Empty"};
  backend->name(empty.id, "empty");

  const auto files = reach.files(empty);
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  EXPECT_EQ(backend->log(),
            (std::vector<std::string>{"listProjects empty", "readSettings organization empty statusline"}));

  backend->failOn("readSettings organization empty statusline", BackendError::of(BackendError::Case::offline));
  EXPECT_EQ(reach.files(empty).error(), BackendError::of(BackendError::Case::offline));
}

TEST_F(StatuslineReachTest, ARepositoryIsAlwaysOneFileAlsoWithNoLayerAnywhere) {
  const auto file = reach.files(x, a);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (ReachedFile{"octo/x", JSONObject()}));
}

TEST_F(StatuslineReachTest, AFailureEndsTheWholeOperationWithTheErrorOfTheReadWaitedForFirst) {
  const BackendError organizationDown = BackendError::unexpected("organization");
  const BackendError projectDown = BackendError::unexpected("project");
  const BackendError listDown = BackendError::unexpected("list");
  const BackendError repositoryDown = BackendError::unexpected("repository");

  // Both overlapping reads of one repository fail: the organization's layer is waited for first.
  backend->failOn("readSettings organization acme statusline", organizationDown);
  backend->failOn("readSettings project a statusline", projectDown);
  EXPECT_EQ(reach.files(x, a).error(), organizationDown);

  // Both overlapping reads of a project fail: its layer is waited for before its repositories.
  backend->failOn("listRepositories a", listDown);
  EXPECT_EQ(reach.projectFiles(a, JSONObject()).error(), projectDown);

  // A repository's own read fails after both upper reads succeeded: no partial list.
  auto fine = std::make_shared<qv::testing::CallLogBackend>(backend->memory);
  fine->name(y.id, "y");
  fine->failOn("readSettings repository y statusline", repositoryDown);
  const StatuslineReach other{fine};
  EXPECT_EQ(other.files(a).error(), repositoryDown);
  EXPECT_EQ(other.files(y, a).error(), repositoryDown);
}

}  // namespace

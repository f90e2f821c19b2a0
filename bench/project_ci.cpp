// The project CI page over 10, 100 and 200 repositories whose CI models hold reviews of a dozen
// rendered workflow files of about 4 KB each: which repositories a write would write and which it
// holds back. Every read asks each repository again, which works out its file changes and the
// lock after the write (a SHA-256 of every written file) anew. Every fifth repository may not be
// pushed to, so it is held. The growth is fitted against the count.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ci/ci_lock.hpp"
#include "ci/content_hash.hpp"
#include "ci/project_ci_model.hpp"
#include "qt_benchmark_main.hpp"
#include "runtime/tasks.hpp"

namespace {

using namespace qv;

constexpr int filesPerReview = 12;

// A workflow of about 4 KB: its steps differ by `variant`.
std::string workflow(int file, int variant) {
  std::string text = "name: qvt-" + std::to_string(file) + "\non: [pull_request]\njobs:\n  run:\n    steps:\n";
  for (int step = 0; step < 60; ++step) {
    text += "      - run: npm run task-" + std::to_string(step) + " --variant " + std::to_string(variant) + "\n";
  }
  return text;
}

// The files as rendered; the repository holds a third of them as rendered, a third as an earlier
// rendering still matching the lock, and lacks the rest.
CISync::Review reviewOf(std::size_t index) {
  CISync::Review review;
  review.snapshot.gitHub.fullName = "acme/repository-" + std::to_string(index);
  review.snapshot.gitHub.defaultBranch = "main";
  review.snapshot.gitHub.permissions = GitHubRepository::Permissions{false, index % 5 != 0, true};
  review.snapshot.config = "{}\n";
  review.config = "{}\n";
  review.rendered = CIRendered{"2.0", {}};
  std::map<std::string, std::string> current;
  for (int file = 0; file < filesPerReview; ++file) {
    const std::string path = ".github/workflows/qvt-" + std::to_string(file) + ".yml";
    review.rendered->files.push_back({path, workflow(file, 2)});
    if (file % 3 == 2) continue;
    const std::string text = workflow(file, file % 3 == 0 ? 2 : 1);
    current.emplace(path, text);
    review.previous.files.push_back({path, lockHash(text)});
  }
  review.previous.version = "1.9";
  review.plan = CI::planFiles(review.rendered->files, current, review.previous);
  review.snapshot.lock = review.previous.text();
  return review;
}

class ReviewedSync final : public CISyncService {
 public:
  explicit ReviewedSync(CISync::Review review) : review_(std::move(review)) {}
  std::expected<CISync::Snapshot, CISyncError> snapshot(const ManagedRepository&, const std::string&) override {
    return review_.snapshot;
  }
  std::expected<CISync::Review, CISyncError> review(const CISync::Snapshot&, std::optional<std::string>,
                                                    const std::string&) override {
    return review_;
  }
  std::expected<RepositoryFileSync::Outcome, CISyncError> write(const CISync::Review&, const CIReplacing&,
                                                                const std::string&) override {
    return RepositoryFileSync::unchanged{};
  }
  std::string templatesVersion() const override { return "2.0"; }

 private:
  CISync::Review review_;
};

QCoro::Task<std::optional<std::string>> token(const ManagedRepository&) { co_return std::string("gho_token"); }

struct Page {
  InlineTasks tasks;
  std::vector<std::shared_ptr<CIRepositoryModel>> models;
  std::shared_ptr<ProjectCIModel> page;

  explicit Page(std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
      ManagedRepository repository;
      repository.ownerLogin = "acme";
      repository.name = "repository-" + std::to_string(index);
      models.push_back(std::make_shared<CIRepositoryModel>(repository, qv::Project{},
                                                           std::make_shared<ReviewedSync>(reviewOf(index)), token,
                                                           tasks));
    }
    page = std::make_shared<ProjectCIModel>(qv::Project{}, [this] { return std::optional(models); });
    auto looking = page->refreshAll();  // inline: done on return
  }
};

void RepositoriesToWrite(benchmark::State& state) {
  Page project(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto writable = project.page->repositoriesToWrite();
    benchmark::DoNotOptimize(writable);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(RepositoriesToWrite)->Arg(10)->Arg(100)->Arg(200)->Complexity();

void HeldRepositories(benchmark::State& state) {
  Page project(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto held = project.page->heldRepositories();
    benchmark::DoNotOptimize(held);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(HeldRepositories)->Arg(10)->Arg(100)->Arg(200)->Complexity();

}  // namespace

int main(int argc, char** argv) { return qv::bench::runBenchmarksInQt<QCoreApplication>(argc, argv); }

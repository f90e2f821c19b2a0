// The add-repositories sheet over two connected accounts that reach 1,000 repositories each:
// one keystroke in the search, after which every account's list is matched again, the rows in
// view are brought up to date and the sheet is laid out. GitHub is answered in-process, so only
// the loading before the measurement touches it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "project/add_repository_sheet.hpp"
#include "qt_benchmark_main.hpp"
#include "runtime/tasks.hpp"
#include "shell/app_model.hpp"
#include "support/offline_app_model.hpp"

namespace {

using namespace qv;

constexpr int perAccount = 1000;

// GitHub's installation listings: one installation per token, its repositories a page at a time.
class Installations final : public HTTPTransport {
 public:
  std::expected<HTTPResponse, HTTPFailure> send(const HTTPRequest& request) override {
    const std::string owner = request.headers.empty() ? "" : tokenOf(request);
    const auto repositoriesAt = request.url.find("/repositories");
    if (repositoriesAt == std::string::npos) {
      return HTTPResponse{200, {}, R"({"installations":[{"id":1,"account":{"id":9,"login":")" + owner +
                                       R"("},"repository_selection":"all"}]})", request.url};
    }
    const auto pageAt = request.url.find("page=");
    const int page = std::stoi(request.url.substr(pageAt + 5));
    std::string items;
    for (int index = (page - 1) * 100; index < std::min(perAccount, page * 100); ++index) {
      if (!items.empty()) items += ",";
      const std::string name = words[index % 7] + "-" + std::to_string(index);
      items += R"({"id":)" + std::to_string(index + (owner == "ghu_a" ? 0 : 100000)) + R"(,"name":")" + name +
               R"(","full_name":")" + owner + "/" + name + R"(","owner":{"login":")" + owner +
               R"("},"private":false,"default_branch":"main","archived":false,"permissions":{"admin":false,"push":true,"pull":true}})";
    }
    return HTTPResponse{200, {}, R"({"total_count":1000,"repositories":[)" + items + "]}", request.url};
  }

 private:
  static std::string tokenOf(const HTTPRequest& request) {
    for (const auto& [name, value] : request.headers) {
      if (name == "Authorization") return value.substr(7);
    }
    return {};
  }
  static inline const std::string words[] = {"api", "web", "shop", "docs", "tools", "infra", "mobile"};
};

struct TwoAccounts {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("qv-bench-add-" + std::to_string(std::random_device()()));
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::signedIn("ana");
  InMemorySecretStore secrets;
  InlineTasks tasks;
  GitHubClient github{std::make_shared<Installations>(), "https://api.github.invalid", "https://github.invalid"};
  std::shared_ptr<AppModel> app;
  Navigation navigation;
  Project project{UUID::random(), UUID::random(), "web", "Web"};

  TwoAccounts() {
    app = test::makeOfflineAppModel(backend, github, secrets, root, tasks);
    GitHubTokenSource source(github, secrets, "Iv1.app", [] { return GitHubTime{}; });
    for (const auto& [id, login] : {std::pair{1, "a"}, std::pair{2, "b"}}) {
      (void)source.storeAccount({GitHubUser{id, login, std::nullopt, std::nullopt},
                                 {std::string("ghu_") + login, std::nullopt, std::nullopt, std::nullopt}});
    }
    QCoro::waitFor(app->gitHubAccounts()->load());
    QCoro::waitFor(app->gitHubAccounts()->loadAllRepositories());
  }
  ~TwoAccounts() {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

// Types one more letter of "shop-1" and takes it back, so every iteration narrows the lists
// from all 2,000 repositories; the time is per keystroke.
void keystroke(benchmark::State& state) {
  TwoAccounts accounts;
  AddRepositorySheet sheet(accounts.project, accounts.app, accounts.navigation, [](const QUrl&) {});
  sheet.show();
  QApplication::processEvents();
  QLineEdit* search = sheet.searchField()->lineEdit();
  for (auto _ : state) {
    search->setText(QStringLiteral("s"));
    QApplication::processEvents();
    search->setText(QString());
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["rows_made"] = static_cast<double>(sheet.groups().front()->list()->madeRows().size());
}
BENCHMARK(keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qv::bench::runBenchmarksInQt<QApplication>(argc, argv); }

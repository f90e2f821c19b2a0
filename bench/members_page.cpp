// The members page over an organization of 1,000 members and 200 invitations that wait: the
// lists loaded into the page (a row built for every member and invitation), then one role
// changed through the model, after which the member list is read again and the page keeps every
// row by id and only shows the new role.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <string>

#include "backend/in_memory_backend.hpp"
#include "members/members_page.hpp"
#include "qt_benchmark_main.hpp"
#include "runtime/tasks.hpp"
#include "session/session_model.hpp"
#include "workspace/workspace_model.hpp"

namespace {

using namespace qv;

struct Organization1000 {
  InlineTasks tasks;
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::signedIn("owner");
  Organization acme{UUID::random(), "acme", "Acme"};
  std::vector<Member> members;
  std::shared_ptr<SessionModel> session = std::make_shared<SessionModel>(backend, tasks);
  std::shared_ptr<WorkspaceModel> workspace = std::make_shared<WorkspaceModel>(backend, tasks);

  Organization1000() {
    members.push_back({**backend->readProfile(), MemberRole::owner});
    for (int n = 1; n < 1000; ++n) {
      members.push_back({{UUID::random(), "member" + std::to_string(n), std::nullopt, std::nullopt},
                         static_cast<MemberRole>(n % 3)});
    }
    backend->addOrganization(acme, members);
    for (int n = 0; n < 200; ++n) {
      backend->addSentInvitation({UUID::random(), acme.id, std::nullopt, "person" + std::to_string(n) + "@example.org",
                                  std::nullopt, MemberRole::editor,
                                  std::chrono::system_clock::now() + std::chrono::hours(24), std::nullopt,
                                  std::nullopt});
    }
    QCoro::waitFor(session->start());
    QCoro::waitFor(workspace->reload());
  }

  std::shared_ptr<MembersModel> model() {
    return std::make_shared<MembersModel>(acme, MemberRole::owner, backend, QUrl(QStringLiteral("https://q.example/")),
                                          tasks);
  }
};

void loaded(benchmark::State& state) {
  Organization1000 organization;
  for (auto _ : state) {
    auto model = organization.model();
    MembersPage page(model, organization.workspace, organization.session);
    QCoro::waitFor(model->load());
    benchmark::DoNotOptimize(page.memberRows().size());
  }
}
BENCHMARK(loaded)->Unit(benchmark::kMillisecond);

void roleChanged(benchmark::State& state) {
  Organization1000 organization;
  auto model = organization.model();
  MembersPage page(model, organization.workspace, organization.session);
  QCoro::waitFor(model->load());
  Member member = organization.members[500];
  for (auto _ : state) {
    const MemberRole next = member.role == MemberRole::viewer ? MemberRole::editor : MemberRole::viewer;
    QCoro::waitFor(model->changeRole(member, next));
    member.role = next;
  }
}
BENCHMARK(roleChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qv::bench::runBenchmarksInQt<QApplication>(argc, argv); }

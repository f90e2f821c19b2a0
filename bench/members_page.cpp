// The members page over organizations of 100 and 1,000 members with a fifth as many invitations
// that wait, shown in a window of 760 by 1,100: the lists loaded into the page and laid out (rows
// are made only as they come into view), then one role changed through the model, after which
// the member list is read again and the page keeps every row by id and only shows the new role.
// Both should cost about the same at either size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QScrollBar>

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

struct Members {
  InlineTasks tasks;
  std::shared_ptr<InMemoryBackend> backend = InMemoryBackend::signedIn("owner");
  Organization acme{UUID::random(), "acme", "Acme"};
  std::vector<Member> members;
  std::shared_ptr<SessionModel> session = std::make_shared<SessionModel>(backend, tasks);
  std::shared_ptr<WorkspaceModel> workspace = std::make_shared<WorkspaceModel>(backend, tasks);

  explicit Members(int size) {
    members.push_back({**backend->readProfile(), MemberRole::owner});
    for (int n = 1; n < size; ++n) {
      members.push_back({{UUID::random(), "member" + std::to_string(n), std::nullopt, std::nullopt},
                         static_cast<MemberRole>(n % 3)});
    }
    backend->addOrganization(acme, members);
    for (int n = 0; n < size / 5; ++n) {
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

// The page as a person sees it: in a window, laid out, the rows in view made.
void showLoaded(MembersPage& page, MembersModel& model) {
  page.resize(760, 1100);
  page.show();
  QCoro::waitFor(model.load());
  // A layout nested in another settles in a turn of the loop of its own.
  for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
}

void loaded(benchmark::State& state) {
  Members organization(static_cast<int>(state.range(0)));
  std::size_t made = 0;
  for (auto _ : state) {
    auto model = organization.model();
    MembersPage page(model, organization.workspace, organization.session);
    showLoaded(page, *model);
    made = page.memberRows().size();
  }
  state.counters["rows_made"] = static_cast<double>(made);
}
BENCHMARK(loaded)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A member in the middle of the list, scrolled into view, changes role.
void roleChanged(benchmark::State& state) {
  const auto size = static_cast<int>(state.range(0));
  Members organization(size);
  auto model = organization.model();
  MembersPage page(model, organization.workspace, organization.session);
  showLoaded(page, *model);
  page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum() / 2);
  QCoreApplication::processEvents();
  Member member = organization.members[static_cast<std::size_t>(size / 2)];
  for (auto _ : state) {
    const MemberRole next = member.role == MemberRole::viewer ? MemberRole::editor : MemberRole::viewer;
    QCoro::waitFor(model->changeRole(member, next));
    QCoreApplication::processEvents();
    member.role = next;
  }
  state.counters["rows_made"] = static_cast<double>(page.memberRows().size());
}
BENCHMARK(roleChanged)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}

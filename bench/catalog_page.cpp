// One switch flipped on an agents page of 50 and 400 catalog agents over a real agents model:
// from the click through the layer text rewritten and read again, the one render that reads
// every row and brings the changed card up to date, to the page painted again. Each agent
// brings two hooks and carries a text of about 1 KB, as the shipped agents do.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qt_benchmark_main.hpp"
#include "backend/in_memory_backend.hpp"
#include "catalog/agents_page.hpp"
#include "choices/agents_model.hpp"
#include "runtime/tasks.hpp"

namespace {

constexpr int hookCount = 10;

qv::AgentCatalog agents(int count) {
  qv::AgentCatalog catalog;
  for (int index = 0; index < count; ++index) {
    qv::Agent agent;
    agent.name = "agent-" + std::to_string(index);
    agent.title = "Agent " + std::to_string(index);
    agent.summary = "Looks after part " + std::to_string(index) + " of the work.";
    agent.hooks = {"hook-" + std::to_string(index % hookCount), "hook-" + std::to_string((index + 1) % hookCount)};
    agent.text = "---\nname: " + agent.name + "\n---\n" + std::string(1000, 'x') + "\n";
    catalog.agents.push_back(std::move(agent));
  }
  return catalog;
}

qv::HookCatalog hooks() {
  qv::HookCatalog catalog;
  for (int index = 0; index < hookCount; ++index) {
    qv::Hook hook;
    hook.name = "hook-" + std::to_string(index);
    hook.title = "Hook " + std::to_string(index);
    hook.summary = "Checks the work.";
    hook.event = "PostToolUse";
    catalog.hooks.push_back(std::move(hook));
  }
  return catalog;
}

void flipSwitch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto backend = qv::InMemoryBackend::create();
  const auto target = qv::LayerTarget::project(qv::UUID::random());
  qv::InlineTasks tasks;
  auto model = std::make_shared<qv::AgentsModel>(target, std::vector<qv::LayerTarget>{}, backend, tasks,
                                                 agents(count), hooks(), qv::SkillCatalog{});
  qv::AgentsPage page(model, true, QStringLiteral("every repository of Bench"));
  page.resize(820, 900);
  page.show();
  if (!QTest::qWaitForWindowExposed(&page)) {
    std::fprintf(stderr, "the page was never shown\n");
    std::abort();
  }
  QCoreApplication::processEvents();
  qv::AgentCard* card = page.card("agent-" + std::to_string(count / 2));
  if (card == nullptr || page.cards().size() != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "the page did not render its cards\n");
    std::abort();
  }
  qv::Switch* toggle = card->toggle();
  for (auto _ : state) {
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();  // the render
    page.repaint();
  }
  if (toggle->isChecked() != (state.iterations() % 2 == 1)) {
    std::fprintf(stderr, "the switch does not follow the model\n");
    std::abort();
  }
  state.counters["cards"] = static_cast<double>(count);
}
BENCHMARK(flipSwitch)->Arg(50)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}

// One keystroke in the JSON code editor over a real layer editor model: a letter typed into a
// key near the start of settings texts of 50 KB, 200 KB and 800 KB with about one finding per
// 100 bytes, then taken back. Each step goes the whole way: the edit goes out as UTF-8, the model
// reads and validates the text, its marks come back, are mapped to the text and drawn, and the
// letter asks for completion at the caret. The time per byte should stay flat. Beside it, the
// model's own share of the same keystroke.

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qt_benchmark_main.hpp"
#include "backend/in_memory_backend.hpp"
#include "editor/code_editor.hpp"
#include "editor/layer_editor_model.hpp"
#include "runtime/tasks.hpp"

namespace {

// A repository settings text of roughly `bytes` bytes; each unknown member of about 100 bytes
// holds one finding, its unknown key, and a non-ASCII value so offsets must be mapped.
std::string settingsText(std::size_t bytes) {
  std::string text = R"json({"model": "opus", "env": {"GREETING": "héllo"})json";
  std::size_t item = 0;
  while (text.size() < bytes) {
    text += ",\n  \"unknownSetting" + std::to_string(item) + "\": {\"apiToken\": \"abcdefgh" + std::to_string(item) +
            "\", \"note\": \"ünïcode text 😀\", \"list\": [1, 2]}";
    ++item;
  }
  return text + "\n}";
}

qv::Tone toneOf(qv::Finding::Severity severity) {
  switch (severity) {
    case qv::Finding::Severity::note: return qv::Tone::neutral;
    case qv::Finding::Severity::warning: return qv::Tone::warning;
    case qv::Finding::Severity::error: return qv::Tone::danger;
  }
  return qv::Tone::neutral;
}

// A layer editor model, loaded, over a repository layer of about `bytes` bytes of settings text.
struct LoadedLayer {
  std::shared_ptr<qv::InMemoryBackend> backend = qv::InMemoryBackend::create();
  qv::LayerTarget target = qv::LayerTarget::repository(qv::UUID::random());
  qv::InlineTasks tasks;
  std::shared_ptr<qv::LayerEditorModel> model;

  explicit LoadedLayer(std::size_t bytes) {
    backend->putLayer(
        {target, qv::SettingsKind::settings, *qv::JSONObject::parse(settingsText(bytes)), 1, std::nullopt});
    model = std::make_shared<qv::LayerEditorModel>(target, qv::SettingsKind::settings, backend, tasks,
                                                   qv::SettingsCatalog::shared());
    QCoro::waitFor(model->load());
    if (!model->isLoaded() || model->marks().empty()) {
      std::fprintf(stderr, "the layer did not load with findings\n");
      std::abort();
    }
  }
};

void typeIntoEditor(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const LoadedLayer layer(bytes);
  const auto& model = layer.model;

  qv::CodeEditor editor;
  std::size_t asked = 0;
  auto show = [&] {
    std::vector<qv::CodeMark> marks;
    marks.reserve(model->marks().size());
    for (const qv::TextMark& mark : model->marks()) marks.push_back({mark.range, toneOf(mark.severity), mark.text});
    editor.update(model->text(), true, std::move(marks), [&](std::size_t offset) -> std::optional<qv::CodeCompletion> {
      ++asked;
      auto offered = model->completion(static_cast<std::int64_t>(offset));
      if (!offered) return std::nullopt;
      return qv::CodeCompletion{offered->range, std::move(offered->choices)};
    });
    editor.textView()->viewport()->repaint();
  };
  QObject::connect(&editor, &qv::CodeEditor::edited, [&](const std::string& text) {
    model->setText(text);
    show();
  });
  show();
  editor.resize(700, 500);
  editor.show();
  QTextCursor caret = editor.textView()->textCursor();
  // Inside the first key (the text before it is ASCII: bytes and units agree).
  caret.setPosition(static_cast<int>(model->text().find("\"env\"")) + 2);
  editor.textView()->setTextCursor(caret);

  std::size_t step = 0;
  for (auto _ : state) {
    QTest::keyClick(editor.textView(), ++step % 2 ? Qt::Key_X : Qt::Key_Backspace);
    editor.textView()->completer()->popup()->hide();
  }
  if (asked == 0) {
    std::fprintf(stderr, "completion was never asked\n");
    std::abort();
  }
  state.counters["marks"] = static_cast<double>(model->marks().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(typeIntoEditor)->Arg(50 << 10)->Arg(200 << 10)->Arg(800 << 10)->Unit(benchmark::kMillisecond);

// The model's own share of the same keystroke, without the editor: the text with the letter set
// (read, validated, marked) and completion asked at the caret, then the letter taken back.
void typeIntoModel(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const LoadedLayer layer(bytes);
  const auto& model = layer.model;
  const std::string loaded = model->text();
  const std::size_t caret = loaded.find("\"env\"") + 2;
  std::string typed = loaded;
  typed.insert(caret, "x");
  std::size_t step = 0;
  for (auto _ : state) {
    const bool typing = ++step % 2 != 0;
    model->setText(typing ? typed : loaded);
    if (typing) benchmark::DoNotOptimize(model->completion(static_cast<std::int64_t>(caret + 1)));
  }
  state.counters["marks"] = static_cast<double>(model->marks().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(typeIntoModel)->Arg(50 << 10)->Arg(200 << 10)->Arg(800 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return qv::bench::runBenchmarksInQt<QApplication>(argc, argv);
}

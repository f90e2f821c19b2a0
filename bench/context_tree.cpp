// The folder tree of the context page over repositories of 1,000, 10,000 and 100,000 files: the
// tree given a report and drawn once (its root's lines built, laid out and painted), then a
// folder of 5,000 children (500 folders, 4,500 files) opened and drawn. Only opened folders are
// built, so showing the tree should grow with the report it copies, not with the lines it could
// show; opening a folder grows with that folder's children.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "context/context_folder_tree.hpp"
#include "qt_benchmark_main.hpp"

namespace {

using qv::ContextFile;
using qv::ContextFolder;

ContextFile file(const std::string& folder, int number, std::int64_t bytes) {
  return {(folder.empty() ? "" : folder + "/") + "file" + std::to_string(number) + ".ts", bytes};
}

// Adds `folder` under `parent`, summing its bytes and files into the parent.
void adopt(ContextFolder& parent, ContextFolder folder) {
  parent.bytes += folder.bytes;
  parent.fileCount += folder.fileCount;
  parent.folders.push_back(std::move(folder));
}

ContextFolder leaf(const std::string& path, int files) {
  ContextFolder folder{path};
  for (int n = 0; n < files; ++n) {
    folder.files.push_back(file(path, n, 100 + (n * 37) % 4000));
    folder.bytes += folder.files.back().bytes;
    ++folder.fileCount;
  }
  return folder;
}

// 20 top folders of folders of 50 files each, and 10 files at the root.
ContextFolder repository(int files) {
  ContextFolder root;
  const int perTop = (files - 10) / 20;
  for (int top = 0; top < 20; ++top) {
    ContextFolder folder{"pkg" + std::to_string(top)};
    for (int made = 0, sub = 0; made < perTop; made += 50, ++sub) {
      adopt(folder, leaf(folder.path + "/mod" + std::to_string(sub), std::min(50, perTop - made)));
    }
    adopt(root, std::move(folder));
  }
  ContextFolder own = leaf("", 10);
  root.files = std::move(own.files);
  root.bytes += own.bytes;
  root.fileCount += own.fileCount;
  return root;
}

void drawn(qv::FolderTree& tree) {
  tree.view()->doItemsLayout();
  benchmark::DoNotOptimize(tree.grab(QRect(0, 0, tree.width(), std::min(tree.height(), 2000))));
}

void treeShown(benchmark::State& state) {
  const ContextFolder root = repository(static_cast<int>(state.range(0)));
  const std::vector<std::string> starts{""};
  for (auto _ : state) {
    qv::FolderTree tree([](const std::string&) {});
    tree.resize(704, 600);
    tree.setReport(root, starts);
    tree.show();
    drawn(tree);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(treeShown)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void folderOpened(benchmark::State& state) {
  ContextFolder root = repository(static_cast<int>(state.range(0)));
  ContextFolder big = leaf("big", 4'500);
  for (int n = 0; n < 500; ++n) adopt(big, leaf("big/sub" + std::to_string(n), 1));
  adopt(root, std::move(big));
  qv::FolderTree tree([](const std::string&) {});
  tree.resize(704, 600);
  tree.setReport(root, {""});
  tree.show();
  drawn(tree);
  for (auto _ : state) {
    tree.toggle("big");
    drawn(tree);
    state.PauseTiming();
    tree.toggle("big");
    drawn(tree);
    state.ResumeTiming();
  }
}
BENCHMARK(folderOpened)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qv::bench::runBenchmarksInQt<QApplication>(argc, argv); }

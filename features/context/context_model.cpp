#include "context/context_model.hpp"

#include <algorithm>
#include <map>

#include "wording/explanation.hpp"

namespace qv {

namespace {

std::vector<ContextItem> costOrdered(std::vector<ContextItem> items) {
  std::ranges::stable_sort(items, [](const ContextItem& a, const ContextItem& b) {
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    return a.path < b.path;
  });
  return items;
}

}  // namespace

ContextModel::ContextModel(ManagedRepository repository, std::shared_ptr<ContextReadService> reader,
                           TokenFunction token, Tasks& tasks)
    : repository_(std::move(repository)), reader_(std::move(reader)), token_(std::move(token)), tasks_(tasks) {}

QCoro::Task<void> ContextModel::read() {
  auto self = shared_from_this();
  if (isWorking_) co_return;
  const std::optional<std::string> token = co_await token_(repository_);
  if (!token) {
    setNotice(Notice::problem(std::string(noTokenText)));
    co_return;
  }
  setWorking(true);
  // Named: g++ 12 may destroy a temporary in an awaited call twice.
  auto call = [reader = reader_, repository = repository_, token = *token] { return reader->read(repository, token); };
  auto running = tasks_.run(std::move(call));
  auto result = co_await running;
  if (!result) {
    setNotice(Notice::fromError(result.error()));
    setWorking(false);
    co_return;
  }
  setContext(std::move(*result));
  ContextReport report = context_->report(start_);
  if (std::ranges::find(report.starts, start_) == report.starts.end()) {
    setStart("");
    report = context_->report(start_);
  }
  setReport(std::move(report));
  setNotice(std::nullopt);
  setWorking(false);
}

void ContextModel::chooseStart(std::string folder) {
  if (!context_ || folder == start_) return;
  setStart(std::move(folder));
  setReport(context_->report(start_));
}

std::vector<ContextItem> ContextModel::startupItems() const {
  return report_ ? costOrdered(report_->startup) : std::vector<ContextItem>();
}

std::vector<ContextItem> ContextModel::laterItems() const {
  return report_ ? costOrdered(report_->later) : std::vector<ContextItem>();
}

std::vector<std::pair<ContextKind, std::int64_t>> ContextModel::startupTokensByKind() const {
  if (!report_) return {};
  std::map<ContextKind, std::int64_t> sums;
  for (const ContextItem& item : report_->startup) sums[item.kind] += item.tokens;
  std::vector<std::pair<ContextKind, std::int64_t>> pairs(sums.begin(), sums.end());
  std::ranges::sort(pairs, [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return rawValue(a.first) < rawValue(b.first);
  });
  return pairs;
}

double ContextModel::share(const ContextItem& item) const {
  if (!report_) return 0;
  const std::int64_t total = report_->startupTokens();
  if (total < 1) return 0;
  return static_cast<double>(item.tokens) / static_cast<double>(total);
}

}  // namespace qv

#pragma once
// What Claude Code loads from one managed repository's default branch for a session started in
// a chosen folder, as the repository's context page shows it: the items loaded at start and
// later, each biggest first, the start-up tokens summed per kind, and each item's share of the
// start-up total. The counting itself is the session context count over the last read.
//
// One model per repository, held by `std::shared_ptr`; read and changed on the user-interface
// thread only. The same instance serves the repository's page and its project's page. A read
// never throws: a failure becomes the notice, and the last good read stays. Worked-out values
// are computed on every access.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/account_records.hpp"
#include "context/context_read_service.hpp"
#include "context/context_records.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "wording/notice.hpp"
#include "wording/repository_token.hpp"

namespace qv {

class ContextModel final : public ObservableModel, public std::enable_shared_from_this<ContextModel> {
  Q_OBJECT

 public:
  using TokenFunction = RepositoryTokenFunction;
  static constexpr std::string_view noTokenText = noRepositoryTokenText;

  // Nothing is read yet; `tasks` must outlive the model.
  ContextModel(ManagedRepository repository, std::shared_ptr<ContextReadService> reader, TokenFunction token,
               Tasks& tasks);

  const ManagedRepository& repository() const { return repository_; }
  // The last good read; none before the first.
  const std::optional<RepositoryContext>& context() const { return context_; }
  // The count of that read for a session started in `start()`.
  const std::optional<ContextReport>& report() const { return report_; }
  // The folder the counted session starts in; the empty text is the root.
  const std::string& start() const { return start_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  const std::shared_ptr<ContextReadService>& reader() const { return reader_; }

  // Reads the repository and counts it. Returns at once while a read is under way; the guard
  // rises only once a token is there, so a read still waiting for its token holds back no other.
  // A start folder the new count no longer offers goes back to the root.
  QCoro::Task<void> read();
  // Counts the last read again for a session started in `folder`; nothing before a read, and
  // nothing for the folder already chosen.
  void chooseStart(std::string folder);

  // Most tokens first; equal tokens by path in bytewise order.
  std::vector<ContextItem> startupItems() const;
  std::vector<ContextItem> laterItems() const;
  // One sum per kind among the start-up items: the largest first, equal sums by the kind's raw
  // text in bytewise order.
  std::vector<std::pair<ContextKind, std::int64_t>> startupTokensByKind() const;
  // The item's tokens over the start-up total; 0 without a report or below one token in all.
  double share(const ContextItem& item) const;

 private:
  void setContext(std::optional<RepositoryContext> context) { set(context_, std::move(context)); }
  void setReport(std::optional<ContextReport> report) { set(report_, std::move(report)); }
  void setStart(std::string start) { set(start_, std::move(start)); }
  void setWorking(bool working) { set(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { set(notice_, std::move(notice)); }

  ManagedRepository repository_;
  std::shared_ptr<ContextReadService> reader_;
  TokenFunction token_;
  Tasks& tasks_;
  std::optional<RepositoryContext> context_;
  std::optional<ContextReport> report_;
  std::string start_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
};

}  // namespace qv

#pragma once
// The local checkouts of one managed repository on this computer, as the device store lists
// them, each with what the last look at it found. A look fetches the repository's remote and
// brings the default branch forward where nothing can be lost (the git service decides and does
// that); the model itself never deletes or changes a file. The person adds a checkout by
// choosing a folder inside it and removes one from the list, which leaves its folder alone.

#include <QCoro/QCoroTask>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "checkout/checkout_plan.hpp"
#include "device/device_store.hpp"
#include "device/git_checkouts.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "wording/notice.hpp"

namespace qv {

class CheckoutsModel final : public ObservableModel, public std::enable_shared_from_this<CheckoutsModel> {
  Q_OBJECT

 public:
  // The checkout was looked at; the plan says what bringing it up to date did.
  struct Looked {
    CheckoutPlan plan;
    friend bool operator==(const Looked&, const Looked&) = default;
  };
  // Looking at it failed; the git error as the person reads it.
  struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // Not looked at since it entered the list.
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  using State = std::variant<Looked, Failed, Unknown>;

  struct Entry {
    LocalCheckout checkout;
    State state = Unknown{};

    // The text of the checkout's path; no two entries share one.
    std::string id() const { return checkout.path.string(); }
    // The worktrees that stay behind the remote branch with another settings file than its,
    // in the plan's order; none unless looked at.
    std::vector<CheckoutPlan::Behind> settingsBehind() const;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  using Clock = std::function<SystemTime()>;

  static constexpr std::string_view listedAlreadyText = "This checkout is in the list already.";

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it. Git runs through `tasks`;
  // the device store's calls are quick and made on the calling (user-interface) thread. `now`
  // dates the checkouts added.
  CheckoutsModel(ManagedRepository repository, DeviceStore device, GitCheckouts git, Tasks& tasks,
                 Clock now = [] { return std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now()); });

  const ManagedRepository& repository() const { return repository_; }
  // By path, as the device store orders them.
  const std::vector<Entry>& entries() const { return entries_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }

  // Rebuilds the list from the device store; entries still listed keep their state. When the
  // store cannot be read the list stays as it was, with the error as the notice.
  void reload();
  // Looks at every checkout listed when it starts, one after another; a failure is kept in its
  // entry and the next are still looked at.
  QCoro::Task<void> lookAtCheckouts();
  // Adds the checkout that holds `folder` (any folder inside it or one of its linked worktrees)
  // when a remote of it leads to the repository, then looks at it. True when it was added.
  QCoro::Task<bool> addCheckout(std::filesystem::path folder);
  // Takes the checkout off the list; its folder and files stay.
  void removeCheckout(const LocalCheckout& checkout);

 private:
  // Looks at one checkout and stores the result in its entry, found again afterwards; dropped
  // when the entry has gone meanwhile. `checkout` is kept by the caller until the task ends.
  QCoro::Task<void> lookAtCheckout(const LocalCheckout& checkout);
  // Stores the checkout that holds `folder` when a remote of it leads to the repository and it
  // is not listed yet; else says why not, as the person reads it. `folder` is kept by the
  // caller until the task ends.
  QCoro::Task<std::expected<LocalCheckout, std::string>> storeCheckout(const std::filesystem::path& folder);
  void setNotice(std::optional<Notice> notice) { set(notice_, std::move(notice)); }
  void setWorking(bool working) { set(isWorking_, working); }

  const ManagedRepository repository_;
  DeviceStore device_;
  GitCheckouts git_;
  Tasks& tasks_;
  Clock now_;
  std::vector<Entry> entries_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
};

}  // namespace qv

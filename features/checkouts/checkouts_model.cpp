#include "checkouts/checkouts_model.hpp"

#include <algorithm>
#include <utility>

#include "wording/explanation.hpp"

namespace qv {

std::vector<CheckoutPlan::Behind> CheckoutsModel::Entry::settingsBehind() const {
  std::vector<CheckoutPlan::Behind> found;
  if (const auto* looked = std::get_if<Looked>(&state)) {
    std::copy_if(looked->plan.behind.begin(), looked->plan.behind.end(), std::back_inserter(found),
                 [](const CheckoutPlan::Behind& behind) { return behind.settingsDiffer; });
  }
  return found;
}

CheckoutsModel::CheckoutsModel(ManagedRepository repository, DeviceStore device, GitCheckouts git, Tasks& tasks,
                               Clock now)
    : repository_(std::move(repository)),
      device_(std::move(device)),
      git_(std::move(git)),
      tasks_(tasks),
      now_(std::move(now)) {}

void CheckoutsModel::reload() {
  auto checkouts = device_.localCheckouts(repository_.id);
  if (!checkouts) {
    setNotice(Notice::fromError(checkouts.error()));
    return;
  }
  std::vector<Entry> entries;
  entries.reserve(checkouts->size());
  for (auto& checkout : *checkouts) {
    const auto held = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& entry) { return entry.checkout == checkout; });
    entries.push_back(held != entries_.end() ? *held : Entry{std::move(checkout), Unknown{}});
  }
  set(entries_, std::move(entries));
}

QCoro::Task<void> CheckoutsModel::lookAtCheckout(const LocalCheckout& checkout) {
  auto self = shared_from_this();
  auto planning = tasks_.run([this, &checkout] { return git_.checkoutState(checkout.path, repository_); });
  const auto plan = co_await planning;
  State state = plan ? State(Looked{*plan}) : State(Failed{Explanation::explainGitError(plan.error())});
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& held) { return held.checkout == checkout; });
  if (entry == entries_.end()) co_return;  // taken off the list meanwhile
  if (entry->state == state) co_return;
  entry->state = std::move(state);
  Q_EMIT changed();
}

QCoro::Task<void> CheckoutsModel::lookAtCheckouts() {
  auto self = shared_from_this();
  setWorking(true);
  setNotice(std::nullopt);
  std::vector<LocalCheckout> snapshot;
  for (const auto& entry : entries_) snapshot.push_back(entry.checkout);
  for (const auto& checkout : snapshot) co_await lookAtCheckout(checkout);
  setWorking(false);
}

QCoro::Task<std::expected<LocalCheckout, std::string>> CheckoutsModel::storeCheckout(
    const std::filesystem::path& folder) {
  auto finding = tasks_.run([this, &folder]() -> std::expected<std::filesystem::path, GitError> {
    auto main = git_.mainFolder(folder);
    if (!main) return main;
    if (auto remote = git_.remoteURL(*main, repository_); !remote) return std::unexpected(remote.error());
    return main;
  });
  const auto found = co_await finding;
  if (!found) {
    if (found.error().kind == GitError::Case::noRemote) {
      co_return std::unexpected("No remote of this checkout leads to " + repository_.fullName() + " on GitHub.");
    }
    co_return std::unexpected(Explanation::explainError(found.error()));
  }
  const LocalCheckout checkout{repository_.id, *found};
  if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.checkout == checkout; })) {
    co_return std::unexpected(std::string(listedAlreadyText));
  }
  if (const auto stored = device_.addCheckout(checkout, now_()); !stored) {
    co_return std::unexpected(Explanation::explainError(stored.error()));
  }
  co_return checkout;
}

QCoro::Task<bool> CheckoutsModel::addCheckout(std::filesystem::path folder) {
  auto self = shared_from_this();
  setWorking(true);
  setNotice(std::nullopt);
  const auto stored = co_await storeCheckout(folder);
  if (stored) {
    reload();
    co_await lookAtCheckout(*stored);
  } else {
    setNotice(Notice::problem(stored.error()));
  }
  setWorking(false);
  co_return stored.has_value();
}

void CheckoutsModel::removeCheckout(const LocalCheckout& checkout) {
  if (const auto removed = device_.removeCheckout(checkout); !removed) {
    setNotice(Notice::fromError(removed.error()));
    return;
  }
  reload();
}

}  // namespace qv

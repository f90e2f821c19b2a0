#pragma once
// Where the updater stands, and its three operations: a check of the feed (on demand and once a
// day), the install of an offered version with the relaunch arranged, and the one sentence each
// failure reads as.
//
// The state itself keeps the operations apart: `checking` and `installing` are set before the
// first await, so a check or install started meanwhile meets the guard. `restarting` is the last
// state of a run; the caller of a successful install quits at once.
//
// The model holds one stop source, requested when the application is about to quit: every check
// and install gets its token, so quitting never waits on a download, and the daily loop ends.
//
// Held by `std::shared_ptr`; lives on the user-interface thread.

#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "update/app_relauncher.hpp"
#include "update/update_checker.hpp"
#include "update/update_error.hpp"
#include "update/update_installer.hpp"

namespace qv {

// The product's web site: the host the connection failure names, and the site of the download
// page when the build names none.
inline constexpr std::string_view productSiteAddress = "https://quorvalent.com";

class UpdatesModel final : public ObservableModel, public std::enable_shared_from_this<UpdatesModel> {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // One case with its payload; equal by case and payload.
  struct State {
    struct available {
      AvailableUpdate update;
      friend bool operator==(const available&, const available&) = default;
    };
    // A newer version needs at least this system version, as the feed writes it.
    struct needsNewerSystem {
      std::string system;
      friend bool operator==(const needsNewerSystem&, const needsNewerSystem&) = default;
    };
    struct installing {
      AvailableUpdate update;
      friend bool operator==(const installing&, const installing&) = default;
    };
    struct restarting {
      AvailableUpdate update;
      friend bool operator==(const restarting&, const restarting&) = default;
    };
    // The whole sentence for the person.
    struct failed {
      std::string text;
      friend bool operator==(const failed&, const failed&) = default;
    };
    struct idle {
      friend bool operator==(const idle&, const idle&) = default;
    };
    struct checking {
      friend bool operator==(const checking&, const checking&) = default;
    };
    struct upToDate {
      friend bool operator==(const upToDate&, const upToDate&) = default;
    };
    using Case = std::variant<available, needsNewerSystem, installing, restarting, failed, idle, checking, upToDate>;

    Case value = idle{};

    State() = default;
    template <typename C>
      requires std::is_constructible_v<Case, C&&>
    State(C&& state) : value(std::forward<C>(state)) {}  // NOLINT: each case is a state

    template <typename C>
    bool is() const {
      return std::holds_alternative<C>(value);
    }
    template <typename C>
    const C* get() const {
      return std::get_if<C>(&value);
    }

    friend bool operator==(const State&, const State&) = default;
  };

  // Facts about the running application, fixed at construction.
  struct Running {
    std::string version;  // shown only
    std::int64_t build = 0;
    SystemVersion system;
    std::filesystem::path app;  // the running bundle
    std::int32_t processID = 0;
    friend bool operator==(const Running&, const Running&) = default;
  };

  UpdatesModel(Running running, std::shared_ptr<const UpdateChecking> checker,
               std::shared_ptr<const UpdateInstalling> installer, std::shared_ptr<const AppRelaunching> relauncher,
               QUrl downloadPage, Clock now, std::shared_ptr<Tasks> tasks, std::shared_ptr<Wait> wait);

  const State& state() const { return state_; }
  // When the last check was answered by the feed.
  const std::optional<std::chrono::system_clock::time_point>& checkedAt() const { return checkedAt_; }
  const Running& running() const { return running_; }
  const QUrl& downloadPage() const { return downloadPage_; }
  bool isBusy() const;

  // Each emits changed() only on a real change.
  void setState(State state) { set(state_, std::move(state)); }
  void setCheckedAt(std::optional<std::chrono::system_clock::time_point> time) { set(checkedAt_, time); }

  // Looks for a newer version and leaves the outcome in the state. Does nothing while checking,
  // installing or restarting. A failed fetch keeps `checkedAt`; the offer before is dropped.
  QCoro::Task<void> check();
  // From `available` only: installs the offer and arranges the relaunch. True when both went
  // through (the caller quits at once); false with the failure in the state, or when there was
  // nothing to install (nothing changes then).
  QCoro::Task<bool> install();
  // Checks at once, then again `every` seconds after each check on the wait's boot clock; a check
  // meeting a busy state is skipped. Ends when the wait is stopped (the application quitting or
  // `stop()`), without another check.
  QCoro::Task<void> checkPeriodically(std::int64_t every);
  // Ends the request or command under way and the daily loop; done when the application is about
  // to quit.
  void stop();

  // The sentence for an updater failure.
  std::string explainUpdateError(const UpdateError& error) const;
  static std::string_view problemText(UpdateProblem problem);

 private:
  State state_;
  std::optional<std::chrono::system_clock::time_point> checkedAt_;
  const Running running_;
  const std::shared_ptr<const UpdateChecking> checker_;
  const std::shared_ptr<const UpdateInstalling> installer_;
  const std::shared_ptr<const AppRelaunching> relauncher_;
  const QUrl downloadPage_;
  const Clock now_;
  const std::shared_ptr<Tasks> tasks_;
  const std::shared_ptr<Wait> wait_;
  std::stop_source stop_;
};

}  // namespace qv

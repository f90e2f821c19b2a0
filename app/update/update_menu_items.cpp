/*
 * Builds the one update menu action and runs the check and install flows as coroutines started
 * from it. The constructor routes each trigger to an install when the model holds an offer, and to
 * a check otherwise, and redraws the action's title and enabled state on every model change. Each
 * flow copies the model, the alert presenter and the quit callback into its task. A check ends in
 * the alert that alertAfterCheck picks, and the offer's first button chains into the install flow.
 * An install that went through calls quit and shows nothing; one that failed shows the failed
 * state's text.
 */
#include "update/update_menu_items.hpp"

#include <string>
#include <utility>

#include "kit/buttons.hpp"

namespace qv {
namespace {

using State = UpdatesModel::State;

// The tasks hold what they need by value, never the menu item, which may go first.
QCoro::Task<void> installAndTell(std::shared_ptr<UpdatesModel> updates, std::shared_ptr<UpdateAlertPresenting> alerts,
                          UpdateMenuItems::Quit quit) {
  const bool installed = co_await updates->install();
  if (installed) {
    // At once and without a word: the new version's files must not feed this process.
    quit();
    co_return;
  }
  // An install that returned false without leaving the model in the failed state shows nothing.
  if (const auto* failed = updates->state().get<State::failed>()) {
    alerts->present(UpdateAlert{"The new version was not installed", failed->text, {}});
  }
}

QCoro::Task<void> checkAndTell(std::shared_ptr<UpdatesModel> updates, std::shared_ptr<UpdateAlertPresenting> alerts,
                               UpdateMenuItems::Quit quit) {
  co_await updates->check();
  const auto alert = UpdateMenuItems::alertAfterCheck(*updates);
  if (!alert) co_return;
  const std::size_t chosen = alerts->present(*alert);
  // "Install and restart" is the first button of the offer; "Later" leaves the offer standing.
  if (updates->state().is<State::available>() && !alert->buttons.empty() && chosen == 0) {
    co_await installAndTell(std::move(updates), std::move(alerts), std::move(quit));
  }
}

}  // namespace

UpdateMenuItems::UpdateMenuItems(std::shared_ptr<UpdatesModel> updates, std::shared_ptr<UpdateAlertPresenting> alerts,
                                 Quit quit, QObject* parent)
    : QObject(parent),
      updates_(std::move(updates)),
      alerts_(std::move(alerts)),
      quit_(std::move(quit)),
      action_(new QAction(this)) {
  // With no role, Qt neither moves nor merges the action into a platform menu by its text.
  action_->setMenuRole(QAction::NoRole);
  connect(action_, &QAction::triggered, this, [this] {
    // The branch is chosen when the action fires, so it follows the state at that moment rather
    // than the title last drawn.
    if (updates_->state().is<State::available>()) installAndRestart();
    else checkForUpdates();
  });
  connect(updates_.get(), &UpdatesModel::changed, this, &UpdateMenuItems::render);
  // Drawn once here so the action has a title and an enabled state before the model first changes.
  render();
}

// The returned task is dropped unawaited. The coroutine works from its own copies of the shared
// pointers and the callback.
void UpdateMenuItems::checkForUpdates() { checkAndTell(updates_, alerts_, quit_); }

void UpdateMenuItems::installAndRestart() { installAndTell(updates_, alerts_, quit_); }

void UpdateMenuItems::render() {
  const State& state = updates_->state();
  const AvailableUpdate* busyWith = nullptr;
  if (const auto* installing = state.get<State::installing>()) busyWith = &installing->update;
  if (const auto* restarting = state.get<State::restarting>()) busyWith = &restarting->update;
  std::string title;
  bool enabled = true;
  if (busyWith) {
    title = "Installing Quorvalent " + busyWith->version;
    enabled = false;
  } else if (const auto* offer = state.get<State::available>()) {
    title = "Install Quorvalent " + offer->update.version + " and Restart";
  } else {
    title = "Check for Updates\u2026";
    // "Check for Updates…" is greyed only while the model reports itself busy.
    enabled = !updates_->isBusy();
  }
  // The version comes from the feed.
  action_->setText(shortcutFreeText(title));
  action_->setEnabled(enabled);
}

std::optional<UpdateAlert> UpdateMenuItems::alertAfterCheck(const UpdatesModel& updates) {
  const State& state = updates.state();
  const std::string& running = updates.running().version;
  if (const auto* offer = state.get<State::available>()) {
    // With an offer of 2.2.0 while 2.1.0 runs, the title ends "2.2.0 is out" and the text is "You
    // have 2.1.0.", a blank line, then the feed's notes.
    return UpdateAlert{"Quorvalent " + offer->update.version + " is out",
                       "You have " + running + ".\n\n" + offer->update.notes,
                       {"Install and restart", "Later"}};
  }
  if (const auto* newer = state.get<State::needsNewerSystem>()) {
    return UpdateAlert{"A new version needs a newer system",
                       "The newest Quorvalent needs the GNU C Library " + newer->system + " or later.",
                       {}};
  }
  if (const auto* failed = state.get<State::failed>()) {
    return UpdateAlert{"Could not look for a new version", failed->text, {}};
  }
  if (state.is<State::upToDate>()) {
    return UpdateAlert{"You have the newest version", "Quorvalent " + running + " is the newest version.", {}};
  }
  // Any state not matched above, such as installing or restarting, gets no alert.
  return std::nullopt;
}

}  // namespace qv

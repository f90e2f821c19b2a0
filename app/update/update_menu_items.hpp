#pragma once
// The update command: one menu item, held by the application's "Quorvalent" menu and by the
// system tray menu alike, that follows the updates model. It offers checking ("Check for
// Updates…", disabled while the model is busy), installing an offered version ("Install
// Quorvalent 2.2.0 and Restart"), or reads "Installing Quorvalent 2.2.0", disabled.
//
// Each choice starts its own task and returns at once. A check tells its outcome in an alert; an
// install that went through quits the application at once and shows nothing (the relaunched
// version takes over), one that failed says why.

#include <QAction>
#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "update/update_alerts.hpp"
#include "update/updates_model.hpp"

namespace qv {

class UpdateMenuItems final : public QObject {
  Q_OBJECT

 public:
  using Quit = std::function<void()>;

  UpdateMenuItems(std::shared_ptr<UpdatesModel> updates, std::shared_ptr<UpdateAlertPresenting> alerts,
                  Quit quit = &QCoreApplication::quit, QObject* parent = nullptr);

  // The item both menus add.
  QAction* action() const { return action_; }
  const std::shared_ptr<UpdatesModel>& updates() const { return updates_; }

  // "Check for Updates…": checks, then tells the outcome.
  void checkForUpdates();
  // The install item and the alert's "Install and restart": installs, then quits or tells why not.
  void installAndRestart();

  // The alert a check from the menu ends with; none for a state no check leaves.
  static std::optional<UpdateAlert> alertAfterCheck(const UpdatesModel& updates);

 private:
  void render();

  std::shared_ptr<UpdatesModel> updates_;
  std::shared_ptr<UpdateAlertPresenting> alerts_;
  Quit quit_;
  QAction* action_;
};

}  // namespace qv

#pragma once
// The application: its start-up, the person's tray-item setting, the updater when the build can
// make one, and the one main window. Made once at launch, on the user-interface thread; it
// lives as long as the process.

#include <QObject>
#include <QString>

#include <memory>

#include "shell/main_window.hpp"
#include "shell/menu_bar_setting.hpp"
#include "shell/startup.hpp"
#include "shell/tray_item.hpp"
#include "update/update_menu_items.hpp"
#include "update/updates_model.hpp"

namespace qv {

class QuorvalentApp final : public QObject {
  Q_OBJECT

 public:
  // Takes the start-up made first, then sets up the tray-item setting (over `settings`; the
  // desktop's own store when none), the updater when the build made one (`updates`; it then
  // checks once a day and both menus offer its item) and the window. `wait` paces the pages' own
  // pauses.
  QuorvalentApp(std::unique_ptr<Startup> startup, std::shared_ptr<Wait> wait,
                std::shared_ptr<UpdatesModel> updates = nullptr, std::unique_ptr<QSettings> settings = nullptr,
                std::function<bool()> trayAvailable = {}, QObject* parent = nullptr);
  ~QuorvalentApp() override;

  Startup& startup() { return *startup_; }
  MenuBarSetting& showsMenuBarItem() { return *showsMenuBarItem_; }
  MainWindow& window() { return *window_; }
  TrayItem& trayItem() { return *tray_; }
  // The updater and its menu item; null when the build has no update keys.
  const std::shared_ptr<UpdatesModel>& updates() const { return updates_; }
  UpdateMenuItems* updateItems() const { return updateItems_.get(); }

  // An address the desktop opened in the application (the sign-in callback above all): dropped
  // after a failed start; otherwise handed unchanged to the session to complete a sign-in, and
  // the window comes forward.
  void openAddress(const QString& address);
  // Shows the one main window, hidden or minimised, in front.
  void showMainWindow();
  // What a later start handed over: its address, or without one only the window brought forward.
  void handOver(const QString& address);

 private:
  std::unique_ptr<Startup> startup_;
  std::unique_ptr<MenuBarSetting> showsMenuBarItem_;
  std::shared_ptr<Wait> wait_;
  std::shared_ptr<UpdatesModel> updates_;
  std::unique_ptr<UpdateMenuItems> updateItems_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayItem> tray_;
};

}  // namespace qv

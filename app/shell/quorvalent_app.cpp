/*
 * Wires the start-up, the tray-item setting, the optional updater, the main window and the tray
 * item together in its constructor. The window needs the setting, and the tray's show callback
 * uses window_, so this order matters. Quitting from the window or the tray goes through a queued
 * call to QCoreApplication::quit. Addresses handed in later finish a sign-in on a background task.
 */
#include "shell/quorvalent_app.hpp"

#include <QCoreApplication>

#include "runtime/task_handle.hpp"

namespace qv {

QuorvalentApp::QuorvalentApp(std::unique_ptr<Startup> startup, std::shared_ptr<Wait> wait,
                             std::shared_ptr<UpdatesModel> updates, std::unique_ptr<QSettings> settings,
                             std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent), startup_(std::move(startup)), wait_(std::move(wait)), updates_(std::move(updates)) {
  showsMenuBarItem_ = settings ? std::make_unique<MenuBarSetting>(std::move(settings))
                               : std::make_unique<MenuBarSetting>();
  if (updates_) {
    // Checks once a day for the application's life; the model stops the loop when it quits.
    TaskHandle::start([updates = updates_](std::stop_token) { return updates->checkPeriodically(86'400); });
    updateItems_ = std::make_unique<UpdateMenuItems>(updates_, std::make_shared<LiveUpdateAlerts>());
  }
  window_ = std::make_unique<MainWindow>(startup_->outcome(), startup_->navigation(), ShellServices{wait_.get(), systemOpenAddress(), showsMenuBarItem_.get()});
  connect(window_.get(), &MainWindow::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  // With the tray item there, closing the window hides it and the application goes on checking.
  tray_ = std::make_unique<TrayItem>(
      *startup_, *showsMenuBarItem_, [this] { showMainWindow(); },
      [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }, std::move(trayAvailable));
  connect(tray_.get(), &TrayItem::presenceChanged, window_.get(), &MainWindow::setClosingHides);
  // Starts matching whether the tray made an icon; presenceChanged keeps it matched after that.
  window_->setClosingHides(tray_->icon() != nullptr);
  if (updateItems_) {
    window_->addUpdateItem(updateItems_->action());
    tray_->setUpdateItem(updateItems_->action());
  }
}

QuorvalentApp::~QuorvalentApp() = default;

void QuorvalentApp::openAddress(const QString& address) {
  const auto& app = startup_->app();
  // Without an app the start failed, so the address is dropped and the window is not brought
  // forward either.
  if (!app) return;
  // The lambda captures the session pointer and a std::string copy by value, so the task does not
  // use this object or the QString.
  TaskHandle::start([session = app->session(), address = address.toStdString()](std::stop_token) {
    return session->completeSignIn(address);
  });
  showMainWindow();
}

void QuorvalentApp::showMainWindow() { window_->bringForward(); }

void QuorvalentApp::handOver(const QString& address) {
  if (address.isEmpty()) {
    showMainWindow();
  } else {
    openAddress(address);
  }
}

}  // namespace qv

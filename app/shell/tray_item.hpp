#pragma once
// The system tray item: a symbol that tells at a glance whether everything the person keeps in
// line is in line, and a menu of what needs a look (up to eight lines, each opening its place in
// the window), a check on demand, when the last check ended, opening the window and quitting.
// Present while the person's setting is on and the desktop has a tray; with it there, closing
// the window keeps the application running and checking.
//
// The label follows every change of what it reads (the stage, the workspace, the page models
// behind the lines, the check); the changes of one event-loop turn make one update. The menu is
// built when it is about to show.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/followed_models.hpp"
#include "kit/queued_render.hpp"
#include "overview/overview.hpp"
#include "shell/menu_bar_setting.hpp"
#include "shell/startup.hpp"

namespace qv {

class TrayItem final : public QObject {
  Q_OBJECT

 public:
  // Lines that need a look listed one by one; the rest are counted.
  static constexpr std::size_t listedLines = 8;

  struct Label {
    std::string symbol;
    QString toolTip;
    friend bool operator==(const Label&, const Label&) = default;
  };

  // `showWindow` brings the one main window forward; `quit` ends the application.
  // `trayAvailable` tells whether the desktop has a tray (the system's answer when none).
  TrayItem(Startup& startup, MenuBarSetting& setting, std::function<void()> showWindow, std::function<void()> quit,
           std::function<bool()> trayAvailable = {}, QObject* parent = nullptr);

  // The label as it reads now.
  Label label() const;
  // The menu, built anew from what it reads now.
  QMenu* menu();
  // The updater's item, shown after "Open Quorvalent"; the caller keeps it alive.
  void setUpdateItem(QAction* item);
  // The item in the tray; null while there is none.
  QSystemTrayIcon* icon() const { return icon_.get(); }
  // Label updates made so far.
  int labelUpdates() const { return labelUpdates_; }

 Q_SIGNALS:
  // The item came or went.
  void presenceChanged(bool present);

 private:
  void place();
  void follow();
  void updateLabel();
  void buildMenu();
  void addOverview(AppModel& app, const std::vector<Overview::Line>& lines);
  void openLine(const Overview::Line& line);

  Startup& startup_;
  MenuBarSetting& setting_;
  std::function<void()> showWindow_;
  std::function<void()> quit_;
  std::function<bool()> trayAvailable_;
  std::unique_ptr<QMenu> menu_;
  QPointer<QAction> updateItem_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  FollowedModels<ObservableModel> followed_;
  QueuedRender* labelUpdate_;
  int labelUpdates_ = 0;
};

}  // namespace qv

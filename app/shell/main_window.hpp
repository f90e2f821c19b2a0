#pragma once
// The one main window, "main": titled "Quorvalent", 1216×768 at first and never smaller than
// 960×576, holding the root view. Shown first, it fits the room its screen gives windows at any
// scale factor: a smaller room makes it smaller, below its least size where the room is less. Its "Quorvalent" menu offers the application's information,
// the update items when the updater exists, and quitting (Ctrl+Q); no command opens a window.

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include "shell/root_view.hpp"

namespace qv {

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr QSize defaultSize{1216, 768};

  MainWindow(const Startup::Outcome& outcome, Navigation& navigation, ShellServices services,
             QWidget* parent = nullptr);

  // Where the window first shows in `available` (a screen's room for windows, in the
  // application's coordinates) and the least size of its content, given the room the window
  // takes around its content (`chrome`, the menu bar): the default size, cut down to the room
  // and centred in it; the least size, cut down to the room less the chrome.
  struct Placement {
    QRect geometry;
    QSize contentMinimum;
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  static Placement firstPlacement(const QRect& available, const QSize& chrome);

  // Shows the window for the first time, placed by `firstPlacement` on its screen.
  void showFittedToScreen();

  RootView* rootView() const { return root_; }
  QMenu* applicationMenu() const { return menu_; }
  // Puts the updater's item right after the application's information.
  void addUpdateItem(QAction* item);
  QAction* aboutAction() const { return about_; }
  // The application property that holds the build number of the build information, if any.
  static constexpr const char* buildNumberProperty = "buildNumber";
  // What the application's information says: the name, the version and the build number.
  static QString aboutText(const QString& version, const QString& build);
  QAction* quitAction() const { return quit_; }

  // While true, closing the window hides it and the application runs on (the tray item is
  // there); otherwise closing ends the application.
  void setClosingHides(bool hides) { closingHides_ = hides; }
  bool closingHides() const { return closingHides_; }

  // Brings the window back, hidden or minimised, to the front.
  void bringForward();

 Q_SIGNALS:
  // "Quit Quorvalent", or closing the window while closing does not hide it.
  void quitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  RootView* root_;
  QMenu* menu_;
  QAction* about_;
  QAction* quit_;
  bool closingHides_ = false;
};

}  // namespace qv

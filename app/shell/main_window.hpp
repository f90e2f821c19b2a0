#pragma once
// The one main window, "main": titled "Quorvalent", 1216×768 at first and never smaller than
// 960×576, holding the root view. Its "Quorvalent" menu offers the application's information,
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

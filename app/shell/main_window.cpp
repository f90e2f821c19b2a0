/*
 * Builds the main window around the root view and gives it an application menu with the
 * information item, any update item, and quitting. On first show it is placed by firstPlacement,
 * which is a pure calculation; showFittedToScreen only measures the menu bar and the window frame,
 * then applies the result. Closing either hides the window or asks to quit, depending on
 * closingHides_, which the owner keeps in step with the tray item.
 */
#include "shell/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

namespace qv {

MainWindow::MainWindow(const Startup::Outcome& outcome, Navigation& navigation, ShellServices services,
                       QWidget* parent)
    : QMainWindow(parent) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Quorvalent"));
  root_ = new RootView(outcome, navigation, std::move(services));
  setCentralWidget(root_);
  resize(defaultSize);

  menu_ = menuBar()->addMenu(QStringLiteral("Quorvalent"));
  about_ = menu_->addAction(QStringLiteral("About Quorvalent"));
  about_->setMenuRole(QAction::AboutRole);
  const QString about =
      aboutText(QApplication::applicationVersion(), qApp->property(buildNumberProperty).toString());
  connect(about_, &QAction::triggered, this, [this, about] {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Quorvalent"), about, QMessageBox::Ok, this);
    // Plain text, so a version or build string is never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
  menu_->addSeparator();
  quit_ = menu_->addAction(QStringLiteral("Quit Quorvalent"));
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setShortcutContext(Qt::ApplicationShortcut);
  quit_->setMenuRole(QAction::QuitRole);
  connect(quit_, &QAction::triggered, this, &MainWindow::quitRequested);
}

QString MainWindow::aboutText(const QString& version, const QString& build) {
  // With no version the text says 0.0.0; version 1.4.0 and build 87 give "Quorvalent 1.4.0 (build
  // 87)".
  QString text = QStringLiteral("Quorvalent ") + (version.isEmpty() ? QStringLiteral("0.0.0") : version);
  if (!build.isEmpty()) text += QStringLiteral(" (build ") + build + QStringLiteral(")");
  return text;
}

MainWindow::Placement MainWindow::firstPlacement(const QRect& available, const QSize& chrome) {
  // Example: a 1280×720 room with a 0×24 chrome gives size 1216×720 at offset (32, 0), and content
  // minimum 960×576, since the room less chrome is 1280×696.
  const QSize size = defaultSize.boundedTo(available.size());
  const QSize room = (available.size() - chrome).expandedTo(QSize(0, 0));
  const QPoint topLeft = available.topLeft() + QPoint((available.width() - size.width()) / 2,
                                                      (available.height() - size.height()) / 2);
  return {QRect(topLeft, size), RootView::minimumWindowSize.boundedTo(room)};
}

void MainWindow::showFittedToScreen() {
  ensurePolished();
  // What the window adds around the root view: the menu bar.
  const QSize chrome = (minimumSizeHint() - root_->minimumSize()).expandedTo(QSize(0, 0));
  // The frame around the window, where the platform knows it before the window shows.
  create();
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const Placement placement = firstPlacement(screen()->availableGeometry().marginsRemoved(frame), chrome);
  root_->setMinimumSize(placement.contentMinimum);
  // The window's own least size follows before the resize, which it would otherwise hold up.
  layout()->activate();
  setGeometry(placement.geometry);
  show();
}

void MainWindow::addUpdateItem(QAction* item) {
  const auto actions = menu_->actions();
  const qsizetype after = actions.indexOf(about_) + 1;
  // A null before-action appends, so the update item goes last when the information item is the
  // last entry.
  menu_->insertAction(after < actions.size() ? actions.at(after) : nullptr, item);
}

void MainWindow::bringForward() {
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closingHides_) {
    hide();
    // Ignoring the event keeps the window alive after hiding it.
    event->ignore();
    return;
  }
  event->accept();
  Q_EMIT quitRequested();
}

}  // namespace qv

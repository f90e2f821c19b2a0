#include "shell/tray_item.hpp"

#include <QDateTime>
#include <QLocale>

#include "kit/buttons.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"
#include "runtime/task_handle.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

QAction* textLine(QMenu& menu, const QString& text) {
  QAction* line = menu.addAction(text);
  line->setEnabled(false);
  return line;
}

std::string symbolOf(Overview::Level level) {
  switch (level) {
    case Overview::Level::inSync: return "checkmark.circle";
    case Overview::Level::unknown:
    case Overview::Level::waiting: return "checkmark.arrow.trianglehead.clockwise";
    case Overview::Level::toWrite:
    case Overview::Level::toDecide: return "exclamationmark.circle";
    case Overview::Level::failed: return "exclamationmark.triangle";
  }
  return "checkmark.circle";
}

}  // namespace

TrayItem::TrayItem(Startup& startup, MenuBarSetting& setting, std::function<void()> showWindow,
                   std::function<void()> quit, std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent),
      startup_(startup),
      setting_(setting),
      showWindow_(std::move(showWindow)),
      quit_(std::move(quit)),
      trayAvailable_(trayAvailable ? std::move(trayAvailable) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      menu_(std::make_unique<QMenu>()),
      labelUpdate_(new QueuedRender(this, [this] { updateLabel(); })) {
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { buildMenu(); });
  connect(&setting_, &MenuBarSetting::changed, this, [this] { place(); });
  if (const auto& app = startup_.app()) {
    connect(app.get(), &ObservableModel::changed, labelUpdate_, &QueuedRender::request);
    connect(app->session().get(), &ObservableModel::changed, labelUpdate_, &QueuedRender::request);
  }
  // The symbol is drawn in the text colour of the look.
  Tokens::followLook(*this, [this] { labelUpdate_->request(); });
  buildMenu();
  place();
  labelUpdate_->request();
}

TrayItem::Label TrayItem::label() const {
  const auto& app = startup_.app();
  if (!app) return {"exclamationmark.triangle", QStringLiteral("Quorvalent could not start")};
  if (!app->account()) return {"checkmark.arrow.trianglehead.clockwise", QStringLiteral("Quorvalent")};
  const Overview overview{app->overviewLines()};
  return {symbolOf(overview.summaryLevel()),
          QStringLiteral("Quorvalent: ") + QString::fromStdString(overview.summaryText())};
}

QMenu* TrayItem::menu() {
  buildMenu();
  return menu_.get();
}

void TrayItem::place() {
  const bool wanted = setting_.value() && trayAvailable_();
  if (wanted == static_cast<bool>(icon_)) return;
  if (wanted) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setContextMenu(menu_.get());
    // A click opens the menu too, as a tray item's menu is expected to.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    labelUpdate_->now();
    icon_->show();
  } else {
    icon_.reset();
  }
  Q_EMIT presenceChanged(static_cast<bool>(icon_));
}

// Follows what the lines read: the workspace and the page models behind each line. Reading the
// lines may make those models; they are followed from then on.
void TrayItem::follow() {
  const auto& app = startup_.app();
  if (!app) return;
  std::vector<std::shared_ptr<ObservableModel>> models{app->workspace()};
  if (const auto account = app->account()) {
    models.push_back(app->userSettingsModel(account->id));
    for (const auto& [repository, project] : app->allRepositories()) {
      models.push_back(app->repositorySyncModel(repository, project));
    }
  }
  followed_.follow(std::move(models), labelUpdate_, [update = labelUpdate_] { update->request(); });
}

void TrayItem::updateLabel() {
  ++labelUpdates_;
  follow();
  if (!icon_) return;
  const Label now = label();
  icon_->setIcon(Symbols::icon(now.symbol, Tokens::Colors::text.current()));
  icon_->setToolTip(now.toolTip);
}

void TrayItem::setUpdateItem(QAction* item) {
  updateItem_ = item;
  buildMenu();
}

void TrayItem::buildMenu() {
  QMenu& menu = *menu_;
  menu.clear();
  if (const auto& app = startup_.app()) {
    if (!app->account()) {
      textLine(menu, QStringLiteral("Nobody is signed in"));
    } else {
      addOverview(*app, app->overviewLines());
    }
    menu.addSeparator();
  }
  QAction* open = menu.addAction(QStringLiteral("Open Quorvalent"));
  connect(open, &QAction::triggered, this, [this] { showWindow_(); });
  if (updateItem_) menu.addAction(updateItem_);
  QAction* quit = menu.addAction(QStringLiteral("Quit Quorvalent"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, [this] { quit_(); });
}

void TrayItem::addOverview(AppModel& app, const std::vector<Overview::Line>& lines) {
  QMenu& menu = *menu_;
  const Overview overview{lines};
  textLine(menu, QString::fromStdString(overview.summaryText()));
  const std::vector<Overview::Line> needing = overview.linesNeedingLook();
  for (std::size_t i = 0; i < needing.size() && i < listedLines; ++i) {
    const Overview::Line& line = needing[i];
    QAction* action = menu.addAction(shortcutFreeText(line.title + ": " + line.state));
    action->setData(QString::fromStdString(line.id()));
    connect(action, &QAction::triggered, this, [this, line] { openLine(line); });
  }
  if (needing.size() > listedLines) {
    textLine(menu, QString::fromStdString(Wording::count(static_cast<std::int64_t>(needing.size() - listedLines),
                                                         "more", "needs a look", "need a look", "more")));
  }
  if (const auto rest = overview.restText()) textLine(menu, QString::fromStdString(*rest));
  menu.addSeparator();
  QAction* check = menu.addAction(app.isChecking() ? QStringLiteral("Looking") : QStringLiteral("Check now"));
  check->setEnabled(!app.isChecking());
  connect(check, &QAction::triggered, this, [model = startup_.app()] {
    TaskHandle::start([model](std::stop_token) { return model->check(); });
  });
  if (const auto& checkedAt = app.checkedAt()) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(checkedAt->time_since_epoch()).count());
    textLine(menu, QStringLiteral("Looked at ") + QLocale().toString(time.time(), QLocale::ShortFormat));
  }
}

void TrayItem::openLine(const Overview::Line& line) {
  Navigation& navigation = startup_.navigation();
  if (const ManagedRepository* repository = line.subject.repository()) {
    // The project's place without closing the repository first; then the repository's review.
    navigation.setDestination(Destination::project(repository->projectId));
    navigation.setProjectTab(ProjectTab::repositories);
    navigation.setRepository(repository->id);
    navigation.setRepositoryTab(RepositoryTab::review);
  } else {
    navigation.show(Destination::mySettings());
    navigation.setMySettingsTab(MySettingsTab::thisMac);
  }
  showWindow_();
}

}  // namespace qv

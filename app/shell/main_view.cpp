#include "shell/main_view.hpp"

#include <QVBoxLayout>

#include "account/account_page.hpp"
#include "accounts/github_accounts_page.hpp"
#include "kit/loading_task.hpp"
#include "kit/page_surfaces.hpp"
#include "members/members_page.hpp"
#include "organization/invitations.hpp"
#include "organization/organization_settings_page.hpp"
#include "posix/home_folder.hpp"
#include "project/project_page.hpp"
#include "repository/repository_page.hpp"
#include "shell/shell_pages.hpp"
#include "usersettings/my_settings_page.hpp"

namespace qv {

namespace {

// ---- The pages of each place, given exactly what they show ----

// The person's tray-item setting as the account page reads, stores and follows it.
TrayItemSetting trayItemSetting(MenuBarSetting* setting) {
  if (!setting) return {[] { return true; }, [](bool) {}, [](QObject*, std::function<void(bool)>) {}};
  QPointer<MenuBarSetting> held(setting);
  return {[held] { return held ? held->value() : true; },
          [held](bool value) {
            if (held) held->setValue(value);
          },
          [held](QObject* receiver, std::function<void(bool)> follow) {
            if (held) QObject::connect(held, &MenuBarSetting::changed, receiver, std::move(follow));
          }};
}

QCoro::Task<void> loadRepositories(std::shared_ptr<WorkspaceModel> workspace, Project project) {
  co_await workspace->loadRepositories(std::move(project));
}

}  // namespace

// ---- ProjectStack ----

ProjectStack::ProjectStack(Project project, std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
                           QWidget* parent)
    : QWidget(parent),
      project_(std::move(project)),
      app_(std::move(app)),
      navigation_(navigation),
      open_(std::move(open)) {
  workspace_ = app_->workspace();
  notice_ = new NoticeBanner;
  auto* body = new QWidget;
  // What the room gives the project's page or a repository's is what the one shown needs.
  stack_ = new ShownTabLayout(body);
  stack_->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(notice_);
  layout->addWidget(body, 1);
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { render(); });
  connect(&navigation_, &ObservableModel::changed, this, [this] { render(); });
  render();
}

void ProjectStack::setProject(const Project& project) {
  if (project == project_) return;
  project_ = project;
  built_ = false;
  render();
}

void ProjectStack::render() {
  const WorkspaceModel& workspace = *workspace_;
  const std::optional<UUID>& selected = navigation_.repository();
  Shown shown = Shown::project;
  const ManagedRepository* repository = nullptr;
  if (selected) {
    const auto entry = workspace.repositories().find(project_.id);
    if (entry == workspace.repositories().end()) {
      shown = Shown::loading;
    } else {
      const auto found = std::ranges::find(entry->second, *selected, &ManagedRepository::id);
      repository = found != entry->second.end() ? &*found : nullptr;
      shown = repository ? Shown::repository : Shown::notInProject;
    }
  }
  // A load that failed leaves the list unloaded: its notice says why above the loading view.
  notice_->setNotice(shown == Shown::loading ? workspace.notice() : std::nullopt);

  const bool same = built_ && shown == shown_ && (shown != Shown::repository || shownRepository_ == selected);
  if (same) return;
  built_ = true;
  shown_ = shown;
  shownRepository_ = shown == Shown::repository ? selected : std::nullopt;
  back_ = nullptr;

  QWidget* page = nullptr;
  switch (shown) {
    case Shown::project: page = new ProjectPage(project_, ProjectPage::Shown::repositories, app_, navigation_, open_); break;
    case Shown::loading: {
      page = new Loading(QStringLiteral("Loading"));
      loadingTask(*page, project_.id, [workspace = workspace_, project = project_] {
        return loadRepositories(workspace, project);
      });
      break;
    }
    case Shown::repository: page = new RepositoryPage(app_, navigation_, open_, *repository, project_); break;
    case Shown::notInProject: {
      const QString name = QString::fromStdString(project_.name);
      back_ = new ActionButton(QStringLiteral("Back to ") + name, {ActionButtonStyle::Kind::secondary, false, false});
      connect(back_, &QPushButton::clicked, this, [this] { navigation_.setRepository(std::nullopt); });
      page = fillingState("questionmark.folder", QStringLiteral("This repository is not in the project any more"),
                          QStringLiteral("It was removed from ") + name + QStringLiteral("."), back_);
      break;
    }
  }
  content_ = page;
  replaceIn(*stack_, page);
}

// ---- MainView ----

MainView::MainView(Account account, Profile profile, std::shared_ptr<AppModel> app, Navigation& navigation,
                   ShellServices services, QWidget* parent)
    : QWidget(parent),
      account_(std::move(account)),
      profile_(std::move(profile)),
      app_(std::move(app)),
      navigation_(navigation),
      services_(std::move(services)) {
  sidebar_ = new Sidebar(app_, navigation_);
  sidebar_->setMinimumWidth(sidebarMinimumWidth);
  sidebar_->setMaximumWidth(sidebarMaximumWidth);
  auto* detail = new QWidget;
  detailStack_ = fillingLayout(*detail);
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(sidebar_);
  splitter_->addWidget(detail);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({sidebarWidth, 4096});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);

  connect(app_.get(), &ObservableModel::changed, this, [this] { follow(); });
  connect(&navigation_, &ObservableModel::changed, this, [this] { route(); });
  follow();
}

void MainView::follow() {
  if (!workspace_.follow(app_->workspace(), this, [this] { route(); })) return;
  built_ = false;
  route();
}

void MainView::route() {
  const WorkspaceModel& workspace = *workspace_;
  const std::optional<Destination>& destination = navigation_.destination();
  std::optional<Organization> organization;
  std::optional<Project> project;
  bool found = true;
  if (destination && (destination->kind == Destination::Case::organizationSettings ||
                      destination->kind == Destination::Case::members)) {
    const auto& organizations = workspace.organizations();
    const auto match = std::ranges::find(organizations, destination->id, &Organization::id);
    found = match != organizations.end();
    if (found) organization = *match;
  } else if (destination && destination->kind == Destination::Case::project) {
    project = workspace.project(destination->id);
    found = project.has_value();
  }

  // The members model serves while the person's role there stays; a new one gets a new page.
  std::shared_ptr<MembersModel> members;
  if (organization && destination->kind == Destination::Case::members) members = app_->membersModel(*organization);

  if (built_ && routed_ == destination && routedFound_ == found) {
    // The same place: a project follows its record in place; an organization's page, which
    // takes its record whole, is made again only when the record or the members model changed.
    if (auto* stack = qobject_cast<ProjectStack*>(detail_.data()); stack && project) stack->setProject(*project);
    if (organization == routedOrganization_ && members == routedMembers_) return;
  }
  built_ = true;
  routed_ = destination;
  routedFound_ = found;
  routedOrganization_ = organization;
  routedMembers_ = members;

  QWidget* page = nullptr;
  if (!destination) {
    page = fillingState("sidebar.left", QStringLiteral("Nothing chosen"),
                        QStringLiteral("Choose a place in the sidebar."));
  } else if (!found) {
    page = fillingState("questionmark.folder", QStringLiteral("This is not there any more"),
                        QStringLiteral("It was removed, or you left it. Choose another place in the sidebar."));
  } else {
    switch (destination->kind) {
      case Destination::Case::organizationSettings:
        page = new OrganizationSettingsPage(*organization, app_, navigation_);
        break;
      case Destination::Case::members:
        page = new MembersPage(members, workspace_.model(), app_->session());
        break;
      case Destination::Case::project:
        page = new ProjectStack(*project, app_, navigation_, services_.openAddress);
        break;
      case Destination::Case::mySettings:
        page = new MySettingsPage(app_->userSettingsModel(account_.id), navigation_);
        break;
      case Destination::Case::invitations: page = new InvitationsPage(workspace_.model()); break;
      case Destination::Case::gitHubAccounts:
        page = new GitHubAccountsPage(app_->gitHubAccounts(), services_.openAddress);
        break;
      case Destination::Case::account:
        page = new AccountPage(app_->session(), account_, profile_,
                               AccountPlaces{app_->site(), app_->settingsFile(), homeFolder()},
                               trayItemSetting(services_.showsMenuBarItem), services_.openAddress);
        break;
    }
  }
  detail_ = page;
  // A page scrolls, either way, where the window is smaller than it needs.
  replaceIn(*detailStack_, new PageRoom(page));
}

}  // namespace qv

#pragma once
// A project's page: its name and organization, its eleven tabs (the chosen one kept in the
// navigation), the list of its repositories with their states and an offer to write those with
// changes, its settings and statusline beside what the repositories hold, the catalog pages of
// its layer, its CI and context pages, and the four sheets of a project, each up exactly while
// the navigation names it. Shown, it loads the repositories and reviews them all again.
//
// The page holds one choice of its own (what the Settings and Statusline tabs show); everything
// else comes from the application model's caches, so a page drawn again finds the same models.
// Its loads and reviews hold the models, never the page.

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/segmented_control.hpp"
#include "project/project_parts.hpp"
#include "project/sheet_presenter.hpp"
#include "repository/repository_row.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class ProjectPage final : public QWidget {
  Q_OBJECT

 public:
  // What the Settings and Statusline tabs show, in the order of their picker.
  enum class Shown { repositories, layer };
  static QString title(Shown shown);

  // `navigation` is the window's and outlives the page.
  ProjectPage(Project project, Shown shown, std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
              QWidget* parent = nullptr);

  const Project& project() const { return project_; }
  Shown shown() const { return shown_; }
  // "A project of <organization>." or "A project.".
  QString subtitle() const;
  // Whether the person may change the project: any role but viewer, or none on record.
  bool canEdit() const;

  // Loads the project's repositories, then reviews them all again.
  static QCoro::Task<void> load(std::shared_ptr<AppModel> app, std::shared_ptr<WorkspaceModel> workspace,
                                Project project);
  // Reviews every repository of the project at once; ends when the last review has.
  static QCoro::Task<void> refreshAll(std::shared_ptr<AppModel> app, Project project);

  PageHeader* header() const { return header_; }
  // Null on other tabs than Repositories and for a viewer.
  ActionButton* addRepositoriesButton() const;
  SegmentedControl* tabBar() const { return tabs_; }
  // Shown on the Settings and Statusline tabs only.
  SegmentedControl* shownBar() const { return shownBar_; }
  // The content of the chosen tab.
  QWidget* content() const;

  // The Repositories tab's parts; null while they are not shown.
  NoticeBanner* repositoriesNotice() const { return repositoriesNotice_; }
  BusyIndicator* repositoriesProgress() const { return repositoriesProgress_; }
  EmptyState* emptyState() const { return empty_; }
  ActionButton* emptyStateButton() const { return emptyButton_; }
  Banner* writeBanner() const { return writeBanner_; }
  std::vector<RepositoryRow*> rows() const;
  ActionButton* lookAgainButton() const { return lookAgain_; }
  // The "In the repositories" view of the Settings tab: its banner; null when none.
  Banner* settingsWriteBanner() const { return settingsBanner_; }

  // The sheet up now, of any of the page's four; null when none is.
  QDialog* sheet() const;

 private:
  struct Entry {
    UUID id;
    ManagedRepository repository;
  };

  void render();
  void renderRepositoriesTab();
  void renderInRepositories();
  // The tab's content, made the first time it is shown.
  QWidget* tabContent(ProjectTab tab);
  void addTabContent(QWidget* content);
  QWidget* makeRepositoriesTab();
  QWidget* makeInRepositories(SettingsKind kind);
  QWidget* makeLayer(SettingsKind kind);
  QWidget* makeCatalogPage(ProjectTab tab);
  // The banner that offers to write the `count` repositories with changes; null when `count` is 0.
  Banner* makeWriteBanner(std::size_t count);
  std::size_t repositoriesWithChanges() const;
  ActionButton* makeLookAgain();
  void showSheet(const Sheet& sheet);
  void presentSheets();
  std::optional<std::vector<ManagedRepository>> repositories() const;

  Project project_;
  Shown shown_;
  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  OpenAddress open_;
  FollowedModel<WorkspaceModel> workspace_;
  // The project's sync models: the page redraws as their reviews come and go.
  FollowedModels<RepositorySyncModel> followed_;
  std::optional<ProjectTab> drawnTab_;
  std::optional<bool> drawnCanEdit_;

  PageHeader* header_;
  ActionButton* addRepositories_;
  SegmentedControl* tabs_;
  SegmentedControl* shownBar_;
  QStackedLayout* stack_;
  std::map<ProjectTab, QWidget*> tabContents_;
  std::map<std::pair<ProjectTab, Shown>, QWidget*> layerContents_;

  // The Repositories tab.
  QVBoxLayout* repositoriesColumn_ = nullptr;
  NoticeBanner* repositoriesNotice_ = nullptr;
  BusyIndicator* repositoriesProgress_ = nullptr;
  QPointer<Card> emptyCard_;
  EmptyState* empty_ = nullptr;
  ActionButton* emptyButton_ = nullptr;
  QPointer<Banner> writeBanner_;
  std::size_t writeBannerCount_ = 0;
  Rows<Entry>* rows_ = nullptr;
  ActionButton* lookAgain_ = nullptr;
  // The Settings tab's "In the repositories" view.
  QVBoxLayout* settingsColumn_ = nullptr;
  QPointer<Banner> settingsBanner_;
  std::size_t settingsBannerCount_ = 0;

  std::vector<SheetPresenter*> presenters_;
};

}  // namespace qv

#pragma once
// A project's GitHub tab: for every repository, whether its CI files hold what its
// `.github/ci.json` renders, which packages/ci version wrote them, files changed by hand, a
// configuration that does not render, a waiting pull request and the latest run of each of the
// three workflows. From here the person opens a repository's CI form or the write of all (both
// sheets, through the navigation), or reads every repository again.
//
// The views keep no state: they read the project's CI model and each repository's CI model and
// redraw on their changes. Reads run in tasks that hold the model, never a view. Addresses from
// GitHub are opened only when they are web addresses; names, paths and problems are plain text.

#include <QLabel>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ci/ci_view_parts.hpp"
#include "ci/project_ci_model.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/page_surfaces.hpp"
#include "shell/navigation.hpp"

namespace qv {

// The badge of one workflow's latest run. With an address it is a link: a click, Return or Space
// hands the address to the opener.
class RunBadge final : public Badge {
  Q_OBJECT

 public:
  RunBadge(const CIRepositoryModel::Run& run, OpenAddress open, QWidget* parent = nullptr);

  // None for a plain badge.
  const std::optional<QUrl>& address() const { return address_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::optional<QUrl> address_;
  OpenAddress open_;
};

// One repository of the list.
class CIRepositoryRow final : public QWidget {
  Q_OBJECT

 public:
  // `edit` opens the repository's CI form; `open` hands a web address to the browser.
  CIRepositoryRow(std::shared_ptr<CIRepositoryModel> model, bool canEdit, std::function<void()> edit,
                  OpenAddress open, QWidget* parent = nullptr);

  const std::shared_ptr<CIRepositoryModel>& model() const { return model_; }
  QLabel* nameView() const { return name_; }
  QLabel* detailView() const { return detail_; }
  BusyIndicator* progressView() const { return progress_; }
  Badge* statusBadge() const { return status_; }
  // Null without `canEdit`.
  ActionButton* editButton() const { return edit_; }
  // Empty while no workflow has a run.
  const std::vector<RunBadge*>& runBadges() const { return runs_; }
  QLabel* changedView() const { return changed_; }
  const std::vector<QLabel*>& problemViews() const { return problems_; }
  TextLinkButton* pullRequestButton() const { return pullRequest_; }
  NoticeBanner* noticeBanner() const { return notice_; }

  // The detail line under the name.
  static QString detailText(const CIRepositoryModel& model);

 private:
  void render();
  void renderRuns(std::vector<CIRepositoryModel::Run> runs);
  void renderProblems(const std::vector<std::string>& problems);

  std::shared_ptr<CIRepositoryModel> model_;
  OpenAddress open_;
  QVBoxLayout* stack_;
  QHBoxLayout* header_;
  QLabel* name_;
  QLabel* detail_;
  BusyIndicator* progress_;
  Badge* status_ = nullptr;
  ActionButton* edit_ = nullptr;
  QWidget* runLine_ = nullptr;
  std::vector<RunBadge*> runs_;
  std::vector<CIRepositoryModel::Run> drawnRuns_;
  QLabel* changed_;
  QWidget* problemStack_ = nullptr;
  std::vector<QLabel*> problems_;
  std::vector<std::string> drawnProblems_;
  TextLinkButton* pullRequest_;
  std::optional<QUrl> pullRequestAddress_;
  NoticeBanner* notice_;
};

// The "CI" section: the header with "Look again", the project's notice, then the repositories
// with the write banner and the banner about starting CI.
class CISection final : public QWidget {
  Q_OBJECT

 public:
  // `navigation` is the window's and outlives the section. `repositoriesSource`, when given, is
  // the model whose changes may change the project's repositories (the workspace); it must
  // outlive the section.
  CISection(std::shared_ptr<ProjectCIModel> model, bool canEdit, Navigation& navigation, OpenAddress open,
            ObservableModel* repositoriesSource = nullptr, QWidget* parent = nullptr);

  const std::shared_ptr<ProjectCIModel>& model() const { return model_; }
  PageSection* section() const { return section_; }
  BusyIndicator* progressView() const { return progress_; }
  ActionButton* lookAgainButton() const { return lookAgain_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  // Shown while the repositories are not loaded.
  BusyIndicator* listProgressView() const { return listProgress_; }
  // Null unless the project has no repository.
  EmptyState* emptyState() const { return empty_; }
  // Null unless shown.
  Banner* writeBanner() const { return writeBanner_; }
  ActionButton* writeAllButton() const { return writeAll_; }
  Banner* configBanner() const { return configBanner_; }
  // Null while there is no repository.
  RowsBase* rows() const { return rows_; }
  std::vector<CIRepositoryRow*> repositoryRows() const;

  static constexpr int maximumWidth = 704;

 private:
  struct Entry {
    const CIRepositoryModel* id;
    std::shared_ptr<CIRepositoryModel> model;
  };

  void render();
  void renderList(const std::vector<std::shared_ptr<CIRepositoryModel>>& models);

  std::shared_ptr<ProjectCIModel> model_;
  bool canEdit_;
  Navigation& navigation_;
  OpenAddress open_;
  PageSection* section_;
  BusyIndicator* progress_;
  ActionButton* lookAgain_;
  QVBoxLayout* content_;
  NoticeBanner* notice_;
  BusyIndicator* listProgress_;
  EmptyState* empty_ = nullptr;
  QWidget* emptyCard_ = nullptr;
  Banner* writeBanner_ = nullptr;
  ActionButton* writeAll_ = nullptr;
  std::size_t bannerCount_ = 0;
  Rows<Entry>* rows_ = nullptr;
  Banner* configBanner_ = nullptr;
  // The banners follow every repository's state.
  FollowedModels<CIRepositoryModel> followed_;
};

// The tab: the section at most 704 wide at the leading edge of a vertically scrolling area.
class GitHubPage final : public QScrollArea {
  Q_OBJECT

 public:
  GitHubPage(std::shared_ptr<ProjectCIModel> model, bool canEdit, Navigation& navigation, OpenAddress open,
             ObservableModel* repositoriesSource = nullptr, QWidget* parent = nullptr);

  CISection* section() const { return section_; }

 private:
  CISection* section_;
};

}  // namespace qv

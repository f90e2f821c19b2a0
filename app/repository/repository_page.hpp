#pragma once
// The page of one repository of a project: the back link to the project, the repository's name
// with what it is and which file is kept, its state, its languages, and ten tabs: the review,
// the editors of the repository's own layers (settings, statusline, skills, agents, hooks,
// rules, MCP servers, plugins) and its session context. A layer saved in a tab is reviewed at
// once.
//
// The page keeps no model: on every redraw it asks the application model for the repository's
// models (a changed record of the repository gives a new sync model), and the person's role for
// whether the tabs may change anything. The review widget lives as long as the page, across new
// models. The review loads when the page is first shown and again for another record; the load
// runs to its end even when the page goes.

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/open_address.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/segmented_control.hpp"
#include "kit/queued_render.hpp"
#include "repository/repository_review.hpp"
#include "repository/state_badge.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class RepositoryPage : public QWidget {
  Q_OBJECT

 public:
  RepositoryPage(std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open, ManagedRepository repository,
                 Project project, QWidget* parent = nullptr);

  // The routing's record of the same repository, changed in the workspace (another write mode,
  // branch or languages): the subtitle follows at once and the repository is reviewed again.
  void setRepository(ManagedRepository repository);
  const ManagedRepository& repository() const { return repository_; }
  const Project& project() const { return project_; }

  // Whether the person may change anything here: unless their role in the project is viewer.
  bool mayEdit() const;
  // The subtitle under the name.
  static QString subtitle(const ManagedRepository& repository, const Project& project);

  TextLinkButton* backButton() const { return back_; }
  PageHeader* header() const { return header_; }
  StateBadge* badge() const { return badge_; }
  // Hidden (with its symbol) while there is no languages line.
  QLabel* languagesView() const { return languages_; }
  QWidget* languagesLine() const { return languagesRow_; }
  SegmentedControl* tabBar() const { return tabs_; }
  QScrollArea* reviewScroll() const { return reviewScroll_; }
  RepositoryReview* review() const { return review_; }
  // The view of the tab shown now.
  QWidget* tabContent() const;

  void renderNow() { render_->now(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void renderHeader(const RepositorySyncModel& model);
  void renderTab();
  void back();
  // The languages the header and the plugins tab show.
  Languages::ByteCounts languages() const;
  // The view of a tab other than the review, made for the inputs of this redraw.
  QWidget* makeTab(RepositoryTab tab);

  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  OpenAddress open_;
  ManagedRepository repository_;
  Project project_;
  std::shared_ptr<RepositorySyncModel> model_;
  FollowedModel<WorkspaceModel> workspace_;
  QMetaObject::Connection followingModel_;
  QueuedRender* render_;

  TextLinkButton* back_;
  PageHeader* header_;
  QWidget* badgeSlot_;
  StateBadge* badge_ = nullptr;
  QLabel* languages_;
  QWidget* languagesRow_ = nullptr;
  SegmentedControl* tabs_;
  TabRoom* tabRoom_;
  QStackedLayout* content_;  // the tab room's
  QScrollArea* reviewScroll_;
  RepositoryReview* review_;
  // The view of the tab shown, with what it was made for.
  struct Shown {
    RepositoryTab tab = RepositoryTab::review;
    QWidget* view = nullptr;
    std::shared_ptr<RepositorySyncModel> model;
    bool mayEdit = true;
  };
  Shown shown_;
};

}  // namespace qv

#pragma once
// The window once a person is signed in and belongs to an organization: the sidebar beside the
// page of the place the navigation names. A page is made anew only when the place changes (and
// a repository page when another repository is chosen); everything else updates in place. A
// place that was removed or left says so instead of showing stale data.

#include <QPointer>
#include <QSplitter>
#include <QStackedLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "backend/account_records.hpp"
#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"
#include "shell/shell_services.hpp"
#include "shell/sidebar.hpp"

namespace qv {

// A project's place: its page, or the page of the repository chosen in it, with the states of
// a repository list not loaded yet and of a repository no longer in the project.
class ProjectStack final : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { project, loading, repository, notInProject };

  ProjectStack(Project project, std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
               QWidget* parent = nullptr);

  // The project as the workspace lists it now (a rename keeps the place).
  void setProject(const Project& project);

  Shown shown() const { return shown_; }
  QWidget* content() const { return content_; }
  // Above the loading view: why the repositories did not load.
  NoticeBanner* noticeBanner() const { return notice_; }
  // The back button of the not-in-the-project state; null on other states.
  ActionButton* backButton() const { return back_; }

 private:
  void render();

  Project project_;
  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  OpenAddress open_;
  std::shared_ptr<WorkspaceModel> workspace_;
  QStackedLayout* stack_;
  NoticeBanner* notice_;
  Shown shown_ = Shown::project;
  std::optional<UUID> shownRepository_;
  bool built_ = false;
  QPointer<QWidget> content_;
  QPointer<ActionButton> back_;
};

class MainView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int sidebarMinimumWidth = 192;
  static constexpr int sidebarWidth = 256;
  static constexpr int sidebarMaximumWidth = 320;

  MainView(Account account, Profile profile, std::shared_ptr<AppModel> app, Navigation& navigation,
           ShellServices services, QWidget* parent = nullptr);

  Sidebar* sidebar() const { return sidebar_; }
  QSplitter* splitter() const { return splitter_; }
  // The routed page.
  QWidget* detail() const { return detail_; }

 private:
  void follow();
  void route();

  Account account_;
  Profile profile_;
  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  ShellServices services_;
  FollowedModel<WorkspaceModel> workspace_;
  QSplitter* splitter_;
  Sidebar* sidebar_;
  QStackedLayout* detailStack_;
  QPointer<QWidget> detail_;
  // What the page shown was made for: the place, and the organization or project it found.
  std::optional<Destination> routed_;
  std::optional<Organization> routedOrganization_;
  std::shared_ptr<MembersModel> routedMembers_;
  bool routedFound_ = false;
  bool built_ = false;
};

}  // namespace qv

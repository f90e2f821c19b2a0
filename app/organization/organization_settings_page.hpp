#pragma once
// The settings an organization shares with every repository of its projects: the header names
// the person's role there, eight tabs pick the kind of setting, and below them the editor of the
// organization's layer of that kind (the JSON settings, the statusline, or one of the six catalog
// pages). Everyone sees every tab; a viewer changes nothing.
//
// The page keeps nothing of its own. The chosen tab is the window's (so it stays chosen on
// another organization's page), and each editor works on the application model's cached page
// model of the layer, so unsaved edits outlive the editor widget. Only the chosen tab's editor
// exists; it is made anew when the tab, the organization or whether the person may edit changes,
// and only then is its model asked for. The page follows the navigation, the application model
// and the workspace's roles, one render per pass of the event loop.

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

#include "backend/account_records.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/queued_render.hpp"
#include "kit/segmented_control.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class OrganizationSettingsPage : public QWidget {
  Q_OBJECT

 public:
  // `navigation` must outlive the page.
  OrganizationSettingsPage(Organization organization, std::shared_ptr<AppModel> app, Navigation& navigation,
                           QWidget* parent = nullptr);

  const Organization& organization() const { return organization_; }
  void setOrganization(Organization organization);

  PageHeader* header() const { return header_; }
  // Null while the workspace knows no role of the person here.
  Badge* roleBadge() const { return badge_; }
  SegmentedControl* tabs() const { return tabs_; }
  // The chosen tab's editor.
  QWidget* editor() const { return editor_; }
  bool canEdit() const { return shown_ ? shown_->canEdit : true; }

  // Renders now what a pending render would show.
  void renderNow();

 private:
  struct Shown {
    UUID organization;
    OrganizationTab tab;
    bool canEdit;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void render();
  void followWorkspace();
  QWidget* makeEditor(OrganizationTab tab, bool canEdit);

  Organization organization_;
  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  FollowedModel<WorkspaceModel> workspace_;
  QueuedRender* redraw_;
  QVBoxLayout* stack_;
  PageHeader* header_;
  QHBoxLayout* badgeSlot_;
  Badge* badge_ = nullptr;
  std::optional<MemberRole> badgeRole_;
  SegmentedControl* tabs_;
  QWidget* editor_ = nullptr;
  TabRoom* tabRoom_;
  std::optional<Shown> shown_;
};

}  // namespace qv

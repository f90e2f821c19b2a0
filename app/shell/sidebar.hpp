#pragma once
// The left column of the main window: the places a signed-in person can open (their own
// settings and received invitations, each organization's settings, members and projects, their
// connections), each row tagged with its place; "New project" in the organizations where the
// person is an admin or owner, and "New organization" pinned under the list. Choosing a row opens
// its place; the creation sheets open over the window while the navigation names them.

#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "kit/followed_models.hpp"
#include "organization/creation_sheets.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class Sidebar final : public QWidget {
  Q_OBJECT

 public:
  // The role of a row's place (a `Destination`); buttons and headers have none.
  static constexpr int destinationRole = Qt::UserRole + 1;

  Sidebar(std::shared_ptr<AppModel> app, Navigation& navigation, QWidget* parent = nullptr);

  QTreeView* list() const { return list_; }
  QStandardItemModel* model() const { return model_; }
  QPushButton* newOrganizationButton() const { return newOrganization_; }
  // The row of `destination`; invalid when none shows it.
  QModelIndex indexOf(const Destination& destination) const;
  // The "New project" button of an organization; null where the person may not create one.
  QPushButton* newProjectButton(const UUID& organizationId) const;
  // The sheets up now; null while closed.
  NewOrganizationSheet* newOrganizationSheet() const { return organizationSheet_; }
  NewProjectSheet* newProjectSheet() const { return projectSheet_; }

  static std::optional<Destination> destinationOf(const QModelIndex& index);

 private:
  void follow();
  void rebuild();
  void select();
  void selectionMade();
  void presentSheets();

  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  FollowedModel<WorkspaceModel> workspace_;
  QTreeView* list_;
  QStandardItemModel* model_;
  QPushButton* newOrganization_;
  std::vector<std::pair<UUID, QPointer<QPushButton>>> newProjectButtons_;
  QPointer<NewOrganizationSheet> organizationSheet_;
  QPointer<NewProjectSheet> projectSheet_;
  bool selecting_ = false;
};

}  // namespace qv

Q_DECLARE_METATYPE(qv::Destination)

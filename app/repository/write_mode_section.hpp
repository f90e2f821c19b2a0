#pragma once
// "How changes reach the repository": the editor's choice of how a write reaches the repository
// (a commit where allowed, always a commit, or always a pull request) and the removal of the
// repository from its project after a confirmation. Both go to the workspace model; neither
// touches the repository on GitHub.
//
// The radio button checked is the stored record's strategy, never the click: a choice starts
// the save and the buttons show the record as the workspace lists it once the save went
// through; a refused save leaves the old one checked and the workspace's notice tells why.

#include <QButtonGroup>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>

#include <array>
#include <memory>

#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/queued_render.hpp"
#include "kit/running_actions.hpp"
#include "repository/repository_sync_model.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class RepositoryWriteModeSection : public QWidget {
  Q_OBJECT

 public:
  RepositoryWriteModeSection(std::shared_ptr<AppModel> app, Navigation& navigation,
                             std::shared_ptr<RepositorySyncModel> model, QWidget* parent = nullptr);

  // The repository's model of the page's latest redraw.
  void setModel(std::shared_ptr<RepositorySyncModel> model);

  // The label of each strategy: "Commit when allowed", "Always commit", "Always a pull request".
  static QString strategyLabel(SyncStrategy strategy);

  // The radio buttons in the order of the strategies.
  const std::array<QRadioButton*, 3>& strategyButtons() const { return radios_; }
  ActionButton* removeButton() const { return remove_; }
  // Shown while the removal waits for confirmation; null otherwise.
  QMessageBox* confirmation() const { return confirmation_; }
  bool isRemoving() const { return confirmation_ != nullptr; }

  void renderNow() { render_->now(); }

 private:
  void render();
  // The record as the workspace lists it, else the model's.
  ManagedRepository stored() const;
  void choose(SyncStrategy strategy);
  void confirmRemoval();

  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  std::shared_ptr<RepositorySyncModel> model_;
  FollowedModel<WorkspaceModel> workspace_;
  QueuedRender* render_;
  RunningActions* running_;
  QButtonGroup group_;
  std::array<QRadioButton*, 3> radios_{};
  ActionButton* remove_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace qv

#pragma once
// One repository as a line of a list: private or public, its full name, its branch and how it
// is written, its languages, a busy indicator while its sync model works, and its state as a
// badge, with a chevron that says the row leads on. The whole row is one button: a click
// anywhere in it, or Return or Space while it has focus, emits `activated()`; where that leads
// is the list's business.
//
// The row follows its sync model's changes; a changed record of the repository (with the model
// the application now holds for it) is handed in through `setRepository`.

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <memory>
#include <string_view>

#include "backend/account_records.hpp"
#include "catalog/languages.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/elided_label.hpp"
#include "repository/repository_sync_model.hpp"
#include "repository/state_badge.hpp"

namespace qv {

// How a repository is written, in the words every page uses.
std::string_view writeModeText(SyncStrategy strategy);
// The languages a repository is shown with: those of the model's review once there is one, even
// none, else those of the record.
Languages::ByteCounts shownLanguages(const ManagedRepository& repository, const RepositorySyncModel& model);

class RepositoryRow final : public QWidget {
  Q_OBJECT

 public:
  RepositoryRow(ManagedRepository repository, std::shared_ptr<RepositorySyncModel> model, QWidget* parent = nullptr);

  void setRepository(ManagedRepository repository, std::shared_ptr<RepositorySyncModel> model);

  const ManagedRepository& repository() const { return repository_; }
  const std::shared_ptr<RepositorySyncModel>& model() const { return model_; }
  QLabel* privacyView() const { return privacy_; }
  // Each line is cut with "…" where the row is too narrow for it.
  ElidedLabel* nameView() const { return name_; }
  QLabel* branchView() const { return branch_; }
  // Hidden when there is no languages line.
  QLabel* languagesView() const { return languages_; }
  BusyIndicator* progressView() const { return progress_; }
  StateBadge* badge() const { return badge_; }

 Q_SIGNALS:
  void activated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render();
  void applyLook();

  ManagedRepository repository_;
  std::shared_ptr<RepositorySyncModel> model_;
  QMetaObject::Connection following_;
  bool pressed_ = false;
  QLabel* privacy_;
  ElidedLabel* name_;
  QLabel* branch_;
  QLabel* languages_;
  BusyIndicator* progress_;
  StateBadge* badge_ = nullptr;
  QHBoxLayout* line_;
};

}  // namespace qv

#pragma once
// The invitation views of the members page: the form that invites by e-mail address or
// username with a role, for the organization or one project; the panel with the link of the
// invitation just made, how its e-mail went, and copying it; and one invitation that waits, with
// Withdraw. The views keep only what the person is choosing; every action goes to the members
// model.

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "backend/invitation_records.hpp"
#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/field_picker.hpp"
#include "kit/fields.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "workspace/members_model.hpp"

namespace qv {

// "Viewer", "Editor", "Admin", "Owner".
QString roleTitle(MemberRole role);
// What a role may do, as the role picker says under it.
QString roleDescription(MemberRole role);

// `text` as it fits in at most two lines of `width` in `font`, broken anywhere; cut in the middle
// with "…" when it does not.
QString twoLinesCutInTheMiddle(const QString& text, const QFont& font, int width);

class InviteForm final : public Card {
  Q_OBJECT

 public:
  // Starts with an empty recipient, the role editor and the whole organization.
  InviteForm(std::shared_ptr<MembersModel> model, std::vector<Project> projects, QWidget* parent = nullptr);

  QLineEdit* recipientField() const { return recipient_->lineEdit(); }
  FieldPicker* rolePicker() const { return role_; }
  QLabel* roleDescriptionView() const { return description_; }
  FieldPicker* projectPicker() const { return project_; }
  ActionButton* inviteButton() const { return invite_; }

  // Given the new projects of the organization; the choice stays when its project does.
  void setProjects(std::vector<Project> projects);

 private:
  void render();
  void invite();

  std::shared_ptr<MembersModel> model_;
  std::vector<Project> projects_;
  LabeledField* recipient_;
  FieldPicker* role_;
  QLabel* description_;
  FieldPicker* project_;
  ActionButton* invite_;
};

// The link of the invitation just made.
class NewLink final : public Card {
  Q_OBJECT

 public:
  NewLink(std::shared_ptr<MembersModel> model, QWidget* parent = nullptr);

  QLabel* symbolView() const { return symbol_; }
  QLabel* firstLineView() const { return first_; }
  // Hidden for the outcomes with one line.
  QLabel* secondLineView() const { return second_; }
  QPlainTextEdit* linkView() const { return link_; }
  ActionButton* copyButton() const { return copy_; }
  ActionButton* doneButton() const { return done_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void fitLink();

  std::shared_ptr<MembersModel> model_;
  std::optional<QUrl> shown_;
  QLabel* symbol_;
  QLabel* first_;
  QLabel* second_;
  QPlainTextEdit* link_;
  ActionButton* copy_;
  ActionButton* done_;
};

// One invitation that waits: to whom, for what and until when, its role, and Withdraw.
class SentInvitationRow final : public QWidget {
  Q_OBJECT

 public:
  SentInvitationRow(const SentInvitation& invitation, const std::optional<Project>& project,
                    std::function<void()> withdraw, QWidget* parent = nullptr);

  // Shows `invitation`, for `project` or the whole organization, as it is now.
  void render(const SentInvitation& invitation, const std::optional<Project>& project);

  ElidedLabel* recipientView() const { return recipient_; }
  ElidedLabel* detailView() const { return detail_; }
  Badge* roleBadge() const { return role_; }
  ActionButton* withdrawButton() const { return withdraw_; }

 private:
  QHBoxLayout* line_;
  ElidedLabel* recipient_;
  ElidedLabel* detail_;
  Badge* role_ = nullptr;
  ActionButton* withdraw_;
};

}  // namespace qv

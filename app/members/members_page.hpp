#pragma once
// An organization's people and their roles. An admin or owner changes a member's role in the
// row and removes members, never one above their own role; everybody can leave from their own
// row. Removing and leaving are confirmed first; a confirmed leave that went through reloads the
// workspace. The page keeps one value of its own, the member whose removal waits for
// confirmation. Names and usernames are plain text wherever they show.

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/field_picker.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/rows_in_view.hpp"
#include "members/invite_views.hpp"
#include "session/session_model.hpp"
#include "workspace/members_model.hpp"
#include "workspace/workspace_model.hpp"

namespace qv {

// A circle of 32 with the first character of a name, upper-cased; an empty name draws the circle
// alone. Only a picture: the name is said beside it.
class Avatar final : public QWidget {
  Q_OBJECT

 public:
  explicit Avatar(const QString& name, QWidget* parent = nullptr);

  // The character drawn: the name's first grapheme, upper-cased.
  const QString& initial() const { return initial_; }
  void setName(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString initial_;
};

// One member: avatar, shown name ("You" on the person's own row), "@username", and the role as a
// picker with "Remove" or "Leave" where the person manages the member, else as a badge. Pickers
// and buttons have one width on every row, so the pickers of a list stand in one column; a name
// or username longer than the room left of them ends in "…", and says itself whole as its
// tooltip and to assistive technology. `remove` is called with the member as the row shows it.
class MemberRow final : public QWidget {
  Q_OBJECT

 public:
  MemberRow(std::shared_ptr<MembersModel> model, Member member, bool isSelf,
            std::function<void(const Member&)> remove, QWidget* parent = nullptr);

  Avatar* avatar() const { return avatar_; }
  ElidedLabel* nameView() const { return name_; }
  ElidedLabel* usernameView() const { return username_; }
  // Null on other members' rows.
  Badge* selfBadge() const { return self_; }
  // Null where the person does not manage the member.
  FieldPicker* rolePicker() const { return picker_; }
  // Null where the role is a picker.
  Badge* roleBadge() const { return roleBadge_; }
  // Null where there is no button.
  ActionButton* removeButton() const { return remove_; }

  // The member as the model holds it now, and whether the model works; the page hands these to
  // every row it keeps, so no row searches the list itself. A kept row then shows all that a row
  // made now would: name, picker or badge, and the button or none.
  void render(const Member& member, bool working);

 private:
  // Gives the row the picker or the badge, and the button or none, that the member asks for now;
  // a control that goes hands the focus it holds (in its window, kit/tab_order.hpp) to the row.
  void arrangeControls();
  void drop(QWidget* control);

  std::shared_ptr<MembersModel> model_;
  Member member_;
  const bool isSelf_;
  std::function<void(const Member&)> onRemove_;
  Avatar* avatar_;
  ElidedLabel* name_;
  ElidedLabel* username_;
  QHBoxLayout* controls_;
  Badge* self_ = nullptr;
  FieldPicker* picker_ = nullptr;
  Badge* roleBadge_ = nullptr;
  ActionButton* remove_ = nullptr;
};

class MembersPage final : public Page {
  Q_OBJECT

 public:
  // `workspace` gives the projects and is reloaded after the person leaves; `session` tells who
  // the person is.
  MembersPage(std::shared_ptr<MembersModel> model, std::shared_ptr<WorkspaceModel> workspace,
              std::shared_ptr<SessionModel> session, QWidget* parent = nullptr);

  NoticeBanner* noticeBanner() const { return notice_; }
  // Shown while the member list is empty.
  BusyIndicator* membersBusy() const { return busy_; }
  // The members' rows made so far, in list order: a row is made when it first scrolls into view.
  std::vector<MemberRow*> memberRows() const;
  // Null while no link is held.
  NewLink* newLink() const { return newLink_; }
  // Null unless the person's role is admin or owner.
  InviteForm* inviteForm() const { return inviteForm_; }
  // The rows of the invitations that wait made so far (as they scroll into view); none when there
  // is none or the form is not there.
  std::vector<SentInvitationRow*> invitationRows() const;
  // The member whose removal waits for confirmation.
  const std::optional<Member>& removing() const { return removing_; }
  // The confirmation shown while `removing` is set; null otherwise.
  QMessageBox* confirmation() const { return confirmation_; }

 private:
  MembersPage(std::shared_ptr<MembersModel> model, std::shared_ptr<WorkspaceModel> workspace,
              std::shared_ptr<SessionModel> session, QWidget* content, QWidget* parent);
  void render();
  bool isSelf(const Member& member) const;
  void confirmRemoval(const Member& member);

  std::shared_ptr<MembersModel> model_;
  std::shared_ptr<WorkspaceModel> workspace_;
  std::shared_ptr<SessionModel> session_;
  NoticeBanner* notice_;
  BusyIndicator* busy_;
  RowsInViewBase* memberList_;
  QVBoxLayout* stack_;
  NewLink* newLink_ = nullptr;
  InviteForm* inviteForm_ = nullptr;
  PageSection* waiting_ = nullptr;
  RowsInViewBase* waitingRows_ = nullptr;  // the section's rows
  std::optional<Member> removing_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace qv

#pragma once
// The invitations addressed to the signed-in person, answered with one click: the rows (title,
// role, inviter and until when it is open, "Decline" and "Join"), the invitations page of the
// main window, and the block above the first-organization screen's form ("You are invited",
// the rows and the "or create your own" separator), there only while invitations exist.
//
// The views read the workspace model and follow its changes; answers run in tasks that hold the
// model, never the view. While the workspace works, whatever operation runs, every row is
// disabled, so two answers never run at once from here. Outside text is shown as plain text.

#include <QLabel>
#include <QWidget>

#include <memory>

#include "backend/invitation_records.hpp"
#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "workspace/workspace_model.hpp"

namespace qv {

// "<project> in <organization>", or the organization alone.
QString invitationTitle(const ReceivedInvitation& invitation);
// "As <role>", ", invited by <username>" when known, ", open until <medium date>.".
QString invitationSubtitle(const ReceivedInvitation& invitation);

// One received invitation with its two answers.
class InvitationRow final : public QWidget {
  Q_OBJECT

 public:
  InvitationRow(const ReceivedInvitation& invitation, std::shared_ptr<WorkspaceModel> workspace,
                QWidget* parent = nullptr);

  const ReceivedInvitation& invitation() const { return invitation_; }
  // Shows the invitation as it is now; the answers go to it.
  void render(const ReceivedInvitation& invitation);

  // "<project> in <organization>" on one line, cut with "…" where the row is too narrow.
  ElidedLabel* titleView() const { return title_; }
  QLabel* subtitleView() const { return subtitle_; }
  ActionButton* declineButton() const { return decline_; }
  ActionButton* joinButton() const { return join_; }

 private:
  ReceivedInvitation invitation_;
  ElidedLabel* title_;
  QLabel* subtitle_;
  ActionButton* decline_;
  ActionButton* join_;
};

// The received invitations as rows in the workspace model's order; a row kept through a reload
// shows its invitation as it is now.
class InvitationRows final : public QWidget {
  Q_OBJECT

 public:
  explicit InvitationRows(std::shared_ptr<WorkspaceModel> workspace, QWidget* parent = nullptr);

  // The rows in order.
  std::vector<InvitationRow*> rows() const;

 private:
  void render();

  std::shared_ptr<WorkspaceModel> workspace_;
  Rows<ReceivedInvitation>* rows_;
};

// The main window's page for the invitations place.
class InvitationsPage final : public Page {
  Q_OBJECT

 public:
  explicit InvitationsPage(std::shared_ptr<WorkspaceModel> workspace, QWidget* parent = nullptr);

  NoticeBanner* noticeBanner() const { return notice_; }
  // Null while there are invitations.
  EmptyState* emptyState() const { return empty_; }
  // Null while there are none.
  InvitationRows* invitationRows() const { return rows_; }

 private:
  InvitationsPage(std::shared_ptr<WorkspaceModel> workspace, QWidget* content, QWidget* parent);
  void render();

  std::shared_ptr<WorkspaceModel> workspace_;
  QVBoxLayout* stack_;
  NoticeBanner* notice_;
  EmptyState* empty_ = nullptr;
  InvitationRows* rows_ = nullptr;
};

// The first-organization screen's block of invitations: the heading and the rows, then the
// separator before the form. Hidden, taking no room, while there are no invitations.
class InvitedBlock final : public QWidget {
  Q_OBJECT

 public:
  explicit InvitedBlock(std::shared_ptr<WorkspaceModel> workspace, QWidget* parent = nullptr);

  QLabel* headingView() const { return heading_; }
  InvitationRows* invitationRows() const { return rows_; }
  QLabel* separatorView() const { return separator_; }

 private:
  std::shared_ptr<WorkspaceModel> workspace_;
  QLabel* heading_;
  InvitationRows* rows_;
  QLabel* separator_;
};

}  // namespace qv

#pragma once
// The screen of a signed-in person who belongs to no organization: a greeting by name, the
// workspace's notice and the form that creates a first organization, with signing out under
// the card. The workspace view gives way to the main window once an organization is there.

#include <QWidget>

#include <memory>

#include "backend/account_records.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "organization/invitations.hpp"
#include "organization/organization_form.hpp"
#include "session/session_model.hpp"
#include "signin/setup_screen.hpp"
#include "workspace/workspace_model.hpp"

namespace qv {

class FirstOrganizationView : public QWidget {
  Q_OBJECT

 public:
  FirstOrganizationView(std::shared_ptr<WorkspaceModel> workspace, std::shared_ptr<SessionModel> session,
                        const Profile& profile, QWidget* parent = nullptr);

  SetupScreen* screen() const { return screen_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  // The invitations above the form; hidden while there are none.
  InvitedBlock* invitedBlock() const { return invited_; }
  OrganizationForm* form() const { return form_; }
  TextLinkButton* signOutButton() const { return signOut_; }

 private:
  std::shared_ptr<WorkspaceModel> workspace_;
  SetupScreen* screen_;
  NoticeBanner* notice_;
  InvitedBlock* invited_;
  OrganizationForm* form_;
  TextLinkButton* signOut_;
};

}  // namespace qv

#include "organization/first_organization_view.hpp"

#include <QVBoxLayout>

#include "kit/loading_task.hpp"

namespace qv {

FirstOrganizationView::FirstOrganizationView(std::shared_ptr<WorkspaceModel> workspace,
                                             std::shared_ptr<SessionModel> session, const Profile& profile,
                                             QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
  notice_ = new NoticeBanner;
  invited_ = new InvitedBlock(workspace_);
  // The workspace shows the new organization by itself: nothing more to do once it exists.
  form_ = new OrganizationForm(workspace_, QStringLiteral("Create organization"), {});
  auto* footer = new QWidget;
  auto* footerRow = new QVBoxLayout(footer);
  footerRow->setContentsMargins(0, 0, 0, 0);
  signOut_ = new TextLinkButton(QStringLiteral("Sign out"), footer);
  footerRow->addWidget(signOut_, 0, Qt::AlignHCenter);

  screen_ = new SetupScreen("building.2", QStringLiteral("Welcome, ") + QString::fromStdString(profile.shownName()),
                            QStringLiteral("Settings are shared through an organization. It holds projects, and a "
                                           "project holds repositories. Create one for yourself or your team."),
                            384, {notice_, invited_, form_}, footer, this);
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(screen_);

  connect(signOut_, &QPushButton::clicked, this,
          [session = std::move(session)] { awaitInNewTask([session] { return session->signOut(); }); });
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { notice_->setNotice(workspace_->notice()); });
  notice_->setNotice(workspace_->notice());
}

}  // namespace qv

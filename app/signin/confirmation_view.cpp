#include "signin/confirmation_view.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/loading_task.hpp"

namespace qv {

ConfirmationView::ConfirmationView(std::shared_ptr<SessionModel> session, const std::string& email, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
  notice_ = new NoticeBanner;
  resend_ = new ActionButton(QStringLiteral("Send the email again"), {ActionButtonStyle::Kind::secondary, true, false});
  auto* centred = new QWidget;
  auto* row = new QHBoxLayout(centred);
  row->setContentsMargins(0, 0, 0, 0);
  otherAddress_ = new TextLinkButton(QStringLiteral("Use another address"), centred);
  row->addWidget(otherAddress_, 0, Qt::AlignHCenter);

  screen_ = new SetupScreen("envelope.badge", QStringLiteral("Confirm your email address"),
                            QStringLiteral("We sent a link to ") + QString::fromStdString(email) +
                                QStringLiteral(". Open it on this computer and you are signed in."),
                            384, {notice_, resend_, centred}, nullptr, this);
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(screen_);

  connect(resend_, &QPushButton::clicked, this,
          [session = session_] { awaitInNewTask([session] { return session->resendConfirmation(); }); });
  connect(otherAddress_, &QPushButton::clicked, this, [this] { session_->backToSignIn(); });
  connect(session_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

void ConfirmationView::render() {
  notice_->setNotice(session_->notice());
  resend_->setEnabled(!session_->isWorking());
}

}  // namespace qv

#include "organization/invitations.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/dates.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/loading_task.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

// Runs an answer in a task of its own that holds the workspace model.
void answer(std::shared_ptr<WorkspaceModel> workspace, ReceivedInvitation invitation, bool join) {
  auto running = awaitInNewTask([workspace = std::move(workspace), invitation = std::move(invitation),
                                 join]() -> QCoro::Task<void> {
    if (join) {
      co_await workspace->acceptInvitation(invitation);
    } else {
      co_await workspace->declineInvitation(invitation);
    }
  });
}

}  // namespace

QString invitationTitle(const ReceivedInvitation& invitation) {
  if (invitation.projectName) return qtext(*invitation.projectName) + QStringLiteral(" in ") + qtext(invitation.organizationName);
  return qtext(invitation.organizationName);
}

QString invitationSubtitle(const ReceivedInvitation& invitation) {
  QString text = QStringLiteral("As ") + qtext(std::string(rawValue(invitation.role)));
  if (invitation.invitedByUsername) text += QStringLiteral(", invited by ") + qtext(*invitation.invitedByUsername);
  return text + QStringLiteral(", open until ") + mediumDate(invitation.expiresAt) + QLatin1Char('.');
}

// InvitationRow

InvitationRow::InvitationRow(const ReceivedInvitation& invitation, std::shared_ptr<WorkspaceModel> workspace,
                             QWidget* parent)
    : QWidget(parent),
      invitation_(invitation),
      title_(elidedTextLabel({}, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text,
                             Qt::ElideRight, this)),
      subtitle_(plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true, this)),
      decline_(new ActionButton(QStringLiteral("Decline"), {ActionButtonStyle::Kind::secondary, false, true}, this)),
      join_(new ActionButton(QStringLiteral("Join"), {ActionButtonStyle::Kind::primary, false, true}, this)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  line->addLayout(texts, 1);
  line->addSpacing(8);
  // The answers keep their whole labels: a long name gives way to them and ends in "…".
  decline_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  join_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  line->addWidget(decline_, 0, Qt::AlignVCenter);
  line->addWidget(join_, 0, Qt::AlignVCenter);
  connect(decline_, &QPushButton::clicked, this, [this, workspace] { answer(workspace, invitation_, false); });
  connect(join_, &QPushButton::clicked, this, [this, workspace] { answer(workspace, invitation_, true); });
  render(invitation);
}

void InvitationRow::render(const ReceivedInvitation& invitation) {
  invitation_ = invitation;
  title_->setFullText(invitationTitle(invitation_));
  subtitle_->setText(invitationSubtitle(invitation_));
}

// InvitationRows

InvitationRows::InvitationRows(std::shared_ptr<WorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  rows_ = new Rows<ReceivedInvitation>({}, [workspace = workspace_](const ReceivedInvitation& invitation) {
    return new InvitationRow(invitation, workspace);
  });
  stack->addWidget(rows_);
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

std::vector<InvitationRow*> InvitationRows::rows() const {
  std::vector<InvitationRow*> rows;
  for (QWidget* row : rows_->rowViews()) rows.push_back(static_cast<InvitationRow*>(row));
  return rows;
}

void InvitationRows::render() {
  const std::vector<ReceivedInvitation>& invitations = workspace_->invitations();
  rows_->setItems(invitations);
  // The list keeps the row of each invitation that stays: it shows the invitation's first entry.
  for (InvitationRow* row : rows()) {
    const auto now = std::ranges::find(invitations, row->invitation().id, &ReceivedInvitation::id);
    if (now != invitations.end()) row->render(*now);
  }
  // Every row, both buttons included, waits while the workspace works.
  rows_->setRowsEnabled(!workspace_->isWorking());
}

// InvitationsPage

InvitationsPage::InvitationsPage(std::shared_ptr<WorkspaceModel> workspace, QWidget* parent)
    : InvitationsPage(std::move(workspace), new QWidget, parent) {}

InvitationsPage::InvitationsPage(std::shared_ptr<WorkspaceModel> workspace, QWidget* content, QWidget* parent)
    : Page(QStringLiteral("Invitations"), QStringLiteral("Organizations and projects that asked you to join."), 704,
           nullptr, content, parent),
      workspace_(std::move(workspace)),
      notice_(new NoticeBanner) {
  stack_ = new QVBoxLayout(content);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(static_cast<int>(Tokens::Space::l));
  stack_->addWidget(notice_);
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

void InvitationsPage::render() {
  notice_->setNotice(workspace_->notice());
  const bool none = workspace_->invitations().empty();
  if (none && empty_ == nullptr) {
    if (rows_ != nullptr) {
      rows_->hide();
      rows_->deleteLater();
      rows_ = nullptr;
    }
    empty_ = new EmptyState("envelope.open", QStringLiteral("No invitations"),
                            QStringLiteral("When someone invites you, the invitation is shown here."));
    stack_->addWidget(empty_);
  } else if (!none && rows_ == nullptr) {
    if (empty_ != nullptr) {
      empty_->hide();
      empty_->deleteLater();
      empty_ = nullptr;
    }
    rows_ = new InvitationRows(workspace_);
    stack_->addWidget(rows_);
  }
}

// InvitedBlock

InvitedBlock::InvitedBlock(std::shared_ptr<WorkspaceModel> workspace, QWidget* parent)
    : QWidget(parent),
      workspace_(std::move(workspace)),
      heading_(plainTextLabel(QStringLiteral("You are invited"), Tokens::font(Tokens::FontSize::headline, QFont::DemiBold),
                              Tokens::Colors::text, false, this)),
      rows_(new InvitationRows(workspace_, this)),
      separator_(plainTextLabel(QStringLiteral("or create your own"), Tokens::font(Tokens::FontSize::caption),
                                Tokens::Colors::secondaryText, false, this)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(Tokens::Space::l));
  auto* invited = new QVBoxLayout;
  invited->setSpacing(8);
  invited->addWidget(heading_);
  invited->addWidget(rows_);
  stack->addLayout(invited);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(new RowDivider(this), 1, Qt::AlignVCenter);
  // The words keep their whole width: they never wrap or shorten.
  separator_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  separator_->setMinimumWidth(separator_->sizeHint().width());
  line->addWidget(separator_, 0, Qt::AlignVCenter);
  line->addWidget(new RowDivider(this), 1, Qt::AlignVCenter);
  stack->addLayout(line);
  // Shown again only inside the screen: a widget without a parent would open as a window.
  auto follow = [this] {
    if (workspace_->invitations().empty()) {
      hide();
    } else if (parentWidget() != nullptr) {
      show();
    }
  };
  connect(workspace_.get(), &ObservableModel::changed, this, follow);
  follow();
}

}  // namespace qv

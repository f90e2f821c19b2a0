/*
 * Builds the members page, each member's row and the letter avatar. The page listens to the
 * members model and the workspace model; on each change of either it rebuilds plain entry lists
 * and hands them to its two RowsInView lists, which make rows as they scroll into view and bring
 * made rows up to date through MemberRow::render or SentInvitationRow::render. Each MemberRow
 * works out from the person's own role whether it shows a role picker or a badge and whether it
 * has a remove button, and makes or drops those controls as that answer changes. Role changes,
 * withdrawals and removals run as tasks that hold the models, not the widgets, and report back
 * through the models' change signals.
 */
#include "members/members_page.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tab_order.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// Model strings are std::string; QString::fromStdString reads them as UTF-8.
QString qtext(const std::string& value) { return QString::fromStdString(value); }

// Which of the page's rows stands for which member.
struct MemberEntry {
  UUID id;
  Member member;
  // Handed to a row only when the row is made; MemberRow keeps it const, so a kept row never
  // switches between "Leave" and "Remove".
  bool isSelf = false;
};

// Which row stands for which invitation that waits.
struct WaitingEntry {
  UUID id;
  SentInvitation invitation;
  // Looked up in the workspace on each render; empty for an invitation to the whole organization
  // or when the workspace does not give the project.
  std::optional<Project> project;
};
using WaitingRows = RowsInView<WaitingEntry>;
using MemberRows = RowsInView<MemberEntry>;

// May the person change this member's role and remove them: an admin or owner, not below them.
bool manages(const MembersModel& model, const Member& member) {
  // An unknown own role manages nobody. The comparison follows MemberRole's ordering, so an equal
  // role is managed and a higher one is not.
  const std::optional<MemberRole> own = model.ownRole();
  return own && isAdminOrAbove(*own) && *own >= member.role;
}

// The width of the row's button, whichever of "Leave" and "Remove" it says.
int removeButtonWidth() {
  // Both labels are measured in the same style, so every row's button has one width whatever it
  // says, and the pickers left of it line up.
  const ActionButtonStyle style{ActionButtonStyle::Kind::danger, false, true};
  return std::max(actionButtonSizeHint(style, QStringLiteral("Leave"), {}).width(),
                  actionButtonSizeHint(style, QStringLiteral("Remove"), {}).width());
}

}  // namespace

// Avatar

Avatar::Avatar(const QString& name, QWidget* parent) : QWidget(parent) {
  // The initial is set before the size is fixed; followLook repaints on a change of look because
  // paintEvent reads its colors and font from the tokens each time.
  setName(name);
  setFixedSize(32, 32);
  Tokens::followLook(*this, [this] { update(); });
}

void Avatar::setName(const QString& name) {
  // toNextBoundary gives the end of the first grapheme, or -1 for an empty name, which leaves the
  // initial empty. A grapheme may span several code units: "e" plus a combining accent is a
  // two-unit initial kept whole.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  const qsizetype end = graphemes.toNextBoundary();
  const QString initial = name.left(end > 0 ? end : 0).toUpper();
  // An unchanged initial skips the repaint, since render calls this on every model change.
  if (initial == initial_) return;
  initial_ = initial;
  update();
}

void Avatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The border lies wholly inside the frame's edge.
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.setBrush(Tokens::Colors::pageBackground.current());
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  painter.setPen(Tokens::Colors::accent.current());
  painter.setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
  // Centered over the whole widget; an empty initial draws nothing, leaving the circle.
  painter.drawText(rect(), Qt::AlignCenter, initial_);
}

// MemberRow

MemberRow::MemberRow(std::shared_ptr<MembersModel> model, Member member, bool isSelf,
                     std::function<void(const Member&)> remove, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), member_(std::move(member)), isSelf_(isSelf),
      onRemove_(std::move(remove)) {
  // Name and username start empty; the render call at the end fills them, so making a row and
  // updating it take one path.
  avatar_ = new Avatar({}, this);
  name_ = elidedTextLabel({}, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text,
                          Qt::ElideRight, this);
  username_ = elidedTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText,
                              Qt::ElideRight, this);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  line->addWidget(avatar_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  first->addWidget(name_);
  // Decided once, as isSelf_ cannot change.
  if (isSelf_) {
    self_ = new Badge(QStringLiteral("You"), Tone::accent, std::nullopt, this);
    first->addWidget(self_);
  }
  first->addStretch(1);
  texts->addLayout(first);
  texts->addWidget(username_);
  line->addLayout(texts, 1);
  line->addSpacing(8);
  // Starts empty; arrangeControls puts the picker or badge at index 0 and appends the button.
  controls_ = new QHBoxLayout;
  controls_->setSpacing(12);
  line->addLayout(controls_);
  render(member_, model_->isWorking());
}

void MemberRow::drop(QWidget* control) {
  // The row takes the focus before its control goes, so hiding the control does not pass the focus
  // elsewhere on the page.
  if (focusInWindow(*this) == control) setFocus();
  controls_->removeWidget(control);
  control->hide();
  // Later: the control may be the one whose signal is being handled.
  control->deleteLater();
}

void MemberRow::arrangeControls() {
  const QString shown = qtext(member_.profile.shownName());
  const bool managed = manages(*model_, member_);
  // A row shows one of picker and badge, so gaining a picker first drops the badge.
  if (managed && picker_ == nullptr) {
    if (roleBadge_ != nullptr) drop(std::exchange(roleBadge_, nullptr));
    picker_ = new FieldPicker(this);
    // Wide enough for every role, whichever a row offers.
    picker_->setFixedWidth(picker_->widthFor({roleTitle(MemberRole::viewer), roleTitle(MemberRole::editor),
                                              roleTitle(MemberRole::admin), roleTitle(MemberRole::owner)}));
    // Index 0 keeps the role control ahead of the remove button, which is appended after it.
    controls_->insertWidget(0, picker_, 0, Qt::AlignVCenter);
    // Only a choice by the person changes a role, and never to the role the member has.
    connect(picker_, &QComboBox::activated, this, [this](int position) {
      // Each item's data holds its role as an int, set where the items are added below.
      const auto role = static_cast<MemberRole>(picker_->itemData(position).toInt());
      if (role == member_.role) return;
      // The task holds copies of the model pointer and the member, not the row, so it goes on when
      // the row is deleted meanwhile.
      auto running = awaitInNewTask([model = model_, member = member_, role]() -> QCoro::Task<void> {
        co_await model->changeRole(member, role);
      });
      // The picker shows the model's role again, whatever came of the change.
      render(member_, model_->isWorking());
    });
  } else if (!managed && picker_ != nullptr) {
    drop(std::exchange(picker_, nullptr));
  }
  if (picker_ != nullptr) {
    picker_->setAccessibleName(QStringLiteral("Role of ") + shown);
    // The member's own role is added when it is not assignable, so render's findData always finds
    // it; e.g. options viewer and editor for an admin become viewer, editor, admin.
    std::vector<MemberRole> options = model_->assignableRoles();
    if (std::ranges::find(options, member_.role) == options.end()) options.push_back(member_.role);
    // Items are compared by data, one position at a time: three items against four options, or
    // editor where admin is expected, count as different.
    bool same = picker_->count() == static_cast<int>(options.size());
    for (int index = 0; same && index < picker_->count(); ++index) {
      same = picker_->itemData(index).toInt() == static_cast<int>(options[static_cast<std::size_t>(index)]);
    }
    // Rebuilding only on a difference leaves the current index alone on routine updates; signals
    // are blocked because clearing and adding move the current index.
    if (!same) {
      const QSignalBlocker quiet(picker_);
      picker_->clear();
      for (MemberRole role : options) picker_->addItem(roleTitle(role), static_cast<int>(role));
    }
  } else if (roleBadge_ == nullptr || roleBadge_->text() != roleTitle(member_.role)) {
    if (roleBadge_ != nullptr) drop(roleBadge_);
    roleBadge_ = new Badge(roleTitle(member_.role), Tone::neutral, std::nullopt, this);
    controls_->insertWidget(0, roleBadge_, 0, Qt::AlignVCenter);
  }

  // The person may always leave; other members get a button only where a picker shows they are
  // managed.
  const bool removable = picker_ != nullptr || isSelf_;
  if (removable && remove_ == nullptr) {
    // The label is fixed here for good, since isSelf_ never changes.
    remove_ = new ActionButton(isSelf_ ? QStringLiteral("Leave") : QStringLiteral("Remove"),
                               {ActionButtonStyle::Kind::danger, false, true}, this);
    remove_->setFixedWidth(removeButtonWidth());
    // member_ is read at the click, so the callback gets the member as last rendered.
    connect(remove_, &QPushButton::clicked, this, [this] { onRemove_(member_); });
    controls_->addWidget(remove_, 0, Qt::AlignVCenter);
  } else if (!removable && remove_ != nullptr) {
    drop(std::exchange(remove_, nullptr));
  }
  if (remove_ != nullptr) {
    remove_->setAccessibleName(isSelf_ ? QStringLiteral("Leave the organization") : QStringLiteral("Remove ") + shown);
  }
}

void MemberRow::render(const Member& member, bool working) {
  // Stored first, because arrangeControls and the click handlers read member_.
  member_ = member;
  const QString shown = qtext(member_.profile.shownName());
  avatar_->setName(shown);
  name_->setFullText(shown);
  username_->setFullText(QStringLiteral("@") + qtext(member_.profile.username));
  arrangeControls();
  if (picker_ != nullptr) {
    const QSignalBlocker quiet(picker_);
    // Blocked so that showing the model's role never counts as a choice; findData finds it because
    // arrangeControls put that role among the items.
    picker_->setCurrentIndex(picker_->findData(static_cast<int>(member_.role)));
  }
  // A control switched off while it holds the focus hands it to its row, not to the next field of
  // the page (the page would scroll there, away from a long list), and takes it back after; so
  // also while the person confirms a removal in front of the window.
  if (picker_ != nullptr) setEnabledHoldingFocus(*picker_, !working);
  if (remove_ != nullptr) setEnabledHoldingFocus(*remove_, !working);
}

// MembersPage

MembersPage::MembersPage(std::shared_ptr<MembersModel> model, std::shared_ptr<WorkspaceModel> workspace,
                         std::shared_ptr<SessionModel> session, QWidget* parent)
    : MembersPage(std::move(model), std::move(workspace), std::move(session), new QWidget, parent) {}

// The public constructor passes a fresh content widget, which Page receives and the layouts below
// fill.
MembersPage::MembersPage(std::shared_ptr<MembersModel> model, std::shared_ptr<WorkspaceModel> workspace,
                         std::shared_ptr<SessionModel> session, QWidget* content, QWidget* parent)
    : Page(QStringLiteral("Members"),
           QStringLiteral("Who belongs to ") + qtext(model->organization().name) +
               QStringLiteral(", and what they may do."),
           704, nullptr, content, parent),
      model_(std::move(model)),
      workspace_(std::move(workspace)),
      session_(std::move(session)),
      notice_(new NoticeBanner),
      busy_(new BusyIndicator) {
  // stack_ is kept so render can insert the new-link panel at index 1, right under the notice
  // banner.
  auto* stack = new QVBoxLayout(content);
  stack_ = stack;
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(Tokens::Space::xl));
  stack->addWidget(notice_);
  auto* members = new QWidget;
  auto* membersStack = new QVBoxLayout(members);
  membersStack->setContentsMargins(0, 0, 0, 0);
  membersStack->addWidget(busy_, 0, Qt::AlignLeft);
  // Rows are made from an entry the first time they are needed and re-rendered from later entries;
  // a row's remove callback leads to confirmRemoval, not straight to the model.
  memberList_ = new MemberRows(
      RowsInViewBase::Look::card, std::nullopt,
      [this](const MemberEntry& entry) {
        return new MemberRow(model_, entry.member, entry.isSelf, [this](const Member& member) { confirmRemoval(member); });
      },
      [this](QWidget& row, const MemberEntry& entry) {
        static_cast<MemberRow&>(row).render(entry.member, model_->isWorking());
      });
  membersStack->addWidget(memberList_);
  stack->addWidget(new PageSection(QStringLiteral("Members"), std::nullopt, nullptr, members));
  // The form and the section of invitations that wait are made only when, at construction, the
  // role is admin or above; they are not made later.
  if (const std::optional<MemberRole> own = model_->ownRole(); own && isAdminOrAbove(*own)) {
    // The organization's projects as the workspace holds them now, or none when it has no entry
    // for the organization.
    auto projects = [this] {
      const auto& byOrganization = workspace_->projects();
      const auto found = byOrganization.find(model_->organization().id);
      return found == byOrganization.end() ? std::vector<Project>() : found->second;
    };
    inviteForm_ = new InviteForm(model_, projects());
    // The form is the context, so this connection ends with the form.
    connect(workspace_.get(), &ObservableModel::changed, inviteForm_,
            [form = inviteForm_, projects] { form->setProjects(projects()); });
    stack->addWidget(new PageSection(QStringLiteral("Invite someone"),
                                     QStringLiteral("By email address, or by username when they have an account. They "
                                                    "get the link by email, and you see it too."),
                                     nullptr, inviteForm_));
    auto* rows = new WaitingRows(
        RowsInViewBase::Look::card, std::nullopt,
        [this](const WaitingEntry& entry) {
          // Withdraw holds the model and the invitation's id, not the row, so the task outlives
          // the row.
          auto withdraw = [model = model_, id = entry.id] {
            auto running =
                awaitInNewTask([model, id]() -> QCoro::Task<void> { co_await model->revokeInvitation(id); });
          };
          return new SentInvitationRow(entry.invitation, entry.project, withdraw);
        },
        [](QWidget& row, const WaitingEntry& entry) {
          static_cast<SentInvitationRow&>(row).render(entry.invitation, entry.project);
        });
    // Kept as the base list for invitationRows, inside the section whose visibility render sets.
    waitingRows_ = rows;
    waiting_ = new PageSection(QStringLiteral("Invitations that wait"), std::nullopt, nullptr, rows);
    stack->addWidget(waiting_);
  }

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  // The invitations that wait name their project as the workspace holds it now.
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { render(); });
  // The load runs as a task tied to the page and keyed by the organization's id; the render below
  // shows the busy indicator until members arrive.
  loadingTask(*this, model_->organization().id, [model = model_]() -> QCoro::Task<void> { co_await model->load(); });
  render();
}

bool MembersPage::isSelf(const Member& member) const {
  // Until the session is Ready, no member counts as the person.
  const auto* ready = std::get_if<SessionModel::Ready>(&session_->stage());
  return ready != nullptr && ready->profile.id == member.profile.id;
}

std::vector<MemberRow*> MembersPage::memberRows() const {
  std::vector<MemberRow*> rows;
  // Rows not yet scrolled into view are not there to return.
  for (const auto& [position, row] : memberList_->madeRows()) rows.push_back(static_cast<MemberRow*>(row));
  return rows;
}

void MembersPage::render() {
  notice_->setNotice(model_->notice());
  const auto& members = model_->members();
  // The busy indicator takes the list's place whenever members is empty.
  busy_->setVisible(members.empty());
  memberList_->setVisible(!members.empty());
  std::vector<MemberEntry> entries;
  entries.reserve(members.size());
  // isSelf is worked out on every render, but only rows made from now on read it.
  for (const Member& member : members) entries.push_back({member.id(), member, isSelf(member)});
  // Each row made so far is brought up to its member; only a row whose member changed redraws.
  static_cast<MemberRows*>(memberList_)->setItems(std::move(entries));

  // The panel comes with a link and goes with it; a later link gets a fresh one.
  if (model_->newLink() && newLink_ == nullptr) {
    // Index 1 puts the panel between the notice banner and the members section.
    newLink_ = new NewLink(model_);
    stack_->insertWidget(1, newLink_);
  } else if (!model_->newLink() && newLink_ != nullptr) {
    // Hidden at once and deleted once control is back in the event loop; a later link makes a new
    // panel.
    newLink_->hide();
    newLink_->deleteLater();
    newLink_ = nullptr;
  }
  if (waiting_ != nullptr) {
    std::vector<WaitingEntry> waiting;
    for (const SentInvitation& invitation : model_->invitations()) {
      std::optional<Project> project;
      if (invitation.projectId) project = workspace_->project(*invitation.projectId);
      waiting.push_back({invitation.id, invitation, project});
    }
    // Hidden while nothing waits, which also makes invitationRows return none.
    waiting_->setVisible(!waiting.empty());
    auto* rows = static_cast<WaitingRows*>(waitingRows_);
    rows->setItems(std::move(waiting));
    // While the model works, the rows are switched off so no second withdrawal starts.
    rows->setRowsEnabled(!model_->isWorking());
  }
}

std::vector<SentInvitationRow*> MembersPage::invitationRows() const {
  std::vector<SentInvitationRow*> rows;
  // isVisibleTo is relative to the page, so this holds even while the page itself is not on
  // screen.
  if (waiting_ == nullptr || !waiting_->isVisibleTo(this)) return rows;
  for (const auto& [position, row] : waitingRows_->madeRows()) rows.push_back(static_cast<SentInvitationRow*>(row));
  return rows;
}

void MembersPage::confirmRemoval(const Member& member) {
  // Set before the dialog is built and cleared only by its finished signal.
  removing_ = member;
  const bool self = isSelf(member);
  const QString organization = qtext(model_->organization().name);
  auto* dialog = new QMessageBox(this);
  // Plain text, so a name is never read as markup.
  dialog->setTextFormat(Qt::PlainText);
  dialog->setIcon(QMessageBox::Warning);
  dialog->setText(self ? QStringLiteral("Leave ") + organization + QLatin1Char('?')
                       : QStringLiteral("Remove ") + qtext(member.profile.shownName()) + QStringLiteral(" from ") +
                             organization + QLatin1Char('?'));
  dialog->setInformativeText(self ? QStringLiteral("You lose access to the organization and its projects.")
                                  : QStringLiteral("They lose access to the organization and its projects."));
  QPushButton* destroy =
      dialog->addButton(self ? QStringLiteral("Leave") : QStringLiteral("Remove"), QMessageBox::DestructiveRole);
  dialog->addButton(QMessageBox::Cancel);
  // Cancel is the default, so Return alone removes nobody.
  dialog->setDefaultButton(QMessageBox::Cancel);
  // The dialog deletes itself on closing, and the QPointer confirmation_ turns null then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_ = dialog;
  connect(destroy, &QPushButton::clicked, this, [this, member, self] {
    // The removal holds the models, never the page: it ends even when the page is gone.
    auto running = awaitInNewTask([model = model_, workspace = workspace_, member, self]() -> QCoro::Task<void> {
      co_await model->removeMember(member);
      // A notice after the removal means it did not go through; only a leave that did reloads the
      // workspace.
      if (self && !model->notice()) co_await workspace->reload();
    });
  });
  // However the dialog closes, nothing waits for confirmation any more.
  connect(dialog, &QDialog::finished, this, [this] { removing_.reset(); });
  // open shows the dialog window-modal and returns at once; the outcome arrives through the
  // connections above.
  dialog->open();
}

}  // namespace qv

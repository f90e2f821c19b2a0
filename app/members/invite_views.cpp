/*
 * Builds the views for inviting people: a form that picks a recipient, a role and a project and
 * asks the shared `MembersModel` to invite; a card that shows the new link once and lets it be
 * copied; and a row for each invitation already sent. The form and the card hold the model and
 * call their own `render` whenever it signals `changed`, so what they show always follows the
 * model. The card fits the link into two lines by cutting out its middle, which `linesOf` and
 * `twoLinesCutInTheMiddle` work out in the same font and wrap mode that the link's box uses.
 */
#include "members/invite_views.hpp"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/code_text.hpp"
#include "kit/dates.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/loading_task.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

// Every stack in this file is built here, with no margins, so the cards alone decide the padding.
QVBoxLayout* column(int spacing) {
  auto* stack = new QVBoxLayout;
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// Counts the lines `text` takes at `width`, breaking anywhere rather than at words; this is the
// wrap mode `link_` uses, so the count matches what the box shows.
int linesOf(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  return lines;
}

// The first entry of the project picker, at index 0 with no data; projects follow from index 1,
// which is why `invite` subtracts one.
const QString wholeOrganization = QStringLiteral("The whole organization");

// Used to show the link, to measure it in `fitLink` and to set the box's height, so all three must
// agree.
QFont linkFont() {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  return font;
}

}  // namespace

QString roleTitle(MemberRole role) {
  switch (role) {
    case MemberRole::viewer: return QStringLiteral("Viewer");
    case MemberRole::editor: return QStringLiteral("Editor");
    case MemberRole::admin: return QStringLiteral("Admin");
    case MemberRole::owner: return QStringLiteral("Owner");
  }
  // Reached only for a value outside the enumerators; it gives an empty title.
  return {};
}

QString roleDescription(MemberRole role) {
  switch (role) {
    case MemberRole::viewer: return QStringLiteral("Sees settings and receives them.");
    case MemberRole::editor: return QStringLiteral("Changes settings, adds and removes repositories.");
    case MemberRole::admin: return QStringLiteral("Manages projects and members as well.");
    case MemberRole::owner: return QStringLiteral("May do everything, also delete the organization.");
  }
  return {};
}

// Gives `text` unchanged when the width is not positive or the text already fits in two lines;
// otherwise it searches for the longest cut that fits.
QString twoLinesCutInTheMiddle(const QString& text, const QFont& font, int width) {
  if (width <= 0 || linesOf(text, font, width) <= 2) return text;
  // The most characters kept, half from each end, that still fit in two lines.
  qsizetype low = 0;
  qsizetype high = text.size();
  // Keeps `kept - kept / 2` characters from the start and `kept / 2` from the end, so an odd count
  // favours the start: with kept 7 it keeps 4 characters, then "…", then 3, which is 8 in all.
  auto cut = [&](qsizetype kept) { return text.left(kept - kept / 2) + QChar(0x2026) + text.right(kept / 2); };
  while (low < high) {
    // Rounding up makes `middle` greater than `low`, so each step narrows the range; `cut(low)`
    // fits throughout, and for a 100-character text the first try is 50.
    const qsizetype middle = (low + high + 1) / 2;
    if (linesOf(cut(middle), font, width) <= 2) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return cut(low);
}

// InviteForm

InviteForm::InviteForm(std::shared_ptr<MembersModel> model, std::vector<Project> projects, QWidget* parent)
    : Card(new QWidget, 16, parent), model_(std::move(model)) {
  auto* stack = column(12);
  content()->setLayout(stack);
  recipient_ = new LabeledField(QStringLiteral("Email address or username"));
  stack->addWidget(recipient_);

  auto* choices = new QHBoxLayout;
  choices->setSpacing(16);
  auto* roleStack = column(4);
  roleStack->addWidget(plainTextLabel(QStringLiteral("Role"), Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                      Tokens::Colors::text, false));
  role_ = new FieldPicker;
  role_->setAccessibleName(QStringLiteral("Role"));
  // The picker lists only the roles the model can assign, each carrying its enum value as data.
  for (MemberRole role : model_->assignableRoles()) role_->addItem(roleTitle(role), static_cast<int>(role));
  // Starts on editor, or on the first entry when editor is not offered, because `findData` gives
  // -1 and `max` turns that into 0.
  role_->setCurrentIndex(std::max(0, role_->findData(static_cast<int>(MemberRole::editor))));
  roleStack->addWidget(role_, 0, Qt::AlignLeft);
  description_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
  roleStack->addWidget(description_);
  choices->addLayout(roleStack);
  auto* forStack = column(4);
  forStack->addWidget(plainTextLabel(QStringLiteral("For"), Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                     Tokens::Colors::text, false));
  project_ = new FieldPicker;
  project_->setAccessibleName(QStringLiteral("For"));
  // Project names may be long: the picker gives way rather than widen the page, cutting a long
  // name with "…" and saying it whole as its tooltip; "The whole organization" it always shows
  // whole, the role's description wrapping to leave it the room.
  project_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // Wide enough for the whole-organization entry, so that entry is never cut however narrow the
  // page is.
  project_->setMinimumWidth(project_->widthFor({wholeOrganization}));
  forStack->addWidget(project_, 0, Qt::AlignLeft);
  forStack->addStretch(1);
  choices->addLayout(forStack);
  choices->addStretch(1);
  stack->addLayout(choices);

  invite_ = new ActionButton(QStringLiteral("Make an invitation"), {ActionButtonStyle::Kind::primary, false, false});
  stack->addWidget(invite_, 0, Qt::AlignLeft);

  setProjects(std::move(projects));
  connect(role_, &QComboBox::currentIndexChanged, this, [this] { render(); });
  connect(recipient_->lineEdit(), &QLineEdit::textChanged, this, [this] { render(); });
  connect(recipient_->lineEdit(), &QLineEdit::returnPressed, this, [this] { invite(); });
  connect(invite_, &QPushButton::clicked, this, [this] { invite(); });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

// Remembers the chosen project's id, rebuilds the list and selects that id again; when the project
// is gone, the choice falls back to index 0, the whole organization.
void InviteForm::setProjects(std::vector<Project> projects) {
  const QVariant chosen = project_->currentData();
  projects_ = std::move(projects);
  project_->clear();
  project_->addItem(wholeOrganization);
  for (const Project& project : projects_) project_->addItem(qtext(project.name), qtext(project.id.text()));
  project_->setCurrentIndex(std::max(0, project_->findData(chosen)));
}

// With no assignable roles the description is empty and the button stays off.
void InviteForm::render() {
  const auto role = static_cast<MemberRole>(role_->currentData().toInt());
  description_->setText(role_->count() > 0 ? roleDescription(role) : QString());
  // Spaces and tabs alone do not make a recipient.
  const QString text = recipient_->lineEdit()->text();
  const bool typed = std::ranges::any_of(text, [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); });
  // Disabled while the model works, so a second invitation cannot start before the first ends.
  invite_->setEnabled(!model_->isWorking() && typed && role_->count() > 0);
}

void InviteForm::invite() {
  // Return in the field reaches here even while the button is disabled, so the same rule is
  // checked again.
  if (!invite_->isEnabled()) return;
  const std::string recipient = recipient_->lineEdit()->text().toStdString();
  const auto role = static_cast<MemberRole>(role_->currentData().toInt());
  std::optional<Project> project;
  // Picker index minus one, because `projects_` keeps the same order as the picker's entries after
  // the first.
  if (project_->currentIndex() > 0) project = projects_[static_cast<std::size_t>(project_->currentIndex() - 1)];
  const std::optional<QUrl> before = model_->newLink();
  // A guarded pointer: if the field is destroyed during the await, it is not cleared.
  QPointer<QLineEdit> field = recipient_->lineEdit();
  auto running = awaitInNewTask([model = model_, recipient, role, project, before, field]() -> QCoro::Task<void> {
    co_await model->invite(recipient, role, project);
    // Emptied only when this invitation made a link: a failure keeps what was typed, also while
    // an earlier link is still shown.
    if (field && model->newLink() && model->newLink() != before) field->clear();
  });
}

// NewLink

NewLink::NewLink(std::shared_ptr<MembersModel> model, QWidget* parent)
    : Card(new QWidget, 16, parent), model_(std::move(model)) {
  auto* stack = column(8);
  content()->setLayout(stack);
  auto* outcome = new QHBoxLayout;
  outcome->setSpacing(8);
  symbol_ = new QLabel;
  outcome->addWidget(symbol_, 0, Qt::AlignTop);
  auto* lines = column(2);
  first_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text, true);
  second_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
  lines->addWidget(first_);
  lines->addWidget(second_);
  outcome->addLayout(lines, 1);
  stack->addLayout(outcome);

  // A read-only text edit rather than a label, so the link can be selected with the keyboard as
  // well as the mouse.
  link_ = new QPlainTextEdit;
  link_->setReadOnly(true);
  link_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  link_->setFrameShape(QFrame::NoFrame);
  link_->setFont(linkFont());
  link_->setWordWrapMode(QTextOption::WrapAnywhere);
  link_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  link_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  link_->document()->setDocumentMargin(0);
  // Exactly two lines of the link font plus two pixels, the two lines `fitLink` allows.
  link_->setFixedHeight(2 * QFontMetrics(linkFont()).lineSpacing() + 2);
  link_->viewport()->setAutoFillBackground(false);
  // The card shows through the link's box; its text follows the look like the card does.
  QPalette clear = link_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  link_->setPalette(clear);
  Tokens::setTextColor(*link_, Tokens::Colors::text);
  stack->addWidget(link_);
  stack->addWidget(plainTextLabel(QStringLiteral("The link is shown this once and cannot be read again."),
                                  Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  copy_ = new ActionButton(QStringLiteral("Copy the link"), {ActionButtonStyle::Kind::primary, false, false});
  done_ = new ActionButton(QStringLiteral("Done"), {ActionButtonStyle::Kind::secondary, false, false});
  buttons->addWidget(copy_);
  buttons->addWidget(done_);
  buttons->addStretch(1);
  stack->addLayout(buttons);

  // Clears the clipboard before setting the whole link, fully encoded, never the cut one shown;
  // the button reads "Copied" until `render` sees a different link.
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (!model_->newLink()) return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model_->newLink()->toString(QUrl::FullyEncoded));
    copy_->setText(QStringLiteral("Copied"));
  });
  connect(done_, &QPushButton::clicked, this, [this] { model_->dismissNewLink(); });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

// Refits only when the link itself changes; `resizeEvent` refits on each new width.
void NewLink::render() {
  const std::optional<QUrl>& link = model_->newLink();
  // A new link has not been copied yet, even while the panel stays.
  if (link != shown_) {
    shown_ = link;
    copy_->setText(QStringLiteral("Copy the link"));
    fitLink();
  }
  const std::optional<InvitationEmail> email = model_->newLinkEmail();
  // With no email outcome the optional matches neither value, so the card shows the success tone
  // and the plain first line.
  const bool warns = email == InvitationEmail::limited || email == InvitationEmail::failed;
  const auto& tone = warns ? Tokens::Colors::warning : Tokens::Colors::success;
  Symbols::show(*symbol_, warns ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", tone, 14);
  QString first = QStringLiteral("The invitation is made. Send this link to the person.");
  QString second;
  if (email == InvitationEmail::sent) {
    first = QStringLiteral("The invitation is sent by email.");
    second = QStringLiteral("Here is the link too, if you want to send it another way.");
  } else if (warns) {
    first = QStringLiteral("The invitation is made, but no email was sent.");
    second = email == InvitationEmail::limited
                 ? QStringLiteral("You invited many people in the last hour. Send this link to the person yourself.")
                 : QStringLiteral("The email could not be sent. Send this link to the person yourself.");
  }
  first_->setText(first);
  second_->setText(second);
  second_->setVisible(!second.isEmpty());
}

void NewLink::resizeEvent(QResizeEvent* event) {
  Card::resizeEvent(event);
  fitLink();
}

// With no link, `whole` is empty, which fits two lines and so empties the box.
void NewLink::fitLink() {
  const QString whole = shown_ ? shown_->toString(QUrl::FullyEncoded) : QString();
  const QString fitted = twoLinesCutInTheMiddle(whole, linkFont(), link_->viewport()->width() - 4);
  // Setting the same text again would reset the selection on every resize, so it is set only when
  // it differs.
  if (link_->toPlainText() != fitted) link_->setPlainText(fitted);
}

// SentInvitationRow

SentInvitationRow::SentInvitationRow(const SentInvitation& invitation, const std::optional<Project>& project,
                                     std::function<void()> withdraw, QWidget* parent)
    : QWidget(parent) {
  // The rows of the list share one height, so each text keeps to one line and ends in "…" where
  // the row is short of room, saying itself whole as its tooltip. The recipient shares its line
  // with the role and Withdraw; the detail has a line of the row's whole width under them, so on a
  // small screen "For the whole organization, open until …" still shows whole.
  recipient_ = elidedTextLabel({}, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text,
                               Qt::ElideRight, this);
  detail_ = elidedTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText,
                            Qt::ElideRight, this);
  withdraw_ = new ActionButton(QStringLiteral("Withdraw"), {ActionButtonStyle::Kind::secondary, false, true}, this);
  // The owner's callback is moved into the connection; the row itself does not withdraw anything.
  connect(withdraw_, &QPushButton::clicked, this, std::move(withdraw));
  auto* lines = column(2);
  setLayout(lines);
  line_ = new QHBoxLayout;
  line_->setSpacing(12);
  line_->addWidget(recipient_, 1, Qt::AlignVCenter);
  line_->addSpacing(8);
  line_->addWidget(withdraw_, 0, Qt::AlignVCenter);
  lines->addLayout(line_);
  lines->addWidget(detail_);
  render(invitation, project);
}

// For example a project named Apps gives "For Apps, open until " plus the medium date and a full
// stop.
void SentInvitationRow::render(const SentInvitation& invitation, const std::optional<Project>& project) {
  recipient_->setFullText(invitation.email ? qtext(*invitation.email) : QStringLiteral("Someone with an account"));
  const QString scope = project ? QStringLiteral("For ") + qtext(project->name) : QStringLiteral("For the whole organization");
  detail_->setFullText(scope + QStringLiteral(", open until ") + mediumDate(invitation.expiresAt) + QLatin1Char('.'));
  // The badge is replaced only when the role's title differs, so a render with the same role keeps
  // the badge in place.
  if (role_ != nullptr && role_->text() == roleTitle(invitation.role)) return;
  // A badge keeps its text: a new role takes a new one, in the same place.
  if (role_ != nullptr) {
    line_->removeWidget(role_);
    delete role_;
  }
  role_ = new Badge(roleTitle(invitation.role), Tone::neutral, std::nullopt, this);
  // Inserted just before Withdraw, so the line reads: recipient, spacing, role, Withdraw.
  line_->insertWidget(line_->indexOf(withdraw_), role_, 0, Qt::AlignVCenter);
}

}  // namespace qv

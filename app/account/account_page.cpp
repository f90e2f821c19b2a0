/*
 * Builds the account page and the dialog that deletes the account, both out of kit widgets. The
 * public AccountPage constructor hands a fresh content widget to the private one, which passes it
 * to Page and lays the sections out on it. The tray checkbox is bound both ways to a
 * TrayItemSetting. Sign-out and deletion are handed to the shared SessionModel in new tasks.
 * render() runs once at construction and again on every session change, to show the session's
 * notice and to disable both actions while the session is working.
 */
#include "account/account_page.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <string>

#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

// Copies by pointer and explicit length, so the view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The new column is installed on `owner` with no margins, so the spacing between its children is
// the only gap it adds.
QVBoxLayout* stackOn(QWidget* owner, int spacing) {
  auto* stack = new QVBoxLayout(owner);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// Lets the text be selected and copied but never edited. The same label is returned so a
// constructor call can be wrapped in place.
QLabel* selectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

// A label over a path, the path monospaced and selectable: it is only text to copy. A path of any
// length wraps, breaking inside a folder's name where it must, so it never widens the page.
QWidget* place(const QString& label, const QString& path, WrappingText*& pathView) {
  auto* pair = new QWidget;
  auto* stack = stackOn(pair, 2);
  stack->addWidget(plainTextLabel(label, Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                  Tokens::Colors::secondaryText, true));
  // The path uses the code font at the label's pixel size, so it matches the caption above it in
  // size but not in face.
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  // `pathView` is an out-parameter, so the caller keeps the path view in a member as well as
  // getting the pair widget.
  pathView = new WrappingText(path);
  pathView->setFont(font);
  Tokens::setTextColor(*pathView, Tokens::Colors::text);
  stack->addWidget(pathView);
  return pair;
}

// A quiet link at the foot of the page: small secondary text, underlined while held down.
class FooterLink final : public QPushButton {
 public:
  // Flat, and fixed to its size hint, so a layout never stretches the link beyond its words.
  explicit FooterLink(const QString& title) : QPushButton(title) {
    setFont(Tokens::font(Tokens::FontSize::caption));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // paintEvent draws the underline from isDown(), so pressing and releasing must each schedule a
    // repaint, or the underline would lag one paint behind.
    connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
    // paintEvent reads the colours with current() each time it runs, so a look change only needs a
    // repaint.
    Tokens::followLook(*this, [this] { update(); });
  }
  // Exactly the text's width by one line's height, with no padding: a caption of 40 pixels gives a
  // 40-pixel-wide link.
  QSize sizeHint() const override {
    return {textWidth(font(), text()), QFontMetrics(font()).height()};
  }
  // Keeps the layout from squeezing the link below its text.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Replaces the button's own painting entirely: no frame or background, only the text, plus a
  // focus mark while keyboard focus should show.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont shown = font();
    shown.setUnderline(isDown());
    painter.setFont(shown);
    painter.setPen(Tokens::Colors::secondaryText.current());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (showsKeyboardFocus(*this)) paintLinkFocus(painter, rect(), Tokens::Colors::accent.current());
  }
};

}  // namespace

// DeleteAccountDialog

DeleteAccountDialog::DeleteAccountDialog(std::shared_ptr<SessionModel> session, QWidget* parent)
    : QDialog(parent), session_(std::move(session)) {
  setWindowTitle(QStringLiteral("Delete your account?"));
  // Window-modal blocks only the window the dialog belongs to, not the whole application.
  setWindowModality(Qt::WindowModal);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(12);
  stack->addWidget(plainTextLabel(QStringLiteral("Delete your account?"),
                                  Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), Tokens::Colors::text));
  // The phrase comes from the session, and the same text fills both the message and the field's
  // placeholder.
  const QString phrase = qtext(SessionModel::deletionPhrase);
  message_ = plainTextLabel(QStringLiteral("Your settings and memberships are removed for good. An organization that "
                                           "has no other owner has to get one first. To confirm, type \u201C") +
                                phrase + QStringLiteral("\u201D."),
                            Tokens::font(Tokens::FontSize::body), Tokens::Colors::text, true);
  stack->addWidget(message_);
  phrase_ = new QLineEdit;
  phrase_->setPlaceholderText(phrase);
  phrase_->setAccessibleName(QStringLiteral("Confirmation"));
  // Prediction and auto-capitals are turned off so that the input method does not alter what is
  // typed before it is compared with the phrase.
  phrase_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  stack->addWidget(phrase_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancel_ = new ActionButton(QStringLiteral("Cancel"), {ActionButtonStyle::Kind::secondary, false, false});
  delete_ = new ActionButton(QStringLiteral("Delete my account"), {ActionButtonStyle::Kind::danger, false, false});
  // Starts disabled because the field starts empty. Only the textChanged handler below ever
  // enables it.
  delete_->setEnabled(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(delete_);
  stack->addLayout(buttons);
  // A fixed width makes the long message wrap instead of widening the dialog.
  setFixedWidth(420);

  // Every edit is checked again by the session, so the rule for what counts as the phrase is the
  // session's alone.
  connect(phrase_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    delete_->setEnabled(session_->isDeletionConfirmed(typed.toStdString()));
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(delete_, &QPushButton::clicked, this, [this] {
    // The button can only be pressed while the phrase is right; the check stands once more.
    if (!session_->isDeletionConfirmed(phrase_->text().toStdString())) return;
    // The dialog closes first, and the deletion then runs on its own.
    accept();
    // The task captures its own copy of the shared session, so the session lives until the
    // deletion ends, even if the dialog or page goes away.
    auto running = awaitInNewTask([session = session_]() -> QCoro::Task<void> { co_await session->deleteAccount(); });
  });
}

// Clears the field before opening, so any earlier text is gone and the delete button is disabled
// again by textChanged. Focus is set after open() so typing lands in the field.
void DeleteAccountDialog::ask() {
  phrase_->clear();
  open();
  phrase_->setFocus();
}

// AccountPage

AccountPage::AccountPage(std::shared_ptr<SessionModel> session, Account account, Profile profile,
                         AccountPlaces places, TrayItemSetting showsMenuBarItem, OpenAddress open, QWidget* parent)
    : AccountPage(std::move(session), account, profile, places, std::move(showsMenuBarItem), std::move(open),
                  new QWidget, parent) {}

// `content` is both handed to Page and filled here. The public constructor always passes a new,
// empty widget.
AccountPage::AccountPage(std::shared_ptr<SessionModel> session, const Account& account, const Profile& profile,
                         const AccountPlaces& places, TrayItemSetting showsMenuBarItem, OpenAddress open,
                         QWidget* content, QWidget* parent)
    : Page(QStringLiteral("Account"), std::nullopt, 704, nullptr, content, parent), session_(std::move(session)) {
  // The page's sections are spaced by the xl token.
  auto* stack = stackOn(content, static_cast<int>(Tokens::Space::xl));
  notice_ = new NoticeBanner;
  stack->addWidget(notice_);

  // Who is signed in.
  auto* who = new QWidget;
  auto* row = new QHBoxLayout(who);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // The same shown name feeds both the avatar and the headline.
  const QString shown = QString::fromStdString(profile.shownName());
  avatar_ = new Avatar(shown);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = plainTextLabel(shown, Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), Tokens::Colors::text, true);
  // With a username of "ana", the handle is "@ana", and " · " plus the address follows only when
  // the account has an email.
  QString handle = QStringLiteral("@") + QString::fromStdString(profile.username);
  if (account.email) handle += QStringLiteral(" \u00B7 ") + QString::fromStdString(*account.email);
  handle_ = selectable(plainTextLabel(handle, Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                      Tokens::Colors::secondaryText, true));
  texts->addWidget(name_);
  texts->addWidget(handle_);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  signOut_ = new ActionButton(QStringLiteral("Sign out"), {ActionButtonStyle::Kind::secondary, false, false});
  row->addWidget(signOut_, 0, Qt::AlignVCenter);
  stack->addWidget(card(who, 16));

  // On this computer.
  auto* places_ = new QWidget;
  auto* placesStack = stackOn(places_, 8);
  // Both paths are passed to describePath together with the home folder, so they are worded the
  // same way.
  const std::string home = places.home.string();
  placesStack->addWidget(place(QStringLiteral("Settings file"),
                               QString::fromStdString(Wording::describePath(places.settingsFile.string(), home)),
                               settingsFile_));
  // The app's own folder is always `.quorvalent` under the home folder, whatever the settings
  // file's place.
  const std::string ownFiles = (places.home / ".quorvalent").string();
  placesStack->addWidget(place(QStringLiteral("Backups and what the app remembers"),
                               QString::fromStdString(Wording::describePath(ownFiles, home)), ownFiles_));
  placesStack->addWidget(new RowDivider);
  auto* toggle = new QWidget;
  auto* toggleStack = stackOn(toggle, 2);
  tray_ = new QCheckBox(QStringLiteral("Show Quorvalent in the system tray"));
  tray_->setFont(Tokens::font(Tokens::FontSize::body));
  // The initial state is set before toggled is connected, so showing the stored value does not
  // store it again.
  tray_->setChecked(showsMenuBarItem.value());
  toggleStack->addWidget(tray_);
  auto* says = plainTextLabel(QStringLiteral("Says whether everything is in line while the window is closed."),
                              Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
  // Under the box's text, not under the box.
  says->setContentsMargins(tray_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tray_) +
                               tray_->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, tray_),
                           0, 0, 0);
  toggleStack->addWidget(says);
  placesStack->addWidget(toggle);
  stack->addWidget(new PageSection(QStringLiteral("On this computer"), std::nullopt, nullptr, card(places_, 16)));

  // Bound both ways: the box stores the setting at once, and follows a change made elsewhere.
  connect(tray_, &QCheckBox::toggled, this, [store = showsMenuBarItem.store](bool on) { store(on); });
  showsMenuBarItem.observe(tray_, [box = tray_](bool on) {
    // Blocks toggled while following an outside change, so that change is not stored back and
    // cannot loop.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  });

  // Deleting the account.
  delete_ = new ActionButton(QStringLiteral("Delete my account"), {ActionButtonStyle::Kind::danger, false, false});
  auto* deleting = new QWidget;
  // Left-aligned in its own column so the button keeps its natural width.
  stackOn(deleting, 0)->addWidget(delete_, 0, Qt::AlignLeft);
  stack->addWidget(new PageSection(QStringLiteral("Delete the account"),
                                   QStringLiteral("Removes your settings and your memberships. The files on your "
                                                  "devices and in repositories stay as they are. This cannot be "
                                                  "undone."),
                                   nullptr, deleting));
  // Made once, parented to the page, and reused each time. ask() resets it before every showing.
  dialog_ = new DeleteAccountDialog(session_, this);

  // The terms and the privacy policy.
  auto* links = new QHBoxLayout;
  links->setSpacing(12);
  terms_ = new FooterLink(QStringLiteral("Terms"));
  privacy_ = new FooterLink(QStringLiteral("Privacy"));
  links->addWidget(terms_, 0, Qt::AlignVCenter);
  links->addWidget(privacy_, 0, Qt::AlignVCenter);
  links->addStretch(1);
  stack->addLayout(links);
  stack->addStretch(1);

  // The site is captured as a string by both link handlers. Each one builds its address at click
  // time with siteAddress.
  const std::string site = places.site.toString().toStdString();
  connect(terms_, &QPushButton::clicked, this, [open, site] { open(siteAddress(site, "legal/terms")); });
  connect(privacy_, &QPushButton::clicked, this, [open, site] { open(siteAddress(site, "legal/privacy")); });
  connect(signOut_, &QPushButton::clicked, this, [this] {
    // Like the deletion, sign-out holds its own copy of the session, not the page.
    auto running = awaitInNewTask([session = session_]() -> QCoro::Task<void> { co_await session->signOut(); });
  });
  // The page's delete button only opens the dialog. The deletion itself starts from the dialog.
  connect(delete_, &QPushButton::clicked, dialog_, &DeleteAccountDialog::ask);
  connect(session_.get(), &ObservableModel::changed, this, [this] { render(); });
  // A first render, so the notice and the button states are right before any change arrives.
  render();
}

// Both actions are disabled while the session is working, so neither can be started a second time
// while one is running.
void AccountPage::render() {
  notice_->setNotice(session_->notice());
  signOut_->setEnabled(!session_->isWorking());
  delete_->setEnabled(!session_->isWorking());
}

}  // namespace qv

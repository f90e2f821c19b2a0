/*
 * Builds the GitHub accounts page: a notice, a warning when the build has no client id, a slot for
 * the current connection attempt, one row per connected account, and an empty state. Model changes
 * only request a QueuedRender. render() then reads the model, sets the row items, draws each row
 * with its repository count, and lets renderConnection swap the device-code card or the failure
 * banner in and out. Disconnecting starts from a row's button, goes through a message box, and
 * runs in a task that holds the model. The model's load starts as the page is built.
 */
#include "accounts/github_accounts_page.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <set>
#include <utility>

#include "kit/code_text.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

// Token lengths are truncated to whole pixels: 12.7 becomes 12.
int px(double length) { return static_cast<int>(length); }

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Which row stands for which account.
struct AccountEntry {
  // `id` keys the row and looks up the account's repositories. `user` is what the row draws.
  std::int64_t id;
  GitHubUser user;
};
using AccountRows = Rows<AccountEntry>;

// The shared style for the page's small secondary buttons, "Disconnect" and "Start again".
const ActionButtonStyle smallSecondary{ActionButtonStyle::Kind::secondary, false, true};

}  // namespace

// ---- DeviceCode ----

DeviceCode::DeviceCode(GitHubDeviceCode code, std::function<void()> cancel, OpenAddress open, QWidget* parent)
    : QWidget(parent), code_(std::move(code)), open_(std::move(open)) {
  // The content is laid out on its own widget, then wrapped in a card that fills this widget.
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::m));
  stack->addWidget(plainTextLabel(QStringLiteral("Type this code at GitHub"),
                                  Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), Tokens::Colors::text));

  QFont codeLook = codeFont();
  codeLook.setPixelSize(px(Tokens::FontSize::display));
  codeLook.setWeight(QFont::DemiBold);
  // The code is shown in the code font at display size, in a heavier weight, and can be selected
  // with the mouse.
  codeView_ = plainTextLabel(qtext(code_.userCode), codeLook, Tokens::Colors::text);
  codeView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The accessible name spells the code out: "AB12" is read as "Code A B 1 2".
  codeView_->setAccessibleName(spokenCode(qtext(code_.userCode)));
  stack->addWidget(codeView_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(px(Tokens::Space::s));
  copy_ = new ActionButton(QStringLiteral("Copy the code and open GitHub"),
                           {ActionButtonStyle::Kind::primary, false, false});
  cancel_ = new ActionButton(QStringLiteral("Cancel"), {ActionButtonStyle::Kind::secondary, false, false});
  buttons->addWidget(copy_, 0, Qt::AlignVCenter);
  buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  stack->addLayout(buttons);

  auto* waitingLine = new QHBoxLayout;
  waitingLine->setSpacing(px(Tokens::Space::s));
  waitingLine->addWidget(new BusyIndicator, 0, Qt::AlignVCenter);
  // Names GitHub's verification address until copyAndOpen replaces the text.
  waiting_ = plainTextLabel(QStringLiteral("Waiting for you at ") + qtext(code_.verificationUri) + QLatin1Char('.'),
                            Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
  waitingLine->addWidget(waiting_, 1, Qt::AlignVCenter);
  stack->addLayout(waitingLine);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(card(content, Tokens::Space::l));

  connect(copy_, &QPushButton::clicked, this, [this] { copyAndOpen(); });
  // `cancel` is moved into the handler. The page passes the model's cancelConnecting here.
  connect(cancel_, &QPushButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
}

// Walks grapheme boundaries, so a letter with a combining mark stays one piece. The loop ends when
// toNextBoundary reports no further boundary.
QString DeviceCode::spokenCode(const QString& code) {
  QStringList characters;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, code);
  qsizetype start = 0;
  for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
    characters << code.mid(start, end - start);
    start = end;
  }
  return QStringLiteral("Code ") + characters.join(QLatin1Char(' '));
}

// The clipboard is cleared before the code is set. The copy is recorded and the waiting text
// changed whether or not the address is then opened.
void DeviceCode::copyAndOpen() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qtext(code_.userCode));
  isCopied_ = true;
  waiting_->setText(QStringLiteral("The code is copied. Waiting for you to finish at GitHub."));
  // The address comes from GitHub's answer: only a web address goes to the desktop's opener.
  if (const std::optional<QUrl> address = webAddress(code_.verificationUri)) open_(*address);
}

// ---- GitHubAccountRow ----

GitHubAccountRow::GitHubAccountRow(std::function<void()> disconnect, QWidget* parent) : QWidget(parent) {
  // The avatar goes into its own slot widget, so render() can replace the avatar without
  // disturbing the row's layout.
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(Tokens::Space::m));
  avatarSlot_ = new QWidget;
  auto* slot = new QHBoxLayout(avatarSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  line->addWidget(avatarSlot_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(px(Tokens::Space::xxs));
  login_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text);
  name_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText);
  texts->addWidget(login_);
  texts->addWidget(name_);
  line->addLayout(texts);
  line->addStretch(1);
  line->addSpacing(px(Tokens::Space::s));

  disconnect_ = new ActionButton(QStringLiteral("Disconnect"), smallSecondary);
  line->addWidget(disconnect_, 0, Qt::AlignVCenter);
  connect(disconnect_, &QPushButton::clicked, this, [disconnect = std::move(disconnect)] { disconnect(); });
}

// The avatar is rebuilt only when the login changes or there is none yet. The comparison uses the
// old login text, so it must run before setText below.
void GitHubAccountRow::render(const GitHubUser& user, std::optional<std::size_t> repositories) {
  const QString login = qtext(user.login);
  if (login_->text() != login || avatar_ == nullptr) {
    delete avatar_;
    avatar_ = new Avatar(login);
    avatarSlot_->layout()->addWidget(avatar_);
  }
  login_->setText(login);
  // A missing or empty name clears the second line and hides it.
  const bool named = user.name && !user.name->empty();
  name_->setText(named ? qtext(*user.name) : QString());
  name_->setVisible(named);
  // The login is part of the accessible name, so each row's button is told apart.
  disconnect_->setAccessibleName(QStringLiteral("Disconnect ") + login);

  // There is no text while the account's repositories are not loaded. Otherwise Wording::count
  // words the number with the singular or plural noun.
  const std::optional<QString> reach =
      repositories ? std::optional(qtext(Wording::count(static_cast<std::int64_t>(*repositories), "repository",
                                                        "in reach", std::nullopt, "repositories")))
                   : std::nullopt;
  // The old badge is dropped when the count goes away or its text changes.
  if (reach_ != nullptr && (!reach || reach_->text() != *reach)) {
    delete reach_;
    reach_ = nullptr;
  }
  // A new badge is inserted just before the Disconnect button, so it always sits left of it.
  if (reach && reach_ == nullptr) {
    reach_ = new Badge(*reach, Tone::neutral);
    auto* line = static_cast<QHBoxLayout*>(layout());
    line->insertWidget(line->indexOf(disconnect_), reach_, 0, Qt::AlignVCenter);
  }
}

// ---- GitHubAccountsPage ----

GitHubAccountsPage::GitHubAccountsPage(std::shared_ptr<GitHubAccountsModel> model, OpenAddress open, QWidget* parent)
    : GitHubAccountsPage(std::move(model), std::move(open),
                         new ActionButton(QStringLiteral("Connect an account"),
                                          {ActionButtonStyle::Kind::primary, false, false}),
                         new QWidget, parent) {}

// The connect button goes both to Page and to `connect_`, and `stack_` is installed on `content`
// in the initializer list.
GitHubAccountsPage::GitHubAccountsPage(std::shared_ptr<GitHubAccountsModel> model, OpenAddress open,
                                       ActionButton* connect, QWidget* content, QWidget* parent)
    : Page(QStringLiteral("GitHub accounts"),
           QStringLiteral("The accounts Quorvalent reaches repositories with. Their tokens stay in the keyring of "
                          "this computer."),
           704, connect, content, parent),
      model_(std::move(model)),
      open_(std::move(open)),
      connect_(connect),
      stack_(new QVBoxLayout(content)) {
  // Model changes only request a render. The direct call at the end of the constructor gives the
  // first one.
  redraw_ = new QueuedRender(this, [this] { render(); });
  setWindowTitle(QStringLiteral("GitHub accounts"));
  connect_->setSymbol("plus");
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(px(Tokens::Space::l));

  notice_ = new NoticeBanner;
  stack_->addWidget(notice_);
  noClient_ = new Banner(QStringLiteral("This build has no GitHub app to connect through. Set `QVT_GITHUB_CLIENT_ID`, "
                                        "run the configure script and build again."),
                         Tone::warning);
  stack_->addWidget(noClient_);
  connectionSlot_ = new QWidget;
  auto* slot = new QVBoxLayout(connectionSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(connectionSlot_);

  // Each row's handler keeps only the id and searches the model's current accounts when clicked.
  // It confirms the latest data for that account, and does nothing if the account is gone.
  rows_ = new AccountRows({}, [this](const AccountEntry& entry) {
    return new GitHubAccountRow([this, id = entry.id] {
      for (const GitHubUser& user : model_->accounts()) {
        if (user.id == id) confirmDisconnect(user);
      }
    });
  });
  stack_->addWidget(rows_);
  empty_ = card(new EmptyState("person.crop.circle.badge.plus", QStringLiteral("No account connected"),
                               QStringLiteral("Connect a GitHub account to add repositories to a project and to write "
                                              "their settings.")),
                Tokens::Space::l);
  stack_->addWidget(empty_);

  QObject::connect(connect_, &QPushButton::clicked, this, [model = model_] { model->connect(); });
  QObject::connect(model_.get(), &ObservableModel::changed, redraw_, &QueuedRender::request);
  // The accounts load in a task that holds the model. Their arrival shows through the model's
  // changed signal.
  loadingTask(*this, 0, [model = model_]() -> QCoro::Task<void> { co_await model->load(); });
  render();
}

std::vector<GitHubAccountRow*> GitHubAccountsPage::accountRows() const {
  std::vector<GitHubAccountRow*> rows;
  // The cast holds because the row factory in the constructor only ever makes GitHubAccountRow.
  for (QWidget* row : rows_->rowViews()) rows.push_back(static_cast<GitHubAccountRow*>(row));
  return rows;
}

void GitHubAccountsPage::render() {
  const GitHubAccountsModel& model = *model_;
  using Case = GitHubAccountsModel::Connecting::Case;
  const Case connecting = model.connecting().kind;
  // Connecting can start only with a client id and no attempt under way.
  connect_->setVisible(model.hasClientID() && connecting == Case::idle);
  notice_->setNotice(model.notice());
  noClient_->setVisible(!model.hasClientID());
  renderConnection();

  std::vector<AccountEntry> entries;
  for (const GitHubUser& user : model.accounts()) entries.push_back({user.id, user});
  auto* rows = static_cast<AccountRows*>(rows_);
  rows->setItems(entries);
  // Rows follow the list's order, each id once.
  const std::vector<GitHubAccountRow*> shown = accountRows();
  // `next` walks the rows in order, while `drawn` skips a repeated id. An account with no entry in
  // repositories() gets no badge.
  std::size_t next = 0;
  std::set<std::int64_t> drawn;
  for (const AccountEntry& entry : entries) {
    if (!drawn.insert(entry.id).second) continue;
    const auto reached = model.repositories().find(entry.id);
    shown.at(next++)->render(entry.user, reached == model.repositories().end()
                                             ? std::nullopt
                                             : std::optional(reached->second.size()));
  }
  rows_->setVisible(!entries.empty());
  // The empty state also hides during an attempt, so the code card or failure banner stands alone.
  empty_->setVisible(entries.empty() && connecting == Case::idle);
}

void GitHubAccountsPage::renderConnection() {
  const GitHubAccountsModel::Connecting& connecting = model_->connecting();
  auto* slot = static_cast<QVBoxLayout*>(connectionSlot_->layout());
  // A card stays while its code does, so that it remembers the copy.
  const bool keepsCode = code_ != nullptr && connecting.code && code_->code() == *connecting.code;
  // Hidden at once because deleteLater waits for the event loop. Without hide the old card would
  // show until then.
  if (!keepsCode && code_ != nullptr) {
    code_->hide();
    code_->deleteLater();
    code_ = nullptr;
  }
  // The failure banner stays only while the attempt is still failed with the same text.
  const bool keepsFailure = failed_ != nullptr &&
                            connecting.kind == GitHubAccountsModel::Connecting::Case::failed &&
                            failed_->text() == qtext(connecting.text);
  if (!keepsFailure && failed_ != nullptr) {
    failed_->hide();
    failed_->deleteLater();
    failed_ = nullptr;
    // The Start again button was handed to the banner, so it is forgotten together with it.
    startAgain_ = nullptr;
  }
  // In the showingCode case the code is taken from `connecting.code`.
  if (connecting.kind == GitHubAccountsModel::Connecting::Case::showingCode && code_ == nullptr) {
    code_ = new DeviceCode(*connecting.code, [model = model_] { model->cancelConnecting(); }, open_);
    slot->addWidget(code_);
  }
  if (connecting.kind == GitHubAccountsModel::Connecting::Case::failed && failed_ == nullptr) {
    startAgain_ = new ActionButton(QStringLiteral("Start again"), smallSecondary);
    QObject::connect(startAgain_, &QPushButton::clicked, this, [model = model_] { model->connect(); });
    failed_ = new Banner(qtext(connecting.text), Tone::danger, startAgain_);
    slot->addWidget(failed_);
  }
  // The slot takes no space while it holds neither a code card nor a failure banner.
  connectionSlot_->setVisible(code_ != nullptr || failed_ != nullptr);
}

void GitHubAccountsPage::confirmDisconnect(const GitHubUser& user) {
  disconnecting_ = user;
  auto* dialog = new QMessageBox(this);
  dialog->setWindowModality(Qt::WindowModal);
  // Plain text, so a login from GitHub shows literally.
  dialog->setTextFormat(Qt::PlainText);
  dialog->setIcon(QMessageBox::Warning);
  dialog->setText(QStringLiteral("Disconnect ") + qtext(user.login) + QLatin1Char('?'));
  dialog->setInformativeText(QStringLiteral("Its tokens are removed from the keyring of this computer. Repositories it "
                                            "reaches cannot be written until an account that reaches them is "
                                            "connected."));
  QPushButton* disconnect = dialog->addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
  dialog->addButton(QMessageBox::Cancel);
  // Cancel is the default, so pressing Enter does not disconnect.
  dialog->setDefaultButton(QMessageBox::Cancel);
  // The box deletes itself on close, and the QPointer in `confirmation_` then reads null.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_ = dialog;
  // The user is captured by value, so the disconnection does not depend on `disconnecting_`, which
  // is reset when the box finishes.
  QObject::connect(disconnect, &QPushButton::clicked, this, [model = model_, user] {
    // The disconnection holds the model, never the page: it ends even when the page is gone.
    auto running = awaitInNewTask([model, user]() -> QCoro::Task<void> { co_await model->disconnect(user); });
  });
  // However the dialog closes, nothing waits for confirmation any more.
  QObject::connect(dialog, &QDialog::finished, this, [this] { disconnecting_.reset(); });
  dialog->open();
}

}  // namespace qv

#include "signin/choose_username_view.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "kit/loading_task.hpp"
#include "kit/submit_on_return.hpp"
#include "kit/tokens.hpp"
#include "settings/name_rules.hpp"
#include "wording/explanation.hpp"

namespace qv {

ChooseUsernameView::ChooseUsernameView(std::shared_ptr<SessionModel> session, const Account& account, Wait& wait,
                                       QWidget* parent)
    : QWidget(parent), session_(std::move(session)), wait_(wait) {
  notice_ = new NoticeBanner;
  auto* fields = new QWidget;
  auto* fieldStack = new QVBoxLayout(fields);
  fieldStack->setContentsMargins(0, 0, 0, 0);
  fieldStack->setSpacing(static_cast<int>(Tokens::Space::m));
  username_ = new LabeledField(QStringLiteral("Username"), fields);
  name_ = new LabeledField(QStringLiteral("Name"), fields);
  name_->setMessage(FieldMessage::hint(QStringLiteral("Shown beside your username. Optional.")));
  fieldStack->addWidget(username_);
  fieldStack->addWidget(name_);
  continue_ = new ActionButton(QStringLiteral("Continue"), {ActionButtonStyle::Kind::primary, true, false});
  signOut_ = new TextLinkButton(QStringLiteral("Sign out"));
  auto* footer = new QWidget;
  auto* footerRow = new QVBoxLayout(footer);
  footerRow->setContentsMargins(0, 0, 0, 0);
  footerRow->addWidget(signOut_, 0, Qt::AlignHCenter);

  screen_ = new SetupScreen("person.crop.circle.badge.checkmark", QStringLiteral("Choose a username"),
                            QStringLiteral("It is how others find and invite you. You can change it later in your "
                                           "account."),
                            384, {notice_, fields, continue_}, footer, this);
  screen_->setFirstField(username_->lineEdit());
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(screen_);

  // A usable suggestion of the sign-in identity starts the field.
  if (account.suggestedUsername) {
    if (const auto slug = NameRule::makeSlug(*account.suggestedUsername)) {
      username_->lineEdit()->setText(QString::fromStdString(*slug));
    }
  }
  connect(username_->lineEdit(), &QLineEdit::textEdited, this, [this] { usernameEdited(); });
  connect(continue_, &QPushButton::clicked, this, [this] { submit(); });
  submitOnReturn(*this, [this] { submit(); });
  connect(signOut_, &QPushButton::clicked, this,
          [session = session_] { awaitInNewTask([session] { return session->signOut(); }); });
  connect(session_.get(), &ObservableModel::changed, this, [this] { render(); });
  startCheck();
  render();
}

ChooseUsernameView::~ChooseUsernameView() {
  if (check_) check_->cancel();
}

std::string ChooseUsernameView::username() const { return username_->lineEdit()->text().toStdString(); }

std::optional<bool> ChooseUsernameView::isAvailable() const {
  return answer_ && answer_->username == username() ? answer_->isAvailable : std::nullopt;
}

bool ChooseUsernameView::canContinue() const {
  return !session_->isWorking() && NameRule::isValid(username()) && isAvailable() != false;
}

void ChooseUsernameView::submit() {
  if (!canContinue()) return;
  awaitInNewTask([session = session_, username = username(), name = name_->lineEdit()->text().toStdString()] {
    return session->chooseUsername(username, name);
  });
}

void ChooseUsernameView::usernameEdited() {
  // Capitals become small letters as they are typed; nothing else changes.
  showText(*username_->lineEdit(), username_->lineEdit()->text().toLower());
  startCheck();
  render();
}

void ChooseUsernameView::startCheck() {
  if (check_) check_->cancel();
  check_.reset();
  answer_.reset();
  const std::string asked = username();
  if (!NameRule::isValid(asked)) return;
  check_ = TaskHandle::start([view = QPointer(this), session = session_, &wait = wait_,
                              asked](std::stop_token stop) -> QCoro::Task<void> {
    auto pause = wait.waitMilliseconds(checkDelayMilliseconds, stop);
    if (!(co_await pause)) co_return;
    auto question = session->isUsernameAvailable(asked);
    const std::optional<bool> free = co_await question;
    if (stop.stop_requested() || !view) co_return;
    view->answer_ = Answer{asked, free};
    view->render();
  });
}

void ChooseUsernameView::render() {
  notice_->setNotice(session_->notice());
  const std::string name = username();
  const QString shown = QString::fromStdString(name);
  std::optional<FieldMessage> message;
  if (name.empty()) {
    message = FieldMessage::hint(QStringLiteral("3 to 30 lower case letters, digits and hyphens."));
  } else if (const auto problem = NameRule::problem(name)) {
    message = FieldMessage::problem(QString::fromStdString(Explanation::explainNameProblem(*problem)));
  } else if (const auto free = isAvailable(); !free) {
    message = FieldMessage::hint(QStringLiteral("Checking whether ") + shown + QStringLiteral(" is free."));
  } else if (*free) {
    message = FieldMessage::good(shown + QStringLiteral(" is free."));
  } else {
    message = FieldMessage::problem(shown + QStringLiteral(" is taken. Choose another."));
  }
  if (username_->message() != message) username_->setMessage(message);
  continue_->setEnabled(canContinue());
}

}  // namespace qv

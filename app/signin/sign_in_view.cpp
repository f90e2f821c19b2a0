#include "signin/sign_in_view.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/loading_task.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/submit_on_return.hpp"
#include "kit/tokens.hpp"
#include "settings/name_rules.hpp"

namespace qv {
namespace {

int px(double length) { return static_cast<int>(length); }

QLabel* secondaryLine(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(Tokens::font(Tokens::FontSize::caption));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  Tokens::setTextColor(*label, Tokens::Colors::secondaryText);
  return label;
}

}  // namespace

QString SignInView::rawValue(Mode mode) {
  return mode == Mode::signIn ? QStringLiteral("Sign in") : QStringLiteral("Create account");
}

SignInView::SignInView(std::shared_ptr<SessionModel> session, std::string site, OpenAddress openAddress,
                       QWidget* parent)
    : QWidget(parent), session_(std::move(session)), site_(std::move(site)), openAddress_(std::move(openAddress)) {
  modeControl_ = new SegmentedControl({rawValue(Mode::signIn), rawValue(Mode::signUp)});
  notice_ = new NoticeBanner;

  auto* fields = new QWidget;
  auto* fieldStack = new QVBoxLayout(fields);
  fieldStack->setContentsMargins(0, 0, 0, 0);
  fieldStack->setSpacing(px(Tokens::Space::m));
  email_ = new LabeledField(QStringLiteral("Email address"), fields);
  password_ = new LabeledField(QStringLiteral("Password"), fields);
  password_->lineEdit()->setEchoMode(QLineEdit::Password);
  terms_ = new QCheckBox(QStringLiteral("I accept the terms and the privacy policy."), fields);
  terms_->setFont(Tokens::font(Tokens::FontSize::body));
  fieldStack->addWidget(email_);
  fieldStack->addWidget(password_);
  fieldStack->addWidget(terms_);

  primary_ = new ActionButton(rawValue(mode_), {ActionButtonStyle::Kind::primary, true, false});

  auto* separator = new QWidget;
  auto* separatorRow = new QHBoxLayout(separator);
  separatorRow->setContentsMargins(0, 0, 0, 0);
  separatorRow->setSpacing(px(Tokens::Space::s));
  separatorRow->addWidget(new RowDivider(separator), 1, Qt::AlignVCenter);
  auto* orWord = secondaryLine(QStringLiteral("or"), separator);
  orWord->setWordWrap(false);
  separatorRow->addWidget(orWord);
  separatorRow->addWidget(new RowDivider(separator), 1, Qt::AlignVCenter);

  gitHub_ = new ActionButton(QStringLiteral("Continue with GitHub"), {ActionButtonStyle::Kind::secondary, true, false});
  gitHub_->setSymbol("arrow.up.forward.app");
  auto* gitHubNote = secondaryLine(QStringLiteral("GitHub opens in your browser and brings you back here."), nullptr);

  auto* footer = new QWidget;
  auto* links = new QHBoxLayout(footer);
  links->setContentsMargins(0, 0, 0, 0);
  links->setSpacing(px(Tokens::Space::m));
  termsLink_ = new TextLinkButton(QStringLiteral("Terms"), footer);
  privacyLink_ = new TextLinkButton(QStringLiteral("Privacy"), footer);
  links->addStretch(1);
  for (TextLinkButton* link : {termsLink_, privacyLink_}) {
    link->setFont(Tokens::font(Tokens::FontSize::caption));
    links->addWidget(link);
  }
  links->addStretch(1);

  screen_ = new SetupScreen(std::nullopt, QStringLiteral("Quorvalent"),
                            QStringLiteral("The same Claude Code setup on every device and in every repository."), 384,
                            {modeControl_, notice_, fields, primary_, separator, gitHub_, gitHubNote}, footer, this);
  screen_->setFirstField(email_->lineEdit());
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(screen_);

  connect(modeControl_, &SegmentedControl::currentChanged, this, [this](int index) {
    mode_ = index == 0 ? Mode::signIn : Mode::signUp;
    // A new mode starts without the old one's message; what was typed stays.
    session_->setNotice(std::nullopt);
    render();
  });
  connect(email_->lineEdit(), &QLineEdit::textChanged, this, [this] { render(); });
  connect(password_->lineEdit(), &QLineEdit::textChanged, this, [this] { render(); });
  connect(terms_, &QCheckBox::toggled, this, [this] { render(); });
  connect(primary_, &QPushButton::clicked, this, [this] { submit(); });
  submitOnReturn(*this, [this] { submit(); });
  connect(gitHub_, &QPushButton::clicked, this, [this] {
    const auto address = session_->gitHubSignInURL();
    if (!address) return;
    // Without a browser nothing would show: the notice gives the address to open elsewhere.
    openAddress_(QUrl(QString::fromStdString(*address)), [session = session_, text = *address] {
      session->setNotice(Notice::problem("Quorvalent could not open your browser. To continue with GitHub, open this "
                                         "address in a browser: `" + text + "`."));
    });
  });
  connect(termsLink_, &QPushButton::clicked, this, [this] { openAddress_(siteAddress(site_, "legal/terms")); });
  connect(privacyLink_, &QPushButton::clicked, this, [this] { openAddress_(siteAddress(site_, "legal/privacy")); });
  connect(session_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

bool SignInView::canSubmit() const {
  if (session_->isWorking()) return false;
  if (!email_->lineEdit()->text().contains(QLatin1Char('@'))) return false;
  const std::string password = password_->lineEdit()->text().toStdString();
  if (password.empty()) return false;
  if (mode_ == Mode::signIn) return true;
  return !PasswordRule::problem(password) && terms_->isChecked();
}

void SignInView::submit() {
  if (!canSubmit()) return;
  std::string email = email_->lineEdit()->text().toStdString();
  std::string password = password_->lineEdit()->text().toStdString();
  const bool signUp = mode_ == Mode::signUp;
  awaitInNewTask([session = session_, email = std::move(email), password = std::move(password), signUp] {
    return signUp ? session->signUp(email, password) : session->signIn(email, password);
  });
}

void SignInView::render() {
  notice_->setNotice(session_->notice());
  const bool signUp = mode_ == Mode::signUp;
  terms_->setVisible(signUp);
  const std::string password = password_->lineEdit()->text().toStdString();
  std::optional<FieldMessage> message;
  if (signUp) {
    const auto problem = password.empty() ? std::nullopt : PasswordRule::problem(password);
    message = problem ? FieldMessage::problem(QString::fromStdString(*problem))
                      : FieldMessage::hint(QString::fromStdString(PasswordRule::hint()));
  }
  if (password_->message() != message) password_->setMessage(message);
  primary_->setText(rawValue(mode_));
  primary_->setEnabled(canSubmit());
  gitHub_->setEnabled(!session_->isWorking());
}

}  // namespace qv

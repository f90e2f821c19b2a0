/*
 * Tests the sign-in, confirmation and choose-username screens against a session model whose
 * backend records every call and whose background tasks are held until the test releases them.
 * Each test builds a Session, opens a screen on its model, drives it with simulated typing and
 * clicks, and releases held tasks (and, for the username screen, held waits) at chosen moments. It
 * then checks the model's stage and notice, the backend's recorded calls and the widgets' state.
 * Releasing before or after an edit is how the tests show that screens ignore answers that arrive
 * too late. Pictures are saved at notable states.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "features/support/recording_backend.hpp"
#include "kit/open_address.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "session/session_model.hpp"
#include "signin/choose_username_view.hpp"
#include "signin/confirmation_view.hpp"
#include "signin/sign_in_view.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The session over the in-memory backend behind the recorder; its blocking calls are held until
// the test releases them.
struct Session {
  // The test keeps its own pointer to the backend so it can make calls fail and read back what was
  // called.
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  HeldTasks tasks;
  // Members are built in declaration order, so the backend and tasks already exist when the model
  // is made from them; moving this line above them would hand the model unbuilt members.
  std::shared_ptr<SessionModel> model = std::make_shared<SessionModel>(backend, tasks);
};

// Shows a screen as the window does and makes it the active window, so Return reaches it.
template <typename View>
void present(View& view) {
  // A fixed size keeps every saved picture the same dimensions.
  view.resize(520, 720);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Key events go to the active window's focused widget, so without this a simulated Return would
  // not reach the screen.
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
}

// Pauses before saving so the picture shows the screen after its animations have settled, not
// mid-fade.
void picture(QWidget& view, const std::string& name) {
  QTest::qWait(300);  // a new notice fades in
  savePicture(view, name);
}

// Keys are typed at the cursor, so text is appended to whatever the field already holds: typing
// "a" and then "@" leaves "a@".
void type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClicks(edit, text);
}

// Records each address the screen asks to open instead of opening a browser, so tests can check
// the order of requests.
struct Opened {
  std::vector<QString> addresses;
  OpenAddress action() {
    // The lambda captures this, so the Opened object must outlive any view given this action.
    return [this](const QUrl& address) { addresses.push_back(address.toString()); };
  }
};

}  // namespace

// An email without "@" keeps the primary button disabled, and Return then starts no task; one "@"
// is enough to enable it.
TEST(SignInView, SignInNeedsAnAtAndAPasswordAndReturnSubmitsOnceWhileNothingRuns) {
  ScopedLook light(false);
  Session session;
  Opened opened;
  SignInView view(session.model, "https://quorvalent.example", opened.action());
  present(view);
  EXPECT_EQ(view.modeControl()->segment(0)->text(), QStringLiteral("Sign in"));
  EXPECT_EQ(view.modeControl()->segment(1)->text(), QStringLiteral("Create account"));
  EXPECT_FALSE(view.termsBox()->isVisible());
  EXPECT_EQ(view.passwordField()->message(), std::nullopt);
  picture(view, "signin-empty");

  type(view.emailField()->lineEdit(), QStringLiteral("a"));
  type(view.passwordField()->lineEdit(), QStringLiteral("x"));
  EXPECT_FALSE(view.primaryButton()->isEnabled());
  QTest::keyClick(view.passwordField()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(session.tasks.started(), 0u);

  type(view.emailField()->lineEdit(), QStringLiteral("@"));
  EXPECT_TRUE(view.primaryButton()->isEnabled());
  QTest::keyClick(view.passwordField()->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(session.tasks.started(), 1u);
  // The held task keeps the model working, which is what disables the buttons checked below.
  EXPECT_TRUE(session.model->isWorking());
  // While the sign-in is held both buttons and Return do nothing.
  EXPECT_FALSE(view.primaryButton()->isEnabled());
  EXPECT_FALSE(view.gitHubButton()->isEnabled());
  QTest::keyClick(view.emailField()->lineEdit(), Qt::Key_Return);
  QTest::mouseClick(view.primaryButton(), Qt::LeftButton);
  EXPECT_EQ(session.tasks.started(), 1u);
  picture(view, "signin-working");

  session.tasks.releaseAll();
  // The recorder joins the email and password with "|", so "a@" and "x" appear as "a@|x".
  EXPECT_EQ(session.backend->calls("signIn"), (std::vector<std::string>{"a@|x"}));
  EXPECT_FALSE(session.model->isWorking());
  EXPECT_TRUE(opened.addresses.empty());
}

TEST(SignInView, CreatingAnAccountAsksForAGoodPasswordAndTheTermsAndModesKeepWhatWasTyped) {
  ScopedLook light(false);
  Session session;
  // Every sign-in is refused, so the later sign-in attempt leaves a problem notice in the model.
  session.backend->fail("signIn", BackendError::refused("Invalid login credentials"));
  // A notice shown before the screen is kept when it first shows.
  session.model->setNotice(Notice::problem("Earlier."));
  Opened opened;
  SignInView view(session.model, "https://quorvalent.example/", opened.action());
  present(view);
  ASSERT_NE(view.noticeBanner()->banner(), nullptr);

  // Switching mode clears the notice set before the screen was shown.
  QTest::mouseClick(view.modeControl()->segment(1), Qt::LeftButton);
  EXPECT_EQ(view.mode(), SignInView::Mode::signUp);
  EXPECT_EQ(session.model->notice(), std::nullopt);
  EXPECT_EQ(view.primaryButton()->text(), QStringLiteral("Create account"));
  EXPECT_EQ(view.passwordField()->message(), FieldMessage::hint(QStringLiteral("At least 10 characters.")));
  type(view.emailField()->lineEdit(), QStringLiteral("ana@example.org"));
  // Nine characters is one short of the ten-character minimum, so the hint turns into a problem;
  // adding "0" below makes ten and restores the hint.
  type(view.passwordField()->lineEdit(), QStringLiteral("123456789"));
  EXPECT_EQ(view.passwordField()->message(), FieldMessage::problem(QStringLiteral("Use at least 10 characters.")));
  EXPECT_EQ(view.passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
  picture(view, "signin-create-short-password");
  type(view.passwordField()->lineEdit(), QStringLiteral("0"));
  EXPECT_EQ(view.passwordField()->message(), FieldMessage::hint(QStringLiteral("At least 10 characters.")));
  EXPECT_FALSE(view.primaryButton()->isEnabled());  // the terms are not accepted yet
  // Clicks 8 px from the left at half height, on the box itself rather than elsewhere in the row.
  QTest::mouseClick(view.termsBox(), Qt::LeftButton, {}, QPoint(8, view.termsBox()->height() / 2));
  EXPECT_TRUE(view.primaryButton()->isEnabled());

  // A failed sign-in shows the model's notice under the mode control; switching clears it and
  // keeps the texts and the ticked box.
  QTest::mouseClick(view.modeControl()->segment(0), Qt::LeftButton);
  // Back in sign-in mode the primary button submits a sign-in, which the backend refuses.
  QTest::mouseClick(view.primaryButton(), Qt::LeftButton);
  session.tasks.releaseAll();
  ASSERT_TRUE(session.model->notice());
  ASSERT_NE(view.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(view.emailField()->lineEdit()->text(), QStringLiteral("ana@example.org"));
  picture(view, "signin-refused");
  QTest::mouseClick(view.modeControl()->segment(1), Qt::LeftButton);
  EXPECT_EQ(session.model->notice(), std::nullopt);
  EXPECT_EQ(view.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(view.emailField()->lineEdit()->text(), QStringLiteral("ana@example.org"));
  EXPECT_EQ(view.passwordField()->lineEdit()->text(), QStringLiteral("1234567890"));
  EXPECT_TRUE(view.termsBox()->isChecked());
  picture(view, "signin-create-ready");

  // Return in the email field submits the sign-up; once released, the stage waits for confirmation
  // of that email.
  QTest::keyClick(view.emailField()->lineEdit(), Qt::Key_Return);
  session.tasks.releaseAll();
  EXPECT_EQ(session.backend->calls("signUp").size(), 1u);
  EXPECT_EQ(session.model->stage(), SessionModel::Stage(SessionModel::AwaitingConfirmation{"ana@example.org"}));
}

TEST(SignInView, GitHubOpensItsAddressOnlyWhenThereIsOneAndTheFooterOpensTheSite) {
  ScopedLook dark(true);
  // The site is given with and without a trailing slash; both must yield the legal addresses below
  // without a doubled slash.
  for (const std::string site : {"https://quorvalent.example", "https://quorvalent.example/"}) {
    Session session;
    Opened opened;
    SignInView view(session.model, site, opened.action());
    present(view);
    // Makes the call that builds the GitHub address fail, so nothing is opened and a notice banner
    // appears instead.
    session.backend->fail("makeGitHubSignInURL");
    QTest::mouseClick(view.gitHubButton(), Qt::LeftButton);
    EXPECT_TRUE(opened.addresses.empty());
    ASSERT_NE(view.noticeBanner()->banner(), nullptr);
    picture(view, "signin-github-failed-dark");
    // Clears the failure so the next GitHub click succeeds.
    session.backend->fail(std::nullopt);
    QTest::mouseClick(view.gitHubButton(), Qt::LeftButton);
    QTest::mouseClick(view.termsLink(), Qt::LeftButton);
    QTest::mouseClick(view.privacyLink(), Qt::LeftButton);
    // Addresses are compared in click order: GitHub first, then terms, then privacy.
    EXPECT_EQ(opened.addresses,
              (std::vector<QString>{QString::fromUtf8(InMemoryBackend::gitHubSignInURL),
                                    QStringLiteral("https://quorvalent.example/legal/terms"),
                                    QStringLiteral("https://quorvalent.example/legal/privacy")}));
  }
}

TEST(SignInView, GitHubWithoutABrowserSaysSoWithTheAddressToCopy) {
  Session session;
  std::vector<QUrl> tried;
  // Calls the failure callback at once, as an opener with no browser would.
  const OpenAddress noBrowser = [&tried](const QUrl& address, const OpenAddress::Failed& failed) {
    tried.push_back(address);
    failed();
  };
  SignInView view(session.model, "https://quorvalent.example", noBrowser);
  present(view);
  QTest::mouseClick(view.gitHubButton(), Qt::LeftButton);
  ASSERT_EQ(tried.size(), 1u);
  const std::string address(InMemoryBackend::gitHubSignInURL);
  ASSERT_TRUE(session.model->notice());
  EXPECT_EQ(session.model->notice()->kind, Notice::Kind::problem);
  // The notice carries the full address in backticks so the user can copy it.
  EXPECT_EQ(session.model->notice()->text, "Quorvalent could not open your browser. To continue with GitHub, open "
                                           "this address in a browser: `" + address + "`.");
  Banner* banner = view.noticeBanner()->banner();
  ASSERT_NE(banner, nullptr);
  picture(view, "signin-github-no-browser");
  EXPECT_TRUE(banner->isVisible());
  EXPECT_TRUE(banner->textView()->text().contains(QString::fromStdString(address)));
}

TEST(ConfirmationView, AnotherAddressWorksWhileAResendIsHeldAndTheAddressShowsAsTyped) {
  ScopedLook light(false);
  Session session;
  // The email contains markup so the test can check it is shown literally rather than rendered.
  auto signUp = session.model->signUp("<b>a</b>@x.org", "long enough password");
  session.tasks.releaseAll();
  const auto* awaiting = std::get_if<SessionModel::AwaitingConfirmation>(&session.model->stage());
  ASSERT_NE(awaiting, nullptr);
  ConfirmationView view(session.model, awaiting->email);
  present(view);
  EXPECT_EQ(view.screen()->textView()->text(),
            QStringLiteral("We sent a link to <b>a</b>@x.org. Open it on this computer and you are signed in."));
  EXPECT_EQ(view.screen()->textView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view.screen()->titleView()->font().pixelSize(), 20);

  // The resend runs as a held task, so the button stays disabled until the task is released.
  QTest::mouseClick(view.resendButton(), Qt::LeftButton);
  EXPECT_FALSE(view.resendButton()->isEnabled());
  picture(view, "confirmation-resending");
  session.tasks.releaseAll();
  EXPECT_TRUE(view.resendButton()->isEnabled());
  ASSERT_TRUE(session.model->notice());
  EXPECT_EQ(session.model->notice()->text, "We sent the email again.");
  picture(view, "confirmation-sent-again");

  // A second resend is left held, to show that choosing another address does not wait for it.
  QTest::mouseClick(view.resendButton(), Qt::LeftButton);
  ASSERT_FALSE(view.resendButton()->isEnabled());
  QTest::mouseClick(view.otherAddressButton(), Qt::LeftButton);
  EXPECT_EQ(session.model->stage(), SessionModel::Stage(SessionModel::SignedOut{}));
  EXPECT_EQ(session.model->notice(), std::nullopt);
  // The held resend is released only after the stage has changed, and must not bring the
  // confirmation stage back.
  session.tasks.releaseAll();
}

// Signs in before each test so the model holds an account when a ChooseUsernameView is made on it.
class ChooseUsername : public ::testing::Test {
 protected:
  ChooseUsername() {
    auto signIn = session.model->signIn("jane@example.org", "secret");
    session.tasks.releaseAll();
  }
  Session session;
  // Holds the pauses that come before each availability check, so tests decide when a check is
  // sent.
  HeldWait wait;
};

TEST_F(ChooseUsername, ASuggestionStartsTheFieldAndCapitalsBecomeSmallAsTyped) {
  ScopedLook light(false);
  // A full name gives a suggestion: "Jane Doe" becomes "jane-doe", while "Jo" is too short to
  // suggest anything.
  ChooseUsernameView suggested(session.model, Account{UUID::random(), "jane@example.org", "Jane Doe"}, wait);
  EXPECT_EQ(suggested.usernameField()->lineEdit()->text(), QStringLiteral("jane-doe"));
  ChooseUsernameView unusable(session.model, Account{UUID::random(), "jo@example.org", "Jo"}, wait);
  EXPECT_EQ(unusable.usernameField()->lineEdit()->text(), QString());
  EXPECT_EQ(unusable.usernameField()->message(),
            FieldMessage::hint(QStringLiteral("3 to 30 lower case letters, digits and hyphens.")));

  present(unusable);
  // Capitals are lowered as they are typed, and the cursor stays at the end (position 4 after
  // "Jane").
  type(unusable.usernameField()->lineEdit(), QStringLiteral("Jane"));
  EXPECT_EQ(unusable.usernameField()->lineEdit()->text(), QStringLiteral("jane"));
  EXPECT_EQ(unusable.usernameField()->lineEdit()->cursorPosition(), 4);
  const std::vector<std::pair<QString, QString>> problems = {
      {QStringLiteral("ab"), QStringLiteral("At least 3 characters.")},
      {QString(31, QLatin1Char('a')), QStringLiteral("At most 30 characters.")},
      {QStringLiteral("jane_doe"), QStringLiteral("Lower case letters, digits and hyphens only.")},
      {QStringLiteral("-jane"), QStringLiteral("Start and end with a letter or a digit.")},
      {QStringLiteral("jane--doe"), QStringLiteral("No two hyphens in a row.")},
  };
  for (const auto& [typed, problem] : problems) {
    // Selecting all first makes each typed case replace the previous text rather than append to
    // it.
    unusable.usernameField()->lineEdit()->selectAll();
    type(unusable.usernameField()->lineEdit(), typed);
    EXPECT_EQ(unusable.usernameField()->message(), FieldMessage::problem(problem)) << typed.toStdString();
    EXPECT_FALSE(unusable.continueButton()->isEnabled());
  }
  picture(unusable, "choose-username-problem");
}

TEST_F(ChooseUsername, ALateAnswerForAnEarlierTextChangesNothing) {
  ScopedLook light(false);
  ChooseUsernameView view(session.model, Account{UUID::random(), "jane@example.org", std::nullopt}, wait);
  present(view);
  type(view.usernameField()->lineEdit(), QStringLiteral("jane"));
  EXPECT_EQ(view.usernameField()->message(), FieldMessage::hint(QStringLiteral("Checking whether jane is free.")));
  EXPECT_TRUE(view.continueButton()->isEnabled());  // no answer yet
  // "jan" was asked about too, but its pause ended when "e" was typed: one pause is held, of
  // 0.3 s (which the test wait counts as the second begun).
  ASSERT_EQ(wait.held(), 1u);
  EXPECT_EQ(wait.asked(), (std::vector<std::int64_t>{1, 1}));
  ASSERT_TRUE(wait.release(1));
  // Releasing the pause sends exactly one availability task, for "jane".
  ASSERT_EQ(session.tasks.held(), 1u);  // the question about "jane"

  // Typing "t" makes the field read "janet", so the answer for "jane" released next no longer
  // applies.
  type(view.usernameField()->lineEdit(), QStringLiteral("t"));
  session.tasks.releaseAll();  // "jane" is free, but the field holds "janet" now
  EXPECT_EQ(view.isAvailable(), std::nullopt);
  EXPECT_EQ(view.usernameField()->message(), FieldMessage::hint(QStringLiteral("Checking whether janet is free.")));
  EXPECT_TRUE(view.continueButton()->isEnabled());
  picture(view, "choose-username-checking");

  // The answer for "janet" counts.
  ASSERT_TRUE(wait.release(2));
  session.tasks.releaseAll();
  EXPECT_EQ(view.usernameField()->message(), FieldMessage::good(QStringLiteral("janet is free.")));
  picture(view, "choose-username-free");

  // "Continue" makes the profile with the name as typed; the model trims it.
  type(view.nameField()->lineEdit(), QStringLiteral("  "));
  QTest::keyClick(view.nameField()->lineEdit(), Qt::Key_Return);
  // While the profile is being made, Continue is disabled but Sign out stays usable.
  EXPECT_FALSE(view.continueButton()->isEnabled());
  EXPECT_TRUE(view.signOutButton()->isEnabled());
  session.tasks.releaseAll();
  EXPECT_EQ(session.backend->calls("createProfile"), (std::vector<std::string>{"janet|none"}));
}

TEST_F(ChooseUsername, ATakenUsernameHoldsContinueAndSignOutSignsOut) {
  ScopedLook dark(true);
  ChooseUsernameView view(session.model, Account{UUID::random(), "jane@example.org", std::nullopt}, wait);
  present(view);
  // The availability check fails, so the screen cannot say whether the name is free.
  session.backend->fail("isUsernameAvailable", BackendError::unexpected("down"));
  type(view.usernameField()->lineEdit(), QStringLiteral("jane"));
  // Releases the most recently asked pause, for "jane".
  wait.release(wait.asked().size() - 1);
  session.tasks.releaseAll();
  // The backend could not tell: the check's hint stays and "Continue" may be pressed.
  EXPECT_EQ(view.usernameField()->message(), FieldMessage::hint(QStringLiteral("Checking whether jane is free.")));
  EXPECT_TRUE(view.continueButton()->isEnabled());

  // A profile made meanwhile takes the name.
  session.backend->fail(std::nullopt);
  // A profile named "jana" is made directly through the model, so a later check for "jana" answers
  // that it is taken.
  auto made = session.model->chooseUsername("jana", "");
  session.tasks.releaseAll();
  ASSERT_TRUE(std::holds_alternative<SessionModel::Ready>(session.model->stage()));
  view.usernameField()->lineEdit()->selectAll();
  type(view.usernameField()->lineEdit(), QStringLiteral("jana"));
  wait.release(wait.asked().size() - 1);
  session.tasks.releaseAll();
  EXPECT_EQ(view.usernameField()->message(), FieldMessage::problem(QStringLiteral("jana is taken. Choose another.")));
  EXPECT_FALSE(view.continueButton()->isEnabled());
  // Counts started tasks so the test can show that Return with a taken name starts nothing.
  const auto before = session.tasks.started();
  QTest::keyClick(view.usernameField()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(session.tasks.started(), before);
  picture(view, "choose-username-taken-dark");

  // Sign out starts a task, and the model is signed out once it is released.
  QTest::mouseClick(view.signOutButton(), Qt::LeftButton);
  session.tasks.releaseAll();
  EXPECT_EQ(session.model->stage(), SessionModel::Stage(SessionModel::SignedOut{}));
}

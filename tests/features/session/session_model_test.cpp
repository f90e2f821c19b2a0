/*
 * Tests of the session model's stages, notices and working flag, each over a Session fixture that
 * wraps an in-memory backend in a recording one and pairs it with an executor. InlineTasks runs
 * each backend call as soon as it is started, while HeldTasks keeps calls until the test releases
 * them, which is how operations are caught while still out. The model is driven through its
 * coroutines with QCoro::waitFor. Account-stream values reach it only when the event loop runs,
 * through pump. Checks read the stage variant, the notice and the calls the recording backend
 * logged.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/recording_backend.hpp"
#include "runtime/tasks.hpp"
#include "session/session_model.hpp"

using namespace qv;
using qv::testing::RecordingBackend;
using Stage = SessionModel::Stage;

namespace {

// Hands the queued stream values to the model.
void pump() {
  // Three rounds of event processing, because handling one queued value can queue further work
  // before the checks run.
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

// Built once per executor type, so the same tests can run calls at once or hold them.
template <typename Executor>
struct Session {
  // Logs each call as its arguments joined by "|", readable per operation through calls(name);
  // inner is the wrapped in-memory backend that tests change directly.
  std::shared_ptr<RecordingBackend> backend;
  // Declared between backend and model, so it is constructed before the model is built from it.
  Executor tasks;
  std::shared_ptr<SessionModel> model;

  // By default nobody is signed in, so start ends in SignedOut.
  explicit Session(std::shared_ptr<InMemoryBackend> inner = InMemoryBackend::create())
      : backend(std::make_shared<RecordingBackend>(std::move(inner))),
        model(std::make_shared<SessionModel>(backend, tasks)) {}
  // Signed in as "ana" with a profile, and started.
  static std::unique_ptr<Session> ready() {
    // The pump after start hands the model the stream values queued while it started.
    auto session = std::make_unique<Session>(InMemoryBackend::signedIn("ana"));
    QCoro::waitFor(session->model->start());
    pump();
    return session;
  }
  // Dereferences the inner backend's account, so it needs someone signed in.
  Account current() const { return *backend->inner->currentAccount(); }
};

using Inline = Session<InlineTasks>;
using Held = Session<HeldTasks>;

// Gives "(none)" when there is no notice, so a failed comparison still prints both sides.
std::string noticeText(const SessionModel& model) { return model.notice() ? model.notice()->text : "(none)"; }

}  // namespace

// Sign-up records the email and password, moves to AwaitingConfirmation with exactly one
// stageChanged, and resending reuses the remembered email.
TEST(SessionModel, SignUpSendsTheTrimmedLowerCasedEmailAndTheUntouchedPasswordThenResends) {
  Inline session;
  QSignalSpy stageChanges(session.model.get(), &SessionModel::stageChanged);
  QCoro::waitFor(session.model->signUp(" Ana@Example.ORG\n", "open sesame  "));

  EXPECT_EQ(session.backend->calls("signUp"), std::vector<std::string>{"ana@example.org|open sesame  "});
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::AwaitingConfirmation{"ana@example.org"}});
  EXPECT_EQ(stageChanges.count(), 1);
  EXPECT_FALSE(session.model->notice());

  QCoro::waitFor(session.model->resendConfirmation());
  EXPECT_EQ(session.backend->calls("resendConfirmation"), std::vector<std::string>{"ana@example.org"});
  ASSERT_TRUE(session.model->notice());
  EXPECT_EQ(*session.model->notice(), Notice::success("We sent the email again."));
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::AwaitingConfirmation{"ana@example.org"}});
  EXPECT_FALSE(session.model->isWorking());
}

// Without start the stage is still Loading, so resending has no email to use.
TEST(SessionModel, ResendingOutsideTheConfirmationStepCallsNothing) {
  Inline session;
  QCoro::waitFor(session.model->resendConfirmation());
  EXPECT_TRUE(session.backend->calls().empty());
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::Loading{}});
}

// With held calls a second sign-in and a sign-out are refused while the first sign-in is out, but
// the GitHub address and backToSignIn still act.
TEST(SessionModel, WhileAnOperationIsOutOthersAreRefusedAndBackToSignInActsAtOnce) {
  Held session;
  auto signingIn = session.model->signIn("ana@example.org", "open sesame 1");
  // One started task is the sign-in, still held.
  ASSERT_EQ(session.tasks.started(), 1u);
  EXPECT_TRUE(session.model->isWorking());

  session.backend->fail("makeGitHubSignInURL", BackendError::of(BackendError::Case::offline));
  // The failing GitHub address call returns nothing and sets a notice, which is kept to show the
  // refusals below add none.
  EXPECT_FALSE(session.model->gitHubSignInURL());  // not guarded: runs and leaves its notice
  ASSERT_TRUE(session.model->notice());
  const auto noticeBefore = *session.model->notice();

  auto second = session.model->signIn("bo@example.org", "open sesame 2");
  auto signingOut = session.model->signOut();
  // Still one started task: the refused calls start nothing.
  EXPECT_EQ(session.tasks.started(), 1u);
  EXPECT_TRUE(session.backend->calls("signIn").empty());  // the first is still held
  EXPECT_TRUE(session.backend->calls("signOut").empty());
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::Loading{}});
  EXPECT_EQ(session.model->notice(), noticeBefore);

  // Acts at once even while the sign-in is held, clearing the notice but leaving the working flag
  // set.
  session.model->backToSignIn();
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::SignedOut{}});
  EXPECT_FALSE(session.model->notice());
  EXPECT_TRUE(session.model->isWorking());

  session.tasks.releaseAll();
  EXPECT_EQ(session.backend->calls("signIn"), std::vector<std::string>{"ana@example.org|open sesame 1"});
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::ChoosingUsername{session.current()}});
  EXPECT_FALSE(session.model->isWorking());
}

TEST(SessionModel, AFailedOperationKeepsTheStageAndWordsTheError) {
  struct Case {
    std::string operation;
    BackendError::Case error;
    std::function<QCoro::Task<void>(SessionModel&)> run;
    std::string text;
  };
  // One row per operation, each with the error injected and the text its notice must show.
  const std::vector<Case> cases = {
      {"signIn", BackendError::Case::wrongCredentials,
       [](SessionModel& model) { return model.signIn("ana@example.org", "wrong password"); },
       "The email address or the password is not right."},
      {"signUp", BackendError::Case::emailInUse,
       [](SessionModel& model) { return model.signUp("ana@example.org", "open sesame 1"); },
       "An account with this email address exists already. Sign in instead."},
      {"completeSignIn", BackendError::Case::emailNotConfirmed,
       [](SessionModel& model) { return model.completeSignIn("quorvalent://auth-callback?code=1"); },
       "Confirm your email address first. Use the link in the email we sent when you signed up."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.operation);
    Inline session;
    // Started so the stage is SignedOut, which a failed operation must keep.
    QCoro::waitFor(session.model->start());
    // Makes the next call of that operation fail with the given error.
    session.backend->fail(test.operation, BackendError::of(test.error));
    QCoro::waitFor(test.run(*session.model));
    EXPECT_EQ(session.model->stage(), Stage{SessionModel::SignedOut{}});
    EXPECT_EQ(noticeText(*session.model), test.text);
    EXPECT_FALSE(session.model->isWorking());
  }

  // Signing out that fails leaves the person signed in.
  auto ready = Inline::ready();
  // Inline::ready ends in the Ready stage, which a failed sign-out must keep.
  const Stage before = ready->model->stage();
  ready->backend->fail("signOut", BackendError::of(BackendError::Case::offline));
  QCoro::waitFor(ready->model->signOut());
  EXPECT_EQ(ready->model->stage(), before);
  EXPECT_TRUE(ready->model->notice());
}

// A whitespace-only display name is sent as absent, and the Ready stage is built from the chosen
// values without reading the profile back.
TEST(SessionModel, ChoosingAUsernameSendsABlankDisplayNameAsAbsentAndReadsNoProfileAfter) {
  Inline session;
  QCoro::waitFor(session.model->signIn("ana@example.org", "open sesame 1"));
  const Account account = session.current();
  ASSERT_EQ(session.model->stage(), Stage{SessionModel::ChoosingUsername{account}});
  // Cleared so only the calls made by chooseUsername remain.
  session.backend->clearCalls();

  QCoro::waitFor(session.model->chooseUsername("ana", " \t"));
  // Unfiltered calls are logged as the operation, a space, then the arguments.
  EXPECT_EQ(session.backend->calls(), std::vector<std::string>{"createProfile ana|none"});
  const auto* ready = std::get_if<SessionModel::Ready>(&session.model->stage());
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->account, account);
  EXPECT_EQ(ready->profile.username, "ana");
  EXPECT_EQ(ready->profile.displayName, std::nullopt);
}

// chooseUsername is refused in SignedOut, and a taken username leaves the stage at
// ChoosingUsername with a notice.
TEST(SessionModel, ChoosingAUsernameTrimsTheDisplayNameAndIsRefusedOutsideItsStage) {
  Inline session;
  QCoro::waitFor(session.model->start());
  QCoro::waitFor(session.model->chooseUsername("ana", "Ana"));
  EXPECT_EQ(session.backend->calls("createProfile").size(), 0u);
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::SignedOut{}});

  QCoro::waitFor(session.model->signIn("ana@example.org", "open sesame 1"));
  session.backend->fail("createProfile", BackendError::alreadyTaken());
  // The leading em space and the newline are trimmed, so the backend receives "Ana Lima", logged
  // in quotes.
  QCoro::waitFor(session.model->chooseUsername("ana", "\u2003Ana Lima\n"));
  EXPECT_EQ(session.backend->calls("createProfile"), std::vector<std::string>{"ana|\"Ana Lima\""});
  EXPECT_EQ(noticeText(*session.model), "This is taken already. Choose another.");
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::ChoosingUsername{session.current()}});
}

// Changes made by the backend itself arrive through the account stream, and a sign-out that comes
// this way keeps the current notice.
TEST(SessionModel, ASignInThatEndsElsewhereSignsOutAndKeepsTheNotice) {
  auto session = Inline::ready();
  ASSERT_TRUE(std::holds_alternative<SessionModel::Ready>(session->model->stage()));
  // Without an error argument, the next call fails with a default error.
  session->backend->fail("makeGitHubSignInURL");
  session->model->gitHubSignInURL();
  const auto notice = session->model->notice();
  ASSERT_TRUE(notice);

  // Goes to the inner backend, so the recording layer logs no call and only the stream tells the
  // model.
  session->backend->inner->signOut();  // by the backend itself, not through the model
  pump();
  EXPECT_EQ(session->model->stage(), Stage{SessionModel::SignedOut{}});
  EXPECT_EQ(session->model->notice(), notice);

  // A sign-in that starts elsewhere is followed too.
  session->backend->fail(std::nullopt);
  session->backend->inner->signIn("bo@example.org", "");
  pump();
  EXPECT_EQ(session->model->stage(), Stage{SessionModel::ChoosingUsername{session->current()}});
}

// Stream values that do not match the backend's current account, or repeat it, leave the stage
// alone and read no profile.
TEST(SessionModel, StaleAndRepeatedEventsChangeNothing) {
  auto session = Inline::ready();
  const Stage before = session->model->stage();
  session->backend->clearCalls();

  // Another account's id while the backend still has the first: stale. Fed from another thread.
  std::thread([&] { session->backend->deliver(Account{UUID::random(), "bo@example.org", std::nullopt}); }).join();
  // No account while the backend still has one: stale as well.
  session->backend->deliver(std::nullopt);
  // The same account again: nothing to read.
  session->backend->deliver(session->current());
  pump();

  EXPECT_EQ(session->model->stage(), before);
  EXPECT_TRUE(session->backend->calls("readProfile").empty());
}

// A second stream value waits until the first one's profile read finishes, and then finds the
// stage already resolved.
TEST(SessionModel, StreamValuesAreHandledOneAtATimeInOrder) {
  Held session;
  QCoro::waitFor(session.model->start());  // nobody signed in: no blocking call needed
  pump();
  ASSERT_EQ(session.model->stage(), Stage{SessionModel::SignedOut{}});

  session.backend->inner->signIn("ana@example.org", "");
  pump();
  // The first value's profile read is held, so the model is still handling that value.
  ASSERT_EQ(session.tasks.held(), 1u);  // the profile read of the first value
  session.backend->deliver(session.current());
  pump();
  // Still one started task: the second value has not begun.
  EXPECT_EQ(session.tasks.started(), 1u);  // the second value waits for the first

  session.tasks.releaseAll();
  pump();
  // After the release no further read is started for the second value.
  EXPECT_EQ(session.tasks.started(), 1u);  // then finds the stage already resolved
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::ChoosingUsername{session.current()}});
}

// A second start resolves the stage again with its own profile read, but keeps the one listener
// and the one stream.
TEST(SessionModel, StartResolvesAgainButListensOnceAndDestroyingTheModelStopsTheStream) {
  auto session = Inline::ready();
  const auto listener = session->model->listening();
  ASSERT_TRUE(listener);
  QCoro::waitFor(session->model->start());
  EXPECT_EQ(session->model->listening(), listener);
  EXPECT_EQ(session->backend->calls("streamAccountChanges").size(), 1u);
  EXPECT_EQ(session->backend->calls("readProfile").size(), 2u);

  // Queues a value that is never handled, to show that destroying the model closes the stream
  // anyway.
  session->backend->inner->signOut();  // a value queued and never handled
  ASSERT_EQ(session->backend->openStreams(), 1u);
  // Dropping the fixture's only shared owner destroys the model.
  session->model.reset();
  EXPECT_EQ(session->backend->openStreams(), 0u);
  pump();
  EXPECT_FALSE(listener->isRunning());
}

// A failed profile read during start gives SignedOut and the notice made from that error.
TEST(SessionModel, StartWhoseProfileReadFailsEndsSignedOutWithItsNotice) {
  Inline session(InMemoryBackend::signedIn("ana"));
  session.backend->fail("readProfile", BackendError::of(BackendError::Case::offline));
  QCoro::waitFor(session.model->start());
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::SignedOut{}});
  ASSERT_TRUE(session.model->notice());
  EXPECT_EQ(*session.model->notice(), Notice::fromError(BackendError::of(BackendError::Case::offline)));
  EXPECT_FALSE(session.model->isWorking());
}

// Availability is checked locally before the backend: "ab" is refused without a call, and a
// failing backend gives no answer and sets no notice.
TEST(SessionModel, UsernameAvailabilityAndProblems) {
  auto session = Inline::ready();  // "ana" is taken
  session->backend->clearCalls();
  EXPECT_EQ(QCoro::waitFor(session->model->isUsernameAvailable("ab")), false);
  EXPECT_TRUE(session->backend->calls().empty());
  EXPECT_EQ(QCoro::waitFor(session->model->isUsernameAvailable("ana")), false);
  EXPECT_EQ(QCoro::waitFor(session->model->isUsernameAvailable("bo-lima")), true);

  session->backend->fail("isUsernameAvailable");
  EXPECT_EQ(QCoro::waitFor(session->model->isUsernameAvailable("bo-lima")), std::nullopt);
  EXPECT_FALSE(session->model->notice());

  EXPECT_EQ(session->model->usernameProblem("bo-lima"), std::nullopt);
  // Local name rules: "ab" is too short and "Ana" has a capital letter, which counts as a
  // character problem.
  EXPECT_EQ(session->model->usernameProblem("ab"), Explanation::explainNameProblem(NameRule::Problem::tooShort));
  EXPECT_EQ(session->model->usernameProblem("Ana"), Explanation::explainNameProblem(NameRule::Problem::characters));
}

// The confirmation phrase is trimmed and compared without case, but inner spaces and extra
// characters must match exactly, and an empty entry fails.
TEST(SessionModel, DeletingTheAccountSignsOutWithASuccessNotice) {
  auto session = Inline::ready();
  for (const auto& [typed, confirmed] : std::vector<std::pair<std::string, bool>>{
           {"  Delete My Account\n", true}, {"delete my account", true}, {"delete my account!", false},
           {"delete  my account", false}, {"", false}}) {
    EXPECT_EQ(session->model->isDeletionConfirmed(typed), confirmed) << typed;
  }
  QCoro::waitFor(session->model->deleteAccount());
  EXPECT_EQ(session->model->stage(), Stage{SessionModel::SignedOut{}});
  EXPECT_EQ(session->model->notice(), Notice::success("Your account is deleted."));
  EXPECT_EQ(session->backend->inner->currentAccount(), std::nullopt);
}

// The GitHub address comes from the backend unchanged, and the callback address is passed on as
// given.
TEST(SessionModel, GitHubSignInGivesTheAddressAndCompletesThroughTheCallback) {
  Inline session;
  QCoro::waitFor(session.model->start());
  EXPECT_EQ(session.model->gitHubSignInURL(), std::string(InMemoryBackend::gitHubSignInURL));
  QCoro::waitFor(session.model->completeSignIn("quorvalent://auth-callback?code=1"));
  EXPECT_EQ(session.backend->calls("completeSignIn"), std::vector<std::string>{"quorvalent://auth-callback?code=1"});
  EXPECT_EQ(session.model->stage(), Stage{SessionModel::ChoosingUsername{session.current()}});
}

#pragma once
// Where the person stands in signing in: nobody signed in, waiting for the address to be
// confirmed, signed in without a username yet, or signed in with a profile. Runs the sign-in,
// sign-up, GitHub sign-in, username, sign-out and deletion operations, and follows the sign-in
// changes the backend reports by itself (a sign-in that ends or starts elsewhere).

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backend/backend.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/tasks.hpp"
#include "wording/notice.hpp"

namespace qv {

class SessionModel final : public ObservableModel, public std::enable_shared_from_this<SessionModel> {
  Q_OBJECT

 public:
  // An account was created; the confirmation e-mail went to `email`, as it was sent.
  struct AwaitingConfirmation {
    std::string email;
    friend bool operator==(const AwaitingConfirmation&, const AwaitingConfirmation&) = default;
  };
  // Signed in, but the account has no profile yet.
  struct ChoosingUsername {
    Account account;
    friend bool operator==(const ChoosingUsername&, const ChoosingUsername&) = default;
  };
  struct Ready {
    Account account;
    Profile profile;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  // Before the first resolution at start.
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
  };
  using Stage = std::variant<AwaitingConfirmation, ChoosingUsername, Ready, Loading, SignedOut>;

  static constexpr std::string_view deletionPhrase = "delete my account";

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  SessionModel(std::shared_ptr<Backend> backend, Tasks& tasks);
  // Stops the stream of sign-in changes; values not handled yet are dropped.
  ~SessionModel() override;

  const Stage& stage() const { return stage_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  const std::optional<TaskHandle>& listening() const { return listening_; }

  // Resolves the stage from the current sign-in; the first call also starts following the
  // backend's sign-in changes.
  QCoro::Task<void> start();
  QCoro::Task<void> signIn(std::string email, std::string password);
  QCoro::Task<void> signUp(std::string email, std::string password);
  QCoro::Task<void> resendConfirmation();
  // None clears the notice; an equal notice tells no one.
  void setNotice(std::optional<Notice> notice) { set(notice_, std::move(notice)); }
  // Leaves the confirmation step for the sign-in form, at once, even while an operation runs.
  void backToSignIn();
  // The address to open in the browser, or none (with a problem notice).
  std::optional<std::string> gitHubSignInURL();
  QCoro::Task<void> completeSignIn(std::string callbackURL);
  std::optional<std::string> usernameProblem(std::string_view username) const;
  // Yes or no; none when the backend could not tell.
  QCoro::Task<std::optional<bool>> isUsernameAvailable(std::string username);
  QCoro::Task<void> chooseUsername(std::string username, std::string displayName);
  QCoro::Task<void> signOut();
  bool isDeletionConfirmed(std::string_view typed) const;
  QCoro::Task<void> deleteAccount();

 Q_SIGNALS:
  // Emitted, besides changed(), when the stage changes.
  void stageChanged();

 private:
  struct Inbox;
  using Work = std::function<QCoro::Task<BackendResult<void>>()>;

  // The busy frame: refused while another guarded operation runs; clears the notice, runs
  // `work`, turns its failure into the notice. Arguments are named objects the caller keeps
  // until the task ends: g++ 12 may destroy a temporary in an awaited call twice.
  QCoro::Task<void> guarded(Work& work);
  // Callers keep `account` alive until the returned task ends.
  QCoro::Task<void> resolve(const std::optional<Account>& account);
  QCoro::Task<void> accountChanged(const AccountChange& change);
  static QCoro::Task<void> listen(std::shared_ptr<Inbox> inbox, std::weak_ptr<SessionModel> model);

  void setStage(Stage stage);
  void setWorking(bool working) { set(isWorking_, working); }

  std::shared_ptr<Backend> backend_;
  Tasks& tasks_;
  Stage stage_ = Loading{};
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  std::optional<TaskHandle> listening_;
  std::shared_ptr<Inbox> inbox_;
  AccountStream stream_;
};

}  // namespace qv

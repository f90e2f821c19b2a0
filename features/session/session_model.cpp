#include "session/session_model.hpp"

#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <utility>

#include "settings/name_rules.hpp"
#include "text/unicode_text.hpp"
#include "wording/explanation.hpp"

namespace qv {

namespace {

// E-mails lose white space at both ends and are compared in lower case.
std::string normalizedEmail(std::string_view email) {
  return text::lowercased(text::trimWhitespaceAndNewlines(email));
}

std::optional<UUID> idOf(const AccountChange& account) {
  if (!account) return std::nullopt;
  return account->id;
}

}  // namespace

// The sign-in changes handed to the user-interface thread, waiting for the listener, which
// takes them one at a time in order.
struct SessionModel::Inbox {
  std::deque<AccountChange> values;
  std::coroutine_handle<> waiting;
  bool ended = false;

  void push(AccountChange value) {
    values.push_back(std::move(value));
    wake();
  }
  void end() {
    ended = true;
    wake();
  }
  void wake() {
    if (auto handle = std::exchange(waiting, {})) handle.resume();
  }

  // Resumes when a value is there or the stream has ended.
  struct Next {
    Inbox& inbox;
    bool await_ready() const noexcept { return !inbox.values.empty() || inbox.ended; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { inbox.waiting = handle; }
    void await_resume() const noexcept {}
  };
};

SessionModel::SessionModel(std::shared_ptr<Backend> backend, Tasks& tasks)
    : backend_(std::move(backend)), tasks_(tasks) {}

SessionModel::~SessionModel() {
  // After stop() the handler is never called again, so no queued call can outlive the model
  // (Qt drops the calls already queued to it).
  stream_.stop();
  if (inbox_) inbox_->end();
}

void SessionModel::setStage(Stage stage) {
  if (set(stage_, std::move(stage))) Q_EMIT stageChanged();
}

QCoro::Task<void> SessionModel::guarded(Work& work) {
  auto self = shared_from_this();
  if (isWorking_) co_return;
  setWorking(true);
  setNotice(std::nullopt);
  const auto result = co_await work();
  if (!result) setNotice(Notice::fromError(result.error()));
  setWorking(false);
}

QCoro::Task<void> SessionModel::resolve(const std::optional<Account>& account) {
  auto self = shared_from_this();
  if (!account) {
    if (!std::holds_alternative<AwaitingConfirmation>(stage_)) setStage(SignedOut{});
    co_return;
  }
  auto readingProfile = tasks_.run([backend = backend_.get()] { return backend->readProfile(); });
  const auto profile = co_await readingProfile;
  if (!profile) {
    setStage(SignedOut{});
    setNotice(Notice::fromError(profile.error()));
  } else if (*profile) {
    setStage(Ready{*account, **profile});
  } else {
    setStage(ChoosingUsername{*account});
  }
}

QCoro::Task<void> SessionModel::start() {
  auto self = shared_from_this();
  const auto current = backend_->currentAccount();
  co_await resolve(current);
  if (listening_) co_return;
  inbox_ = std::make_shared<Inbox>();
  // The handler runs on the feeding thread and only queues the value to this model's thread.
  stream_ = backend_->streamAccountChanges([this, weak = weak_from_this()](const AccountChange& change) {
    QMetaObject::invokeMethod(
        this,
        [weak, change] {
          if (auto model = weak.lock()) model->inbox_->push(change);
        },
        Qt::QueuedConnection);
  });
  set(listening_, TaskHandle::start([inbox = inbox_, weak = weak_from_this()](std::stop_token) {
    return listen(inbox, weak);
  }));
}

QCoro::Task<void> SessionModel::listen(std::shared_ptr<Inbox> inbox, std::weak_ptr<SessionModel> model) {
  while (true) {
    co_await Inbox::Next{*inbox};
    if (inbox->values.empty()) co_return;  // the stream ended
    AccountChange change = std::move(inbox->values.front());
    inbox->values.pop_front();
    // The model is held only while it handles the value, never while waiting for the next.
    if (auto self = model.lock()) co_await self->accountChanged(change);
  }
}

QCoro::Task<void> SessionModel::accountChanged(const AccountChange& change) {
  auto self = shared_from_this();
  // A value the backend's current sign-in no longer agrees with is stale.
  if (idOf(change) != idOf(backend_->currentAccount())) co_return;
  const Account* held = nullptr;
  if (const auto* choosing = std::get_if<ChoosingUsername>(&stage_)) held = &choosing->account;
  if (const auto* ready = std::get_if<Ready>(&stage_)) held = &ready->account;
  if (held) {
    if (change && change->id == held->id) co_return;
  } else if (!std::holds_alternative<Loading>(stage_) && !change) {
    co_return;
  }
  co_await resolve(change);
}

QCoro::Task<void> SessionModel::signIn(std::string email, std::string password) {
  Work work = [this, email = normalizedEmail(email), password]() -> QCoro::Task<BackendResult<void>> {
    auto signingIn = tasks_.run([&, backend = backend_.get()] { return backend->signIn(email, password); });
    const auto account = co_await signingIn;
    if (!account) co_return std::unexpected(account.error());
    const std::optional<Account> signedIn = *account;
    co_await resolve(signedIn);
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

QCoro::Task<void> SessionModel::signUp(std::string email, std::string password) {
  Work work = [this, email = normalizedEmail(email), password]() -> QCoro::Task<BackendResult<void>> {
    auto signingUp = tasks_.run([&, backend = backend_.get()] { return backend->signUp(email, password); });
    const auto result = co_await signingUp;
    if (!result) co_return std::unexpected(result.error());
    if (result->isSignedIn()) {
      co_await resolve(result->account);
    } else {
      setStage(AwaitingConfirmation{email});
    }
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

QCoro::Task<void> SessionModel::resendConfirmation() {
  const auto* awaiting = std::get_if<AwaitingConfirmation>(&stage_);
  if (!awaiting) co_return;
  Work work = [this, email = awaiting->email]() -> QCoro::Task<BackendResult<void>> {
    auto resending = tasks_.run([&, backend = backend_.get()] { return backend->resendConfirmation(email); });
    const auto sent = co_await resending;
    if (!sent) co_return std::unexpected(sent.error());
    setNotice(Notice::success("We sent the email again."));
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

void SessionModel::backToSignIn() {
  setStage(SignedOut{});
  setNotice(std::nullopt);
}

std::optional<std::string> SessionModel::gitHubSignInURL() {
  auto address = backend_->makeGitHubSignInURL();
  if (!address) {
    setNotice(Notice::fromError(address.error()));
    return std::nullopt;
  }
  return std::move(*address);
}

QCoro::Task<void> SessionModel::completeSignIn(std::string callbackURL) {
  Work work = [this, callbackURL = std::move(callbackURL)]() -> QCoro::Task<BackendResult<void>> {
    auto completing = tasks_.run([&, backend = backend_.get()] { return backend->completeSignIn(callbackURL); });
    const auto account = co_await completing;
    if (!account) co_return std::unexpected(account.error());
    const std::optional<Account> signedIn = *account;
    co_await resolve(signedIn);
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

std::optional<std::string> SessionModel::usernameProblem(std::string_view username) const {
  if (const auto problem = NameRule::problem(username)) return Explanation::explainNameProblem(*problem);
  return std::nullopt;
}

QCoro::Task<std::optional<bool>> SessionModel::isUsernameAvailable(std::string username) {
  auto self = shared_from_this();
  if (NameRule::problem(username)) co_return false;
  auto asking = tasks_.run([&, backend = backend_.get()] { return backend->isUsernameAvailable(username); });
  const auto available = co_await asking;
  if (!available) co_return std::nullopt;
  co_return *available;
}

QCoro::Task<void> SessionModel::chooseUsername(std::string username, std::string displayName) {
  const auto* choosing = std::get_if<ChoosingUsername>(&stage_);
  if (!choosing) co_return;
  std::optional<std::string> shown;
  if (const auto trimmed = text::trimWhitespaceAndNewlines(displayName); !trimmed.empty()) shown.emplace(trimmed);
  Work work = [this, account = choosing->account, username = std::move(username),
                    shown = std::move(shown)]() -> QCoro::Task<BackendResult<void>> {
    auto creating = tasks_.run([&, backend = backend_.get()] { return backend->createProfile(username, shown); });
    const auto profile = co_await creating;
    if (!profile) co_return std::unexpected(profile.error());
    setStage(Ready{account, *profile});
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

QCoro::Task<void> SessionModel::signOut() {
  Work work = [this]() -> QCoro::Task<BackendResult<void>> {
    auto signingOut = tasks_.run([backend = backend_.get()] { return backend->signOut(); });
    const auto done = co_await signingOut;
    if (!done) co_return std::unexpected(done.error());
    setStage(SignedOut{});
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

bool SessionModel::isDeletionConfirmed(std::string_view typed) const {
  return text::lowercased(text::trimWhitespaceAndNewlines(typed)) == deletionPhrase;
}

QCoro::Task<void> SessionModel::deleteAccount() {
  Work work = [this]() -> QCoro::Task<BackendResult<void>> {
    auto deleting = tasks_.run([backend = backend_.get()] { return backend->deleteAccount(); });
    const auto done = co_await deleting;
    if (!done) co_return std::unexpected(done.error());
    setStage(SignedOut{});
    setNotice(Notice::success("Your account is deleted."));
    co_return BackendResult<void>();
  };
  co_await guarded(work);
}

}  // namespace qv

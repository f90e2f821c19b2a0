#include "accounts/github_accounts_model.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "checkout/github_address.hpp"
#include "runtime/stop_after.hpp"
#include "text/unicode_text.hpp"
#include "wording/explanation.hpp"

namespace qv {

namespace {

// The pause between polls: GitHub's default of 5 seconds in place of an interval that is not
// positive, which would poll without a pause.
std::int64_t pollInterval(std::int64_t seconds) { return seconds > 0 ? seconds : 5; }

// How long a poll may run when the code has less time left, or none: the one sent as it ends.
constexpr std::int64_t lastPollSeconds = 5;

}  // namespace

GitHubAccountsModel::GitHubAccountsModel(GitHubClient client, SecretStore& secrets, std::string clientID,
                                         std::string appName, GitHubTokenSource::Clock now, Wait& wait, Tasks& tasks)
    : client_(client),
      tokens_(std::move(client), secrets, clientID, now),
      clientID_(std::move(clientID)),
      appName_(std::move(appName)),
      now_(std::move(now)),
      wait_(wait),
      tasks_(tasks) {}

QCoro::Task<GitHubTokenSourceResult<void>> GitHubAccountsModel::readAccounts() {
  auto self = shared_from_this();
  auto listing = tasks_.run([tokens = &tokens_] { return tokens->loadAccounts(); });
  const auto listed = co_await listing;
  if (!listed) co_return std::unexpected(listed.error());
  std::vector<GitHubUser> users;
  for (const auto& account : *listed) users.push_back(account.user);
  set(accounts_, std::move(users));
  co_return GitHubTokenSourceResult<void>();
}

QCoro::Task<void> GitHubAccountsModel::load() {
  auto self = shared_from_this();
  const auto loaded = co_await readAccounts();
  if (!loaded) replace(notice_, Notice::fromError(loaded.error()));
}

void GitHubAccountsModel::connect() {
  // The attempt held so far ends as a cancelled attempt does; a pause it is in ends at once.
  if (attempt_) attempt_->cancel();
  const std::uint64_t serial = heldAttempt_ = ++lastAttempt_;
  // Holds the model weakly until it starts, which it does at once.
  auto started = TaskHandle::start([weak = weak_from_this(), serial](std::stop_token stop) -> QCoro::Task<void> {
    auto model = weak.lock();
    if (!model) co_return;
    auto running = model->runAttempt(serial, stop);  // named, as the pause below
    co_await running;
  });
  set(attempt_, std::move(started));
}

void GitHubAccountsModel::cancelConnecting() {
  if (attempt_) attempt_->cancel();
  heldAttempt_ = 0;
  set(attempt_, std::nullopt);
  set(connecting_, Connecting::idle());
}

QCoro::Task<void> GitHubAccountsModel::runAttempt(std::uint64_t serial, std::stop_token stop) {
  auto self = shared_from_this();
  // An attempt that is no longer held shows nothing: a newer attempt's code may be on screen.
  const auto show = [this, serial](Connecting state) {
    if (heldAttempt_ == serial) set(connecting_, std::move(state));
  };
  const auto fail = [&show](const auto& error) { show(Connecting::failed(Explanation::explainError(error))); };

  // The code's time runs from the moment it is asked for.
  const GitHubTime asked = now_();
  auto askingForCode = tasks_.run([&] { return client_.requestDeviceCode(clientID_, stop); });
  const auto code = co_await askingForCode;
  if (!code) co_return fail(code.error());
  show(Connecting::showingCode(*code));
  if (code->expiresIn <= 0) co_return show(Connecting::failed(std::string(codeTooOldText)));

  // The code's time runs out once it has passed, counted in pauses or on the clock, whichever
  // has run further: the pauses leave out the time the requests take. No pause goes past what
  // is left, so the pauses add up to the code's lifetime at most, and a dead code stays on
  // screen past its time for one poll of a few seconds at most, however long an interval GitHub asks for. With
  // the lifetime positive and the time spent not negative, no difference or sum here leaves
  // the 64 bits.
  std::int64_t paused = 0;
  const auto timeLeft = [&] {
    const std::int64_t onClock = std::chrono::duration_cast<std::chrono::seconds>(now_() - asked).count();
    return code->expiresIn - std::max({paused, onClock, std::int64_t{0}});
  };
  std::int64_t interval = pollInterval(code->interval);
  GitHubTokens tokens;
  while (true) {
    const std::int64_t left = timeLeft();
    if (left <= 0) co_return show(Connecting::failed(std::string(codeTooOldText)));
    const std::int64_t pauseSeconds = std::min(interval, left);
    // Named: g++ 12 may destroy an argument made inside a co_await expression twice.
    auto pause = wait_.wait(pauseSeconds, stop);
    const auto waited = co_await pause;
    if (!waited || stop.stop_requested()) co_return show(Connecting::idle());
    paused += pauseSeconds;
    // A poll still out when the code's time ends is stopped: an answer that trickles in would
    // otherwise keep the dead code on screen for as long as GitHub, or whoever answers, goes on
    // sending. The poll sent as the time ends still has a few seconds for its answer. Cancelling
    // the attempt stops its poll at once.
    const StopAfter codeEnds(std::chrono::seconds(std::max(timeLeft(), lastPollSeconds)));
    auto polling = tasks_.run([&] {
      std::stop_source either;
      std::stop_callback byCodesEnd(codeEnds.token(), [&either] { either.request_stop(); });
      std::stop_callback byCancelling(stop, [&either] { either.request_stop(); });
      return client_.pollDeviceFlow(clientID_, *code, interval, either.get_token());
    });
    const auto status = co_await polling;
    if (!status && codeEnds.passed()) co_return show(Connecting::failed(std::string(codeTooOldText)));
    if (!status) co_return fail(status.error());
    if (const auto* pending = std::get_if<DeviceFlow::pending>(&*status)) {
      if (timeLeft() <= 0) co_return show(Connecting::failed(std::string(codeTooOldText)));
      interval = pollInterval(pending->interval);
      continue;
    }
    if (std::holds_alternative<DeviceFlow::denied>(*status)) {
      co_return show(Connecting::failed(std::string(declinedText)));
    }
    if (std::holds_alternative<DeviceFlow::expired>(*status)) {
      co_return show(Connecting::failed(std::string(codeTooOldText)));
    }
    tokens = std::get<DeviceFlow::authorized>(*status).tokens;
    break;
  }

  auto askingWhose = tasks_.run([&] { return client_.currentUser(tokens.accessToken, stop); });
  const auto user = co_await askingWhose;
  if (!user) co_return fail(user.error());
  const ConnectedGitHubAccount account{*user, tokens};
  auto storing = tasks_.run([&] { return tokens_.storeAccount(account); });
  const auto stored = co_await storing;
  if (!stored) co_return fail(stored.error());
  show(Connecting::idle());
  // The stored account is listed also when a newer attempt holds the screen by now.
  co_await readAccounts();
  if (heldAttempt_ == serial) replace(notice_, Notice::success("Connected " + user->login + "."));
}

QCoro::Task<void> GitHubAccountsModel::disconnect(GitHubUser user) {
  auto self = shared_from_this();
  auto forgetting = tasks_.run([&] { return tokens_.forgetAccount(user.id); });
  const auto forgotten = co_await forgetting;
  if (!forgotten) {
    replace(notice_, Notice::fromError(forgotten.error()));
    co_return;
  }
  change(repositories_, [&](auto& repositories) { repositories.erase(user.id); });
  co_await load();
}

QCoro::Task<std::optional<std::string>> GitHubAccountsModel::accessToken(GitHubUser user) {
  auto self = shared_from_this();
  auto asking = tasks_.run([&] { return tokens_.accessToken(user.id); });
  auto token = co_await asking;
  if (!token) {
    replace(notice_, Notice::fromError(token.error()));
    co_return std::nullopt;
  }
  co_return std::move(*token);
}

QCoro::Task<std::optional<std::string>> GitHubAccountsModel::tokenForRepository(ManagedRepository repository) {
  auto self = shared_from_this();
  // An account whose loaded list holds the repository answers for it alone.
  for (const auto& [userID, list] : repositories_) {
    const bool holds = std::any_of(list.begin(), list.end(),
                                   [&](const GitHubRepository& each) { return each.id == repository.githubRepoId; });
    if (!holds) continue;
    const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                      [id = userID](const GitHubUser& user) { return user.id == id; });
    if (account == accounts_.end()) break;
    // Named: g++ 12 may destroy an argument made inside a co_await expression twice.
    auto giving = accessToken(*account);
    co_return co_await giving;
  }
  // Otherwise each account in turn, by what GitHub gives for the owner and name; their failures
  // are dropped in favour of the one message below.
  const std::vector<GitHubUser> candidates = accounts_;
  for (const GitHubUser& candidate : candidates) {
    auto askingToken = tasks_.run([&] { return tokens_.accessToken(candidate.id); });
    auto token = co_await askingToken;
    if (!token) continue;
    auto fetching = tasks_.run([&] { return client_.repository(repository.ownerLogin, repository.name, *token); });
    const auto fetched = co_await fetching;
    if (fetched && fetched->id == repository.githubRepoId) co_return std::move(*token);
  }
  replace(notice_, Notice::problem("None of the connected GitHub accounts can reach " + repository.fullName() +
                                   ". Connect an account that can, or install the GitHub app for that repository."));
  co_return std::nullopt;
}

QCoro::Task<void> GitHubAccountsModel::loadRepositories(GitHubUser user) {
  auto self = shared_from_this();
  set(isLoadingRepositories_, true);
  auto gathering = tasks_.run([&]() -> GitHubTokenSourceResult<std::vector<GitHubRepository>> {
    auto token = tokens_.accessToken(user.id);
    if (!token) return std::unexpected(token.error());
    auto installations = client_.installations(*token);
    if (!installations) return std::unexpected(installations.error());
    std::vector<GitHubRepository> all;
    for (const GitHubInstallation& installation : *installations) {
      auto some = client_.installationRepositories(installation.id, *token);
      if (!some) return std::unexpected(some.error());
      all.insert(all.end(), std::make_move_iterator(some->begin()), std::make_move_iterator(some->end()));
    }
    return all;
  });
  const auto gathered = co_await gathering;
  if (!gathered) {
    replace(notice_, Notice::fromError(gathered.error()));
  } else {
    std::vector<std::pair<std::string, GitHubRepository>> keyed;
    for (const GitHubRepository& each : *gathered) keyed.emplace_back(text::lowercased(each.fullName), each);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GitHubRepository> sorted;
    for (auto& [key, each] : keyed) sorted.push_back(std::move(each));
    change(repositories_, [&](auto& repositories) { repositories[user.id] = std::move(sorted); });
  }
  set(isLoadingRepositories_, false);
}

QCoro::Task<void> GitHubAccountsModel::loadAllRepositories() {
  auto self = shared_from_this();
  replace(notice_, std::nullopt);
  const std::vector<GitHubUser> users = accounts_;
  for (const GitHubUser& user : users) {
    auto loading = loadRepositories(user);
    co_await loading;
  }
}

std::optional<std::vector<GitHubRepository>> GitHubAccountsModel::repositoriesMatching(const GitHubUser& user,
                                                                                       std::string_view search) const {
  const auto loaded = repositories_.find(user.id);
  if (loaded == repositories_.end()) return std::nullopt;
  const std::string lowered = text::lowercased(search);
  const auto words = text::whitespaceSeparatedWords(lowered);
  std::vector<GitHubRepository> matching;
  for (const GitHubRepository& each : loaded->second) {
    const std::string name = text::lowercased(each.fullName);
    if (std::all_of(words.begin(), words.end(), [&](std::string_view word) { return name.contains(word); })) {
      matching.push_back(each);
    }
  }
  return matching;
}

std::optional<std::string> GitHubAccountsModel::installURL() const {
  return GitHubAppInstall::installURL(appName_, client_.web);
}

}  // namespace qv

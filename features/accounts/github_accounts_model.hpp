#pragma once
// The GitHub accounts connected on this computer: connecting one through GitHub's device flow
// (the person enters a code at GitHub while the model polls), the repositories each account
// reaches through the GitHub App's installations and the search over them, and the one place the
// rest of the application gets an access token for a registered repository.
//
// There is no busy flag, and operations leave the notice as it is when they start; only
// `loadAllRepositories` clears it. One connection attempt is held at a time: a new `connect`
// cancels the one before, and an attempt shows its code, its outcome and its notice only while
// it is the one held, so an attempt that ends after a newer one started never overwrites what the
// newer one shows. Cancelling stops the attempt's request under way (the code, a poll, or the
// question whose token GitHub gave), and a pause it is in, at once.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/github_token_source.hpp"
#include "backend/account_records.hpp"
#include "github/github_client.hpp"
#include "github/github_model.hpp"
#include "platform/secret_store.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "wording/notice.hpp"

namespace qv {

class GitHubAccountsModel final : public ObservableModel, public std::enable_shared_from_this<GitHubAccountsModel> {
  Q_OBJECT

 public:
  // Where a device-flow connection stands.
  struct Connecting {
    enum class Case {
      idle,         // neither a code nor a failure is shown
      showingCode,  // the person enters `code.userCode` at `code.verificationUri`
      failed,       // the last attempt connected nothing; `text` says why
    };
    Case kind = Case::idle;
    std::optional<GitHubDeviceCode> code;  // showingCode only
    std::string text;                      // failed only

    static Connecting idle() { return {}; }
    static Connecting showingCode(GitHubDeviceCode code) { return {Case::showingCode, std::move(code), {}}; }
    static Connecting failed(std::string text) { return {Case::failed, std::nullopt, std::move(text)}; }

    friend bool operator==(const Connecting&, const Connecting&) = default;
  };

  static constexpr std::string_view codeTooOldText = "The code is too old. Start again.";
  static constexpr std::string_view declinedText = "You declined at GitHub. Nothing was connected.";

  // Hold the model by `std::shared_ptr`. `secrets`, `wait` and `tasks` must outlive it. The token
  // source is built here from the client, the store, the client id and the clock; `appName` names
  // the GitHub App whose installation page `installURL` gives.
  GitHubAccountsModel(GitHubClient client, SecretStore& secrets, std::string clientID, std::string appName,
                      GitHubTokenSource::Clock now, Wait& wait, Tasks& tasks);

  // By login, lower-cased, as the token source lists them.
  const std::vector<GitHubUser>& accounts() const { return accounts_; }
  const Connecting& connecting() const { return connecting_; }
  // By GitHub user id: the repositories of every installation the account reaches, by full name
  // lower-cased. An entry stays until its account is disconnected or its repositories are read
  // again.
  const std::map<std::int64_t, std::vector<GitHubRepository>>& repositories() const { return repositories_; }
  bool isLoadingRepositories() const { return isLoadingRepositories_; }
  const std::optional<Notice>& notice() const { return notice_; }
  // The current or last connection attempt, until the next `connect` or `cancelConnecting`.
  const std::optional<TaskHandle>& attempt() const { return attempt_; }

  // Reads the connected accounts again; on failure the list stays and the notice says why.
  QCoro::Task<void> load();
  // Starts a new connection attempt, cancelling the one held; `connecting` changes when the new
  // attempt has its code.
  void connect();
  void cancelConnecting();
  // Forgets the account and its loaded repositories; a failure changes neither.
  QCoro::Task<void> disconnect(GitHubUser user);
  // The account's access token, or none after a problem notice.
  QCoro::Task<std::optional<std::string>> accessToken(GitHubUser user);
  // The access token of a connected account that reaches the registered repository: an account
  // whose loaded list holds its GitHub id, else the first account whose fetch of the owner and
  // name gives that id (another id under the name is another repository). None after a notice.
  QCoro::Task<std::optional<std::string>> tokenForRepository(ManagedRepository repository);
  QCoro::Task<void> loadRepositories(GitHubUser user);
  // Clears the notice, then loads every account's repositories in turn; one account's failure
  // does not stop the others, and the last failure's notice stays.
  QCoro::Task<void> loadAllRepositories();
  // The account's loaded repositories whose full name, lower-cased, holds every word of `search`
  // (lower-cased, cut at white space); all of them for a blank search; none before they are
  // loaded.
  std::optional<std::vector<GitHubRepository>> repositoriesMatching(const GitHubUser& user,
                                                                    std::string_view search) const;
  bool hasClientID() const { return !clientID_.empty(); }
  // The installation page of the GitHub App, or none for a name that cannot be an App's.
  std::optional<std::string> installURL() const;

 private:
  QCoro::Task<void> runAttempt(std::uint64_t serial, std::stop_token stop);
  // Replaces `accounts` with the token source's list; gives the failure, writing no notice.
  QCoro::Task<GitHubTokenSourceResult<void>> readAccounts();

  GitHubClient client_;
  GitHubTokenSource tokens_;
  std::string clientID_;
  std::string appName_;
  GitHubTokenSource::Clock now_;
  Wait& wait_;
  Tasks& tasks_;

  std::vector<GitHubUser> accounts_;
  Connecting connecting_;
  std::map<std::int64_t, std::vector<GitHubRepository>> repositories_;
  bool isLoadingRepositories_ = false;
  std::optional<Notice> notice_;
  std::optional<TaskHandle> attempt_;
  // Names the attempt held in `attempt_`; 0 when none is. An attempt starts before its handle is
  // stored, so it knows itself by this number.
  std::uint64_t heldAttempt_ = 0;
  std::uint64_t lastAttempt_ = 0;
};

}  // namespace qv

#pragma once
// A backend for model tests: an in-memory backend behind a recorder that logs every call with
// its arguments ("signIn ana@example.org|open sesame") and fails every call of the chosen
// operation with the chosen error, after logging it. Its account streams can also be fed by the
// test (`deliver`), from any thread, as the backend's own feed would.

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/in_memory_backend.hpp"

namespace qv::testing {

class RecordingBackend final : public Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<InMemoryBackend> inner = InMemoryBackend::create())
      : inner(std::move(inner)) {}

  std::shared_ptr<InMemoryBackend> inner;

  // Every later call of `operation` fails with `error`, or only those whose arguments, joined
  // by "|" as `calls` gives them, are `arguments`; `std::nullopt` ends the failing.
  void fail(std::optional<std::string> operation, BackendError error = BackendError::unexpected("down"),
            std::optional<std::string> arguments = std::nullopt) {
    std::lock_guard lock(mutex_);
    failing_ = std::move(operation);
    error_ = std::move(error);
    failingArguments_ = std::move(arguments);
  }
  // The calls so far, each its operation name and its arguments joined by "|".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls of one operation, arguments only.
  std::vector<std::string> calls(std::string_view operation) const {
    std::vector<std::string> found;
    const std::string prefix = std::string(operation) + " ";
    for (const auto& call : calls()) {
      if (call == operation) found.emplace_back();
      if (call.starts_with(prefix)) found.push_back(call.substr(prefix.size()));
    }
    return found;
  }
  void clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Feeds `change` to every open account stream handed out.
  void deliver(const AccountChange& change) {
    std::vector<std::shared_ptr<ChangeFeed<AccountChange>>> feeds;
    {
      std::lock_guard lock(mutex_);
      feeds = feeds_;
    }
    for (const auto& feed : feeds) feed->yield(change);
  }
  std::size_t openStreams() const {
    std::lock_guard lock(mutex_);
    return std::count_if(feeds_.begin(), feeds_.end(), [](const auto& feed) { return feed->isOpen(); });
  }

  std::optional<Account> currentAccount() const override {
    record("currentAccount", {});
    return inner->currentAccount();
  }
  AccountStream streamAccountChanges(std::function<void(const AccountChange&)> handler) override {
    record("streamAccountChanges", {});
    auto feed = std::make_shared<ChangeFeed<AccountChange>>(std::move(handler));
    {
      std::lock_guard lock(mutex_);
      feeds_.push_back(feed);
    }
    auto innerStream = std::make_shared<AccountStream>(
        inner->streamAccountChanges([feed](const AccountChange& change) { feed->yield(change); }));
    return AccountStream(feed, [innerStream] { innerStream->stop(); });
  }

  // clang-format off
  BackendResult<SignUpResult> signUp(std::string_view email, std::string_view password) override { return call("signUp", {email, password}, [&] { return inner->signUp(email, password); }); }
  BackendResult<Account> signIn(std::string_view email, std::string_view password) override { return call("signIn", {email, password}, [&] { return inner->signIn(email, password); }); }
  BackendResult<std::string> makeGitHubSignInURL() override { return call("makeGitHubSignInURL", {}, [&] { return inner->makeGitHubSignInURL(); }); }
  BackendResult<Account> completeSignIn(std::string_view callbackURL) override { return call("completeSignIn", {callbackURL}, [&] { return inner->completeSignIn(callbackURL); }); }
  BackendResult<void> resendConfirmation(std::string_view email) override { return call("resendConfirmation", {email}, [&] { return inner->resendConfirmation(email); }); }
  BackendResult<void> signOut() override { return call("signOut", {}, [&] { return inner->signOut(); }); }
  BackendResult<void> deleteAccount() override { return call("deleteAccount", {}, [&] { return inner->deleteAccount(); }); }
  BackendResult<std::optional<Profile>> readProfile() override { return call("readProfile", {}, [&] { return inner->readProfile(); }); }
  BackendResult<bool> isUsernameAvailable(std::string_view username) override { return call("isUsernameAvailable", {username}, [&] { return inner->isUsernameAvailable(username); }); }
  BackendResult<Profile> createProfile(std::string_view username, const std::optional<std::string>& displayName) override { return call("createProfile", {username, displayName ? "\"" + *displayName + "\"" : "none"}, [&] { return inner->createProfile(username, displayName); }); }
  BackendResult<std::optional<Profile>> findProfile(std::string_view username) override { return call("findProfile", {username}, [&] { return inner->findProfile(username); }); }
  BackendResult<std::vector<Organization>> listOrganizations() override { return call("listOrganizations", {}, [&] { return inner->listOrganizations(); }); }
  BackendResult<Organization> createOrganization(std::string_view slug, std::string_view name) override { return call("createOrganization", {slug, name}, [&] { return inner->createOrganization(slug, name); }); }
  BackendResult<std::optional<MemberRole>> fetchMyRole(const UUID& organizationId) override { return call("fetchMyRole", {organizationId.text()}, [&] { return inner->fetchMyRole(organizationId); }); }
  BackendResult<std::vector<Member>> listMembers(const UUID& organizationId) override { return call("listMembers", {organizationId.text()}, [&] { return inner->listMembers(organizationId); }); }
  BackendResult<void> changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) override { return call("changeMemberRole", {std::to_string(static_cast<int>(role)), userId.text(), organizationId.text()}, [&] { return inner->changeMemberRole(role, userId, organizationId); }); }
  BackendResult<void> removeMember(const UUID& userId, const UUID& organizationId) override { return call("removeMember", {userId.text(), organizationId.text()}, [&] { return inner->removeMember(userId, organizationId); }); }
  BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) override { return call("listProjects", {organizationId.text()}, [&] { return inner->listProjects(organizationId); }); }
  BackendResult<Project> createProject(std::string_view slug, std::string_view name, const UUID& organizationId) override { return call("createProject", {slug, name, organizationId.text()}, [&] { return inner->createProject(slug, name, organizationId); }); }
  BackendResult<std::vector<ManagedRepository>> listRepositories(const UUID& projectId) override { return call("listRepositories", {projectId.text()}, [&] { return inner->listRepositories(projectId); }); }
  BackendResult<ManagedRepository> registerRepository(const GitHubRepository& repository, const UUID& projectId, std::string_view githubToken) override { return call("registerRepository", {std::to_string(repository.id), projectId.text()}, [&] { return inner->registerRepository(repository, projectId, githubToken); }); }
  BackendResult<void> setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) override { return call("setSyncStrategy", {std::to_string(static_cast<int>(strategy)), repositoryId.text()}, [&] { return inner->setSyncStrategy(strategy, repositoryId); }); }
  BackendResult<void> removeRepository(const UUID& repositoryId) override { return call("removeRepository", {repositoryId.text()}, [&] { return inner->removeRepository(repositoryId); }); }
  BackendResult<void> storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) override { return call("storeLanguages", {std::to_string(languages.size()), repositoryId.text()}, [&] { return inner->storeLanguages(languages, repositoryId); }); }
  BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) override { return call("readSettings", {target.id.text(), std::to_string(static_cast<int>(kind))}, [&] { return inner->readSettings(target, kind); }); }
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override { return call("saveSettings", {layer.target.id.text(), std::to_string(static_cast<int>(layer.kind)), std::to_string(layer.version)}, [&] { return inner->saveSettings(layer); }); }
  BackendResult<std::optional<SyncState>> readSyncStates(const UUID& repositoryId, SettingsKind kind) override { return call("readSyncStates", {repositoryId.text(), std::to_string(static_cast<int>(kind))}, [&] { return inner->readSyncStates(repositoryId, kind); }); }
  BackendResult<void> recordSync(const SyncState& state) override { return call("recordSync", {std::to_string(static_cast<int>(state.kind))}, [&] { return inner->recordSync(state); }); }
  BackendResult<void> registerDevice(const DeviceRegistration& registration) override { return call("registerDevice", {}, [&] { return inner->registerDevice(registration); }); }
  BackendResult<void> reportDeviceFile(const DeviceReport& report, SettingsKind kind, const UUID& deviceId) override { return call("reportDeviceFile", {std::to_string(static_cast<int>(kind)), deviceId.text()}, [&] { return inner->reportDeviceFile(report, kind, deviceId); }); }
  BackendResult<std::vector<Device>> listDevices() override { return call("listDevices", {}, [&] { return inner->listDevices(); }); }
  BackendResult<void> removeDevice(const UUID& deviceId) override { return call("removeDevice", {deviceId.text()}, [&] { return inner->removeDevice(deviceId); }); }
  BackendResult<CreatedInvitation> sendInvitation(const InvitationRecipient& recipient, MemberRole role, const UUID& organizationId, const std::optional<Project>& project) override { return call("sendInvitation", {(recipient.kind == InvitationRecipient::Case::email ? "email:" : "username:") + recipient.text, std::to_string(static_cast<int>(role)), organizationId.text(), project ? project->id.text() : "none"}, [&] { return inner->sendInvitation(recipient, role, organizationId, project); }); }
  BackendResult<std::vector<SentInvitation>> listSentInvitations(const UUID& organizationId) override { return call("listSentInvitations", {organizationId.text()}, [&] { return inner->listSentInvitations(organizationId); }); }
  BackendResult<void> revokeInvitation(const UUID& invitationId) override { return call("revokeInvitation", {invitationId.text()}, [&] { return inner->revokeInvitation(invitationId); }); }
  BackendResult<std::vector<ReceivedInvitation>> listReceivedInvitations() override { return call("listReceivedInvitations", {}, [&] { return inner->listReceivedInvitations(); }); }
  BackendResult<void> acceptInvitation(const UUID& invitationId) override { return call("acceptInvitation", {invitationId.text()}, [&] { return inner->acceptInvitation(invitationId); }); }
  BackendResult<void> declineInvitation(const UUID& invitationId) override { return call("declineInvitation", {invitationId.text()}, [&] { return inner->declineInvitation(invitationId); }); }
  // clang-format on

 private:
  // Logs the call; gives its arguments joined by "|".
  std::string record(std::string_view operation, std::initializer_list<std::string_view> arguments) const {
    std::string joined;
    const char* separator = "";
    for (const auto argument : arguments) {
      joined += separator;
      joined += argument;
      separator = "|";
    }
    std::lock_guard lock(mutex_);
    calls_.push_back(arguments.size() == 0 ? std::string(operation) : std::string(operation) + " " + joined);
    return joined;
  }

  template <typename Run>
  auto call(std::string_view operation, std::initializer_list<std::string_view> arguments, Run run) -> decltype(run()) {
    const std::string joined = record(operation, arguments);
    {
      std::lock_guard lock(mutex_);
      if (failing_ == operation && (!failingArguments_ || *failingArguments_ == joined)) return std::unexpected(error_);
    }
    return run();
  }

  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
  std::optional<std::string> failing_;
  std::optional<std::string> failingArguments_;
  BackendError error_ = BackendError::unexpected("down");
  std::vector<std::shared_ptr<ChangeFeed<AccountChange>>> feeds_;
};

}  // namespace qv::testing

#pragma once
// An in-memory backend that logs its layer and sync-state calls ("readSettings organization
// statusline", "readSyncStates hooks", "recordSync agents", "saveSettings repository mcp",
// "storeLanguages") and fails the one call whose log line is `failing` with `error`, after
// logging it and running `onCall` with the line on the caller's thread (a test may hold a call
// there). Everything else goes to the wrapped backend.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/in_memory_backend.hpp"

namespace qv::testing {

class LoggingBackend final : public Backend {
 public:
  std::shared_ptr<InMemoryBackend> inner = InMemoryBackend::create();
  std::optional<std::string> failing;
  BackendError error = BackendError::unexpected("the backend is down");
  std::function<void(const std::string& line)> onCall;

  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) override {
    if (fails("readSettings " + text(target.scope) + " " + text(kind))) return std::unexpected(error);
    return inner->readSettings(target, kind);
  }
  BackendResult<std::optional<SyncState>> readSyncStates(const UUID& repositoryId, SettingsKind kind) override {
    if (fails("readSyncStates " + text(kind))) return std::unexpected(error);
    return inner->readSyncStates(repositoryId, kind);
  }
  BackendResult<void> recordSync(const SyncState& state) override {
    if (fails("recordSync " + text(state.kind))) return std::unexpected(error);
    return inner->recordSync(state);
  }
  BackendResult<void> storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) override {
    if (fails("storeLanguages")) return std::unexpected(error);
    return inner->storeLanguages(languages, repositoryId);
  }
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override {
    if (fails("saveSettings " + text(layer.target.scope) + " " + text(layer.kind))) return std::unexpected(error);
    return inner->saveSettings(layer);
  }

  // clang-format off
  std::optional<Account> currentAccount() const override { return inner->currentAccount(); }
  AccountStream streamAccountChanges(std::function<void(const AccountChange&)> handler) override { return inner->streamAccountChanges(std::move(handler)); }
  BackendResult<SignUpResult> signUp(std::string_view email, std::string_view password) override { return inner->signUp(email, password); }
  BackendResult<Account> signIn(std::string_view email, std::string_view password) override { return inner->signIn(email, password); }
  BackendResult<std::string> makeGitHubSignInURL() override { return inner->makeGitHubSignInURL(); }
  BackendResult<Account> completeSignIn(std::string_view callbackURL) override { return inner->completeSignIn(callbackURL); }
  BackendResult<void> resendConfirmation(std::string_view email) override { return inner->resendConfirmation(email); }
  BackendResult<void> signOut() override { return inner->signOut(); }
  BackendResult<void> deleteAccount() override { return inner->deleteAccount(); }
  BackendResult<std::optional<Profile>> readProfile() override { return inner->readProfile(); }
  BackendResult<bool> isUsernameAvailable(std::string_view username) override { return inner->isUsernameAvailable(username); }
  BackendResult<Profile> createProfile(std::string_view username, const std::optional<std::string>& displayName) override { return inner->createProfile(username, displayName); }
  BackendResult<std::optional<Profile>> findProfile(std::string_view username) override { return inner->findProfile(username); }
  BackendResult<std::vector<Organization>> listOrganizations() override { return inner->listOrganizations(); }
  BackendResult<Organization> createOrganization(std::string_view slug, std::string_view name) override { return inner->createOrganization(slug, name); }
  BackendResult<std::optional<MemberRole>> fetchMyRole(const UUID& organizationId) override { return inner->fetchMyRole(organizationId); }
  BackendResult<std::vector<Member>> listMembers(const UUID& organizationId) override { return inner->listMembers(organizationId); }
  BackendResult<void> changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) override { return inner->changeMemberRole(role, userId, organizationId); }
  BackendResult<void> removeMember(const UUID& userId, const UUID& organizationId) override { return inner->removeMember(userId, organizationId); }
  BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) override { return inner->listProjects(organizationId); }
  BackendResult<Project> createProject(std::string_view slug, std::string_view name, const UUID& organizationId) override { return inner->createProject(slug, name, organizationId); }
  BackendResult<std::vector<ManagedRepository>> listRepositories(const UUID& projectId) override { return inner->listRepositories(projectId); }
  BackendResult<ManagedRepository> registerRepository(const GitHubRepository& repository, const UUID& projectId, std::string_view githubToken) override { return inner->registerRepository(repository, projectId, githubToken); }
  BackendResult<void> setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) override { return inner->setSyncStrategy(strategy, repositoryId); }
  BackendResult<void> removeRepository(const UUID& repositoryId) override { return inner->removeRepository(repositoryId); }
  BackendResult<void> registerDevice(const DeviceRegistration& registration) override { return inner->registerDevice(registration); }
  BackendResult<void> reportDeviceFile(const DeviceReport& report, SettingsKind kind, const UUID& deviceId) override { return inner->reportDeviceFile(report, kind, deviceId); }
  BackendResult<std::vector<Device>> listDevices() override { return inner->listDevices(); }
  BackendResult<void> removeDevice(const UUID& deviceId) override { return inner->removeDevice(deviceId); }
  BackendResult<CreatedInvitation> sendInvitation(const InvitationRecipient& recipient, MemberRole role, const UUID& organizationId, const std::optional<Project>& project) override { return inner->sendInvitation(recipient, role, organizationId, project); }
  BackendResult<std::vector<SentInvitation>> listSentInvitations(const UUID& organizationId) override { return inner->listSentInvitations(organizationId); }
  BackendResult<void> revokeInvitation(const UUID& invitationId) override { return inner->revokeInvitation(invitationId); }
  BackendResult<std::vector<ReceivedInvitation>> listReceivedInvitations() override { return inner->listReceivedInvitations(); }
  BackendResult<void> acceptInvitation(const UUID& invitationId) override { return inner->acceptInvitation(invitationId); }
  BackendResult<void> declineInvitation(const UUID& invitationId) override { return inner->declineInvitation(invitationId); }
  // clang-format on

 private:
  template <class T>
  static std::string text(T value) {
    return std::string(RawCases<T>::texts[static_cast<std::size_t>(value)]);
  }
  bool fails(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    }
    if (onCall) onCall(line);
    return failing == line;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace qv::testing

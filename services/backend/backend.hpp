#pragma once
// The one interface through which every model and service reaches the stored accounts, profiles,
// organizations, projects, repositories, members, invitations, settings layers, sync states and
// devices. Implementations are shared (hold them by `std::shared_ptr<Backend>`) and safe to call
// from any thread at the same time; every operation is synchronous. Operations that fail, fail
// with exactly one `BackendError`.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/account_records.hpp"
#include "backend/backend_error.hpp"
#include "backend/change_stream.hpp"
#include "backend/device_records.hpp"
#include "backend/invitation_records.hpp"
#include "backend/settings_records.hpp"
#include "github/github_model.hpp"

namespace qv {

template <class T>
using BackendResult = std::expected<T, BackendError>;

// One value for each change of the signed-in state: the account, or none when signed out.
using AccountChange = std::optional<Account>;
using AccountStream = ChangeStream<AccountChange>;

class Backend {
 public:
  virtual ~Backend() = default;

  // 1. The signed-in account, or none. Reads local state only; never fails.
  virtual std::optional<Account> currentAccount() const = 0;
  // 2. Delivers the signed-in account (or none) at once and again at each change, until the
  //    returned stream is stopped. Never fails.
  virtual AccountStream streamAccountChanges(std::function<void(const AccountChange&)> handler) = 0;
  // 3.
  virtual BackendResult<SignUpResult> signUp(std::string_view email, std::string_view password) = 0;
  // 4.
  virtual BackendResult<Account> signIn(std::string_view email, std::string_view password) = 0;
  // 5. The address to open in the browser; built locally.
  virtual BackendResult<std::string> makeGitHubSignInURL() = 0;
  // 6. Completes a sign-in from the address the browser handed back.
  virtual BackendResult<Account> completeSignIn(std::string_view callbackURL) = 0;
  // 7.
  virtual BackendResult<void> resendConfirmation(std::string_view email) = 0;
  // 8.
  virtual BackendResult<void> signOut() = 0;
  // 9.
  virtual BackendResult<void> deleteAccount() = 0;

  // 10. The signed-in account's own profile, or none when it has none yet.
  virtual BackendResult<std::optional<Profile>> readProfile() = 0;
  // 11.
  virtual BackendResult<bool> isUsernameAvailable(std::string_view username) = 0;
  // 12.
  virtual BackendResult<Profile> createProfile(std::string_view username,
                                               const std::optional<std::string>& displayName) = 0;
  // 13.
  virtual BackendResult<std::optional<Profile>> findProfile(std::string_view username) = 0;

  // 14.
  virtual BackendResult<std::vector<Organization>> listOrganizations() = 0;
  // 15.
  virtual BackendResult<Organization> createOrganization(std::string_view slug, std::string_view name) = 0;
  // 16. The signed-in person's role, or none when not a member.
  virtual BackendResult<std::optional<MemberRole>> fetchMyRole(const UUID& organizationId) = 0;
  // 17.
  virtual BackendResult<std::vector<Member>> listMembers(const UUID& organizationId) = 0;
  // 18.
  virtual BackendResult<void> changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) = 0;
  // 19.
  virtual BackendResult<void> removeMember(const UUID& userId, const UUID& organizationId) = 0;

  // 20.
  virtual BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) = 0;
  // 21.
  virtual BackendResult<Project> createProject(std::string_view slug, std::string_view name,
                                               const UUID& organizationId) = 0;
  // 22.
  virtual BackendResult<std::vector<ManagedRepository>> listRepositories(const UUID& projectId) = 0;
  // 23.
  virtual BackendResult<ManagedRepository> registerRepository(const GitHubRepository& repository,
                                                              const UUID& projectId, std::string_view githubToken) = 0;
  // 24.
  virtual BackendResult<void> setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) = 0;
  // 25.
  virtual BackendResult<void> removeRepository(const UUID& repositoryId) = 0;
  // 26.
  virtual BackendResult<void> storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) = 0;

  // 27. A layer never saved comes back empty, with version 0 and no time of change.
  virtual BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) = 0;
  // 28. The layer's `version` is the version the change was based on; a stale one fails with
  //     `changedBySomeoneElse`. Gives the saved layer with its new version and time.
  virtual BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) = 0;
  // 29. None for a repository and kind never recorded.
  virtual BackendResult<std::optional<SyncState>> readSyncStates(const UUID& repositoryId, SettingsKind kind) = 0;
  // 30.
  virtual BackendResult<void> recordSync(const SyncState& state) = 0;

  // 31.
  virtual BackendResult<void> registerDevice(const DeviceRegistration& registration) = 0;
  // 32.
  virtual BackendResult<void> reportDeviceFile(const DeviceReport& report, SettingsKind kind,
                                               const UUID& deviceId) = 0;
  // 33.
  virtual BackendResult<std::vector<Device>> listDevices() = 0;
  // 34.
  virtual BackendResult<void> removeDevice(const UUID& deviceId) = 0;

  // 35.
  virtual BackendResult<CreatedInvitation> sendInvitation(const InvitationRecipient& recipient, MemberRole role,
                                                          const UUID& organizationId,
                                                          const std::optional<Project>& project) = 0;
  // 36.
  virtual BackendResult<std::vector<SentInvitation>> listSentInvitations(const UUID& organizationId) = 0;
  // 37.
  virtual BackendResult<void> revokeInvitation(const UUID& invitationId) = 0;
  // 38.
  virtual BackendResult<std::vector<ReceivedInvitation>> listReceivedInvitations() = 0;
  // 39.
  virtual BackendResult<void> acceptInvitation(const UUID& invitationId) = 0;
  // 40.
  virtual BackendResult<void> declineInvitation(const UUID& invitationId) = 0;
};

}  // namespace qv

#pragma once
// The backend over the hosted service: its authentication service, the REST interface to its
// tables and server functions, and its edge functions. This file holds the client's set-up, the
// helpers every hosted operation shares and the forty operations of `Backend`. The account
// operations are in supabase_backend.cpp, the others in one source file per topic: organizations
// (profiles and members included), projects, settings, devices and invitations.
//
// Copies of one `SupabaseBackend` share one authentication client and with it one session. Safe
// to call from several threads at once.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/backend_decoding.hpp"
#include "backend/hosted_client.hpp"
#include "backend/supabase_auth.hpp"
#include "http/http_transport.hpp"
#include "platform/secret_store.hpp"

namespace qv {

class SupabaseBackend final : public Backend {
 public:
  using Clock = std::function<Date()>;

  // The address through which the browser hands a finished sign-in back to the application: the
  // redirect address of sign-up, of the confirmation e-mail and of the GitHub sign-in.
  static constexpr std::string_view callbackURL = "quorvalent://auth/callback";
  // Where the session is kept when no store is given: the Secret Service of the desktop.
  static constexpr std::string_view defaultSessionService = "com.quorvalent.auth";

  // `address` and `key` are the hosted backend's base address and API key. Without a
  // `sessionStore` the session is kept under `defaultSessionService`.
  SupabaseBackend(std::string address, std::string key, std::shared_ptr<SecretStore> sessionStore,
                  std::shared_ptr<HTTPTransport> transport,
                  Clock clock = [] { return std::chrono::system_clock::now(); });

  // 1. Reads the held session only; sends nothing.
  std::optional<Account> currentAccount() const override;
  // 2. The signed-in account at once, then again at each change of the session (a token refresh
  //    included), until the stream is stopped.
  AccountStream streamAccountChanges(std::function<void(const AccountChange&)> handler) override;
  // 3. The user's metadata is exactly {"terms_accepted_at": now, without a fraction}.
  BackendResult<SignUpResult> signUp(std::string_view email, std::string_view password) override;
  // 4.
  BackendResult<Account> signIn(std::string_view email, std::string_view password) override;
  // 5. Built locally; sends nothing.
  BackendResult<std::string> makeGitHubSignInURL() override;
  // 6. Takes only an authorization code, and only after this application started a sign-in.
  BackendResult<Account> completeSignIn(std::string_view callbackAddress) override;
  // 7.
  BackendResult<void> resendConfirmation(std::string_view email) override;
  // 8. Ends the session on every computer of the person.
  BackendResult<void> signOut() override;
  // 9. Deletes the account on the service, then ends the session on this computer, whatever the
  //    service answers to that. When the deletion fails, the session stays.
  BackendResult<void> deleteAccount() override;

  // Profiles. The username and display name go out exactly as given; the caller checks them.
  // 10. None when the signed-in person has no profile yet.
  BackendResult<std::optional<Profile>> readProfile() override;
  // 11.
  BackendResult<bool> isUsernameAvailable(std::string_view username) override;
  // 12. An absent display name is left out of the row.
  BackendResult<Profile> createProfile(std::string_view username, const std::optional<std::string>& displayName) override;
  // 13. The first profile the service finds, or none.
  BackendResult<std::optional<Profile>> findProfile(std::string_view username) override;

  // Organizations and members. The service's rules decide what is seen and changed; a change that
  // touches no row fails with `notAllowed`.
  // 14. Ordered by name.
  BackendResult<std::vector<Organization>> listOrganizations() override;
  // 15. The new organization with the slug and name as passed in; only its id is read back.
  BackendResult<Organization> createOrganization(std::string_view slug, std::string_view name) override;
  // 16. None when the signed-in person is not a member.
  BackendResult<std::optional<MemberRole>> fetchMyRole(const UUID& organizationId) override;
  // 17. Highest role first, then by username; all or nothing.
  BackendResult<std::vector<Member>> listMembers(const UUID& organizationId) override;
  // 18.
  BackendResult<void> changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) override;
  // 19.
  BackendResult<void> removeMember(const UUID& userId, const UUID& organizationId) override;

  // Projects and repositories.
  // 20. Ordered by name.
  BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) override;
  // 21. The project as the service stored it.
  BackendResult<Project> createProject(std::string_view slug, std::string_view name, const UUID& organizationId) override;
  // 22. Ordered by name.
  BackendResult<std::vector<ManagedRepository>> listRepositories(const UUID& projectId) override;
  // 23. The service checks the repository on GitHub with the person's token and stores it.
  BackendResult<ManagedRepository> registerRepository(const GitHubRepository& repository, const UUID& projectId,
                                                      std::string_view githubToken) override;
  // 24.
  BackendResult<void> setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) override;
  // 25.
  BackendResult<void> removeRepository(const UUID& repositoryId) override;
  // 26. Stamped with this computer's time of the call.
  BackendResult<void> storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) override;

  // Settings layers and sync states. The version check of a save is the service's.
  // 27. A layer never stored reads as an empty object of version 0 without a time.
  BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) override;
  // 28. The passed layer with the stored version and time; a stale version fails with
  //     `changedBySomeoneElse`.
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override;
  // 29. None for a repository and kind never recorded.
  BackendResult<std::optional<SyncState>> readSyncStates(const UUID& repositoryId, SettingsKind kind) override;
  // 30. The time of syncing is the service's to stamp; it is not sent.
  BackendResult<void> recordSync(const SyncState& state) override;

  // Devices: this computer and the person's others.
  // 31.
  BackendResult<void> registerDevice(const DeviceRegistration& registration) override;
  // 32.
  BackendResult<void> reportDeviceFile(const DeviceReport& report, SettingsKind kind, const UUID& deviceId) override;
  // 33. Most recently seen first, never seen last; all or nothing.
  BackendResult<std::vector<Device>> listDevices() override;
  // 34.
  BackendResult<void> removeDevice(const UUID& deviceId) override;

  // Invitations.
  // 35. By e-mail or by username, into the organization or one project of it.
  BackendResult<CreatedInvitation> sendInvitation(const InvitationRecipient& recipient, MemberRole role,
                                                  const UUID& organizationId, const std::optional<Project>& project) override;
  // 36. Newest first, accepted, revoked and expired ones included.
  BackendResult<std::vector<SentInvitation>> listSentInvitations(const UUID& organizationId) override;
  // 37. Removes the invitation's row.
  BackendResult<void> revokeInvitation(const UUID& invitationId) override;
  // 38.
  BackendResult<std::vector<ReceivedInvitation>> listReceivedInvitations() override;
  // 39. Joining is the service's work; its answer is not read.
  BackendResult<void> acceptInvitation(const UUID& invitationId) override;
  // 40. The same removal as a revocation, by the invited person.
  BackendResult<void> declineInvitation(const UUID& invitationId) override;

  // Returns once no renewal of the session is under way; one that is finishes first, its session
  // stored.
  void awaitSessionRenewal() { auth_->awaitRefresh(); }

  // The account of a session's user.
  static Account makeAccount(const AuthUser& user) { return accountOfUser(user); }

  // The signed-in user's id from the held session; `notSignedIn` without one. Sends nothing.
  std::expected<UUID, BackendFailure> signedInUserId() const;

  // The first record of an answer that lists records; an empty list fails with `notAllowed`
  // (the service's rules hid or refused the row).
  template <class T>
  static std::expected<T, BackendFailure> decodeFirstRow(std::string_view body) {
    auto rows = decodeBackendAnswer<std::vector<T>>(body);
    if (!rows) return std::unexpected(BackendFailure(std::move(rows.error())));
    if (rows->empty()) return std::unexpected(BackendFailure(BackendError::notAllowed()));
    return std::move(rows->front());
  }

 private:
  template <class T>
  static BackendResult<T> mapped(std::expected<T, BackendFailure> result) {
    if (!result) return std::unexpected(mapBackendFailure(result.error()));
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }

  Clock clock_;
  std::shared_ptr<SupabaseAuth> auth_;
  HostedClient client_;
};

}  // namespace qv

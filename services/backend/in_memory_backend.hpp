#pragma once
// A complete `Backend` that keeps everything in memory, for tests and for models built without a
// network. Every operation finishes at once; all state is lost when the object is released.
//
// It ignores passwords and hands out one placeholder invitation token by design, so nothing in
// the application's start-up constructs it: there is no flag or environment switch that selects
// it. Whoever wants one calls `create` or `signedIn` and may fill it through the seeding
// operations, which notify no account stream.
//
// One lock guards all state. It is never held while account streams are fed, so a stream
// handler may call back into the backend.

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "backend/backend.hpp"

namespace qv {

class InMemoryBackend final : public Backend, public std::enable_shared_from_this<InMemoryBackend> {
  struct Key {
    explicit Key() = default;
  };

 public:
  struct LayerKey {
    LayerTarget target;
    SettingsKind kind = SettingsKind::settings;
    friend bool operator==(const LayerKey&, const LayerKey&) = default;
  };
  struct StateKey {
    UUID repository;
    SettingsKind kind = SettingsKind::settings;
    friend bool operator==(const StateKey&, const StateKey&) = default;
  };
  struct LayerKeyHash {
    std::size_t operator()(const LayerKey& key) const noexcept;
  };
  struct StateKeyHash {
    std::size_t operator()(const StateKey& key) const noexcept;
  };

  // The sample values of the sign-ins that need no service.
  static constexpr std::string_view sampleDomain = "example.com";
  static constexpr std::string_view sampleGitHubLogin = "sample-octo";
  static constexpr std::string_view gitHubSignInURL = "https://example.com/authorize";

  // Starts signed in as `account` when one is given; a given profile is stored under its own id.
  static std::shared_ptr<InMemoryBackend> create(std::optional<Account> account = std::nullopt,
                                                 std::optional<Profile> profile = std::nullopt);
  // Signed in as a fresh account "<username>@example.com" whose profile has that username.
  static std::shared_ptr<InMemoryBackend> signedIn(std::string_view username);

  InMemoryBackend(Key, std::optional<Account> account, std::optional<Profile> profile);

  // Seeding and inspection.
  void addOrganization(const Organization& organization, const std::vector<Member>& members);
  void addProject(const Project& project);
  void addRepository(const ManagedRepository& repository);
  void putLayer(const SettingsLayer& layer);
  void putSyncState(const SyncState& state);
  void putDevice(const Device& device);
  void addSentInvitation(const SentInvitation& invitation);
  void addReceivedInvitation(const ReceivedInvitation& invitation);
  void setInvitationEmail(InvitationEmail outcome);
  // Every state passed to `recordSync`, in call order.
  std::vector<SyncState> recorded() const;

  std::optional<Account> currentAccount() const override;
  AccountStream streamAccountChanges(std::function<void(const AccountChange&)> handler) override;
  BackendResult<SignUpResult> signUp(std::string_view email, std::string_view password) override;
  BackendResult<Account> signIn(std::string_view email, std::string_view password) override;
  BackendResult<std::string> makeGitHubSignInURL() override;
  BackendResult<Account> completeSignIn(std::string_view callbackURL) override;
  BackendResult<void> resendConfirmation(std::string_view email) override;
  BackendResult<void> signOut() override;
  BackendResult<void> deleteAccount() override;
  BackendResult<std::optional<Profile>> readProfile() override;
  BackendResult<bool> isUsernameAvailable(std::string_view username) override;
  BackendResult<Profile> createProfile(std::string_view username, const std::optional<std::string>& displayName) override;
  BackendResult<std::optional<Profile>> findProfile(std::string_view username) override;

  BackendResult<std::vector<Organization>> listOrganizations() override;
  BackendResult<Organization> createOrganization(std::string_view slug, std::string_view name) override;
  BackendResult<std::optional<MemberRole>> fetchMyRole(const UUID& organizationId) override;
  BackendResult<std::vector<Member>> listMembers(const UUID& organizationId) override;
  BackendResult<void> changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) override;
  BackendResult<void> removeMember(const UUID& userId, const UUID& organizationId) override;
  BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) override;
  BackendResult<Project> createProject(std::string_view slug, std::string_view name, const UUID& organizationId) override;
  BackendResult<std::vector<ManagedRepository>> listRepositories(const UUID& projectId) override;
  BackendResult<ManagedRepository> registerRepository(const GitHubRepository& repository, const UUID& projectId,
                                                      std::string_view githubToken) override;
  BackendResult<void> setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) override;
  BackendResult<void> removeRepository(const UUID& repositoryId) override;
  BackendResult<void> storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) override;
  BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) override;
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override;
  BackendResult<std::optional<SyncState>> readSyncStates(const UUID& repositoryId, SettingsKind kind) override;
  BackendResult<void> recordSync(const SyncState& state) override;
  BackendResult<void> registerDevice(const DeviceRegistration& registration) override;
  BackendResult<void> reportDeviceFile(const DeviceReport& report, SettingsKind kind, const UUID& deviceId) override;
  BackendResult<std::vector<Device>> listDevices() override;
  BackendResult<void> removeDevice(const UUID& deviceId) override;
  BackendResult<CreatedInvitation> sendInvitation(const InvitationRecipient& recipient, MemberRole role,
                                                  const UUID& organizationId,
                                                  const std::optional<Project>& project) override;
  BackendResult<std::vector<SentInvitation>> listSentInvitations(const UUID& organizationId) override;
  BackendResult<void> revokeInvitation(const UUID& invitationId) override;
  BackendResult<std::vector<ReceivedInvitation>> listReceivedInvitations() override;
  BackendResult<void> acceptInvitation(const UUID& invitationId) override;
  BackendResult<void> declineInvitation(const UUID& invitationId) override;

 private:
  // Sets the signed-in account and feeds it to every open stream, outside the lock.
  void setCurrent(std::optional<Account> account);

  mutable std::mutex lock_;
  std::optional<Account> current_;
  std::unordered_map<UUID, Profile> profiles_;
  std::unordered_map<UUID, std::shared_ptr<ChangeFeed<AccountChange>>> listeners_;
  std::vector<Organization> organizationList_;
  std::vector<Project> projectList_;
  std::vector<ManagedRepository> repositoryList_;
  std::unordered_map<UUID, std::vector<Member>> memberList_;
  std::unordered_map<LayerKey, SettingsLayer, LayerKeyHash> layers_;
  std::unordered_map<StateKey, SyncState, StateKeyHash> states_;
  std::vector<SentInvitation> sent_;
  std::vector<ReceivedInvitation> received_;
  InvitationEmail invitationEmail_ = InvitationEmail::sent;
  std::vector<Device> deviceList_;
  std::vector<SyncState> recorded_;
};

}  // namespace qv

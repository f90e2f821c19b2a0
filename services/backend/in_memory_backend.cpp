#include "backend/in_memory_backend.hpp"

#include <algorithm>
#include <chrono>

#include "backend/hashing.hpp"
#include "settings/name_rules.hpp"
#include "text/unicode_text.hpp"

namespace qv {

namespace {

using Lock = std::lock_guard<std::mutex>;

Date now() { return std::chrono::system_clock::now(); }

// Ascending by name as text (byte order of UTF-8 is code point order), keeping stored order
// among equal names.
template <class T>
std::vector<T> sortedByName(std::vector<T> records) {
  std::stable_sort(records.begin(), records.end(), [](const T& a, const T& b) { return a.name < b.name; });
  return records;
}

template <class T, class Predicate>
std::vector<T> filtered(const std::vector<T>& records, Predicate keep) {
  std::vector<T> out;
  std::copy_if(records.begin(), records.end(), std::back_inserter(out), keep);
  return out;
}

template <class T>
void removeWithId(std::vector<T>& records, const UUID& id) {
  std::erase_if(records, [&](const T& record) { return record.id == id; });
}

constexpr auto invitationLifetime = std::chrono::seconds(1'209'600);  // 14 days

}  // namespace

std::size_t InMemoryBackend::LayerKeyHash::operator()(const LayerKey& key) const noexcept {
  std::size_t seed = 0;
  hashCombine(seed, key.target);
  hashCombine(seed, key.kind);
  return seed;
}

std::size_t InMemoryBackend::StateKeyHash::operator()(const StateKey& key) const noexcept {
  std::size_t seed = 0;
  hashCombine(seed, key.repository);
  hashCombine(seed, key.kind);
  return seed;
}

std::shared_ptr<InMemoryBackend> InMemoryBackend::create(std::optional<Account> account,
                                                         std::optional<Profile> profile) {
  return std::make_shared<InMemoryBackend>(Key{}, std::move(account), std::move(profile));
}

std::shared_ptr<InMemoryBackend> InMemoryBackend::signedIn(std::string_view username) {
  const UUID id = UUID::random();
  Account account{id, std::string(username) + "@" + std::string(sampleDomain), std::nullopt};
  Profile profile{id, std::string(username), std::nullopt, std::nullopt};
  return create(std::move(account), std::move(profile));
}

InMemoryBackend::InMemoryBackend(Key, std::optional<Account> account, std::optional<Profile> profile)
    : current_(std::move(account)) {
  if (profile) profiles_.emplace(profile->id, *profile);
}

// Seeding and inspection.

void InMemoryBackend::addOrganization(const Organization& organization, const std::vector<Member>& members) {
  Lock lock(lock_);
  organizationList_.push_back(organization);
  memberList_[organization.id] = members;
  for (const Member& member : members) profiles_.insert_or_assign(member.profile.id, member.profile);
}

void InMemoryBackend::addProject(const Project& project) {
  Lock lock(lock_);
  projectList_.push_back(project);
}

void InMemoryBackend::addRepository(const ManagedRepository& repository) {
  Lock lock(lock_);
  repositoryList_.push_back(repository);
}

void InMemoryBackend::putLayer(const SettingsLayer& layer) {
  Lock lock(lock_);
  layers_.insert_or_assign(LayerKey{layer.target, layer.kind}, layer);
}

void InMemoryBackend::putSyncState(const SyncState& state) {
  Lock lock(lock_);
  states_.insert_or_assign(StateKey{state.repositoryId, state.kind}, state);
}

void InMemoryBackend::putDevice(const Device& device) {
  Lock lock(lock_);
  removeWithId(deviceList_, device.id);
  deviceList_.push_back(device);
}

void InMemoryBackend::addSentInvitation(const SentInvitation& invitation) {
  Lock lock(lock_);
  sent_.push_back(invitation);
}

void InMemoryBackend::addReceivedInvitation(const ReceivedInvitation& invitation) {
  Lock lock(lock_);
  received_.push_back(invitation);
}

void InMemoryBackend::setInvitationEmail(InvitationEmail outcome) {
  Lock lock(lock_);
  invitationEmail_ = outcome;
}

std::vector<SyncState> InMemoryBackend::recorded() const {
  Lock lock(lock_);
  return recorded_;
}

// The account and its stream.

void InMemoryBackend::setCurrent(std::optional<Account> account) {
  std::vector<std::shared_ptr<ChangeFeed<AccountChange>>> feeds;
  {
    Lock lock(lock_);
    current_ = account;
    feeds.reserve(listeners_.size());
    for (const auto& [id, feed] : listeners_) feeds.push_back(feed);
  }
  for (const auto& feed : feeds) feed->yield(account);
}

std::optional<Account> InMemoryBackend::currentAccount() const {
  Lock lock(lock_);
  return current_;
}

AccountStream InMemoryBackend::streamAccountChanges(std::function<void(const AccountChange&)> handler) {
  const UUID id = UUID::random();
  auto feed = std::make_shared<ChangeFeed<AccountChange>>(std::move(handler));
  {
    Lock lock(lock_);
    listeners_.emplace(id, feed);
  }
  AccountChange first;
  {
    Lock lock(lock_);
    first = current_;
  }
  feed->yield(first);
  // The stream refers to the backend weakly, so an open stream does not keep it alive.
  std::weak_ptr<InMemoryBackend> weak = weak_from_this();
  return AccountStream(std::move(feed), [weak, id] {
    if (auto self = weak.lock()) {
      Lock lock(self->lock_);
      self->listeners_.erase(id);
    }
  });
}

BackendResult<SignUpResult> InMemoryBackend::signUp(std::string_view, std::string_view password) {
  if (auto problem = PasswordRule::problem(password)) return std::unexpected(BackendError::weakPassword(*problem));
  return SignUpResult::confirmationSent();
}

BackendResult<Account> InMemoryBackend::signIn(std::string_view email, std::string_view) {
  Account account{UUID::random(), std::string(email), std::nullopt};
  setCurrent(account);
  return account;
}

BackendResult<std::string> InMemoryBackend::makeGitHubSignInURL() { return std::string(gitHubSignInURL); }

BackendResult<Account> InMemoryBackend::completeSignIn(std::string_view) {
  Account account{UUID::random(), std::string(sampleGitHubLogin) + "@" + std::string(sampleDomain),
                  std::string(sampleGitHubLogin)};
  setCurrent(account);
  return account;
}

BackendResult<void> InMemoryBackend::resendConfirmation(std::string_view) { return {}; }

BackendResult<void> InMemoryBackend::signOut() {
  setCurrent(std::nullopt);
  return {};
}

BackendResult<void> InMemoryBackend::deleteAccount() {
  {
    Lock lock(lock_);
    if (!current_) return std::unexpected(BackendError::notSignedIn());
    profiles_.erase(current_->id);
  }
  setCurrent(std::nullopt);
  return {};
}

// Profiles.

BackendResult<std::optional<Profile>> InMemoryBackend::readProfile() {
  Lock lock(lock_);
  if (!current_) return std::unexpected(BackendError::notSignedIn());
  const auto found = profiles_.find(current_->id);
  if (found == profiles_.end()) return std::optional<Profile>();
  return std::optional<Profile>(found->second);
}

BackendResult<bool> InMemoryBackend::isUsernameAvailable(std::string_view username) {
  Lock lock(lock_);
  return std::none_of(profiles_.begin(), profiles_.end(),
                      [&](const auto& entry) { return entry.second.username == username; });
}

BackendResult<Profile> InMemoryBackend::createProfile(std::string_view username,
                                                      const std::optional<std::string>& displayName) {
  Lock lock(lock_);
  if (!current_) return std::unexpected(BackendError::notSignedIn());
  // The availability test and the insertion happen under one hold of the lock, so two
  // creations of the same new username cannot both succeed.
  for (const auto& [id, profile] : profiles_) {
    if (profile.username == username) return std::unexpected(BackendError::alreadyTaken());
  }
  Profile profile{current_->id, std::string(username), displayName, std::nullopt};
  profiles_.insert_or_assign(profile.id, profile);
  return profile;
}

BackendResult<std::optional<Profile>> InMemoryBackend::findProfile(std::string_view username) {
  // Only the given text is lowered; stored usernames are compared as stored.
  const std::string wanted = text::lowercased(username);
  Lock lock(lock_);
  for (const auto& [id, profile] : profiles_) {
    if (profile.username == wanted) return std::optional<Profile>(profile);
  }
  return std::optional<Profile>();
}

// Organizations and members.

BackendResult<std::vector<Organization>> InMemoryBackend::listOrganizations() {
  Lock lock(lock_);
  return sortedByName(organizationList_);
}

BackendResult<Organization> InMemoryBackend::createOrganization(std::string_view slug, std::string_view name) {
  std::optional<Account> account;
  {
    Lock lock(lock_);
    account = current_;
  }
  if (!account) return std::unexpected(BackendError::notSignedIn());
  Lock lock(lock_);
  for (const Organization& existing : organizationList_) {
    if (existing.slug == slug) return std::unexpected(BackendError::alreadyTaken());
  }
  Organization organization{UUID::random(), std::string(slug), std::string(name)};
  organizationList_.push_back(organization);
  if (const auto profile = profiles_.find(account->id); profile != profiles_.end()) {
    memberList_[organization.id] = {Member{profile->second, MemberRole::owner}};
  }
  return organization;
}

BackendResult<std::optional<MemberRole>> InMemoryBackend::fetchMyRole(const UUID& organizationId) {
  Lock lock(lock_);
  if (!current_) return std::unexpected(BackendError::notSignedIn());
  const auto members = memberList_.find(organizationId);
  if (members != memberList_.end()) {
    for (const Member& member : members->second) {
      if (member.profile.id == current_->id) return std::optional<MemberRole>(member.role);
    }
  }
  return std::optional<MemberRole>();
}

BackendResult<std::vector<Member>> InMemoryBackend::listMembers(const UUID& organizationId) {
  Lock lock(lock_);
  const auto members = memberList_.find(organizationId);
  return members == memberList_.end() ? std::vector<Member>() : members->second;
}

BackendResult<void> InMemoryBackend::changeMemberRole(MemberRole role, const UUID& userId, const UUID& organizationId) {
  Lock lock(lock_);
  if (const auto members = memberList_.find(organizationId); members != memberList_.end()) {
    for (Member& member : members->second) {
      if (member.profile.id == userId) member.role = role;
    }
  }
  return {};
}

BackendResult<void> InMemoryBackend::removeMember(const UUID& userId, const UUID& organizationId) {
  Lock lock(lock_);
  if (const auto members = memberList_.find(organizationId); members != memberList_.end()) {
    std::erase_if(members->second, [&](const Member& member) { return member.profile.id == userId; });
  }
  return {};
}

// Projects and repositories.

BackendResult<std::vector<Project>> InMemoryBackend::listProjects(const UUID& organizationId) {
  Lock lock(lock_);
  return sortedByName(
      filtered(projectList_, [&](const Project& project) { return project.organizationId == organizationId; }));
}

BackendResult<Project> InMemoryBackend::createProject(std::string_view slug, std::string_view name,
                                                      const UUID& organizationId) {
  Project project{UUID::random(), organizationId, std::string(slug), std::string(name)};
  Lock lock(lock_);
  projectList_.push_back(project);
  return project;
}

BackendResult<std::vector<ManagedRepository>> InMemoryBackend::listRepositories(const UUID& projectId) {
  Lock lock(lock_);
  return sortedByName(filtered(
      repositoryList_, [&](const ManagedRepository& repository) { return repository.projectId == projectId; }));
}

BackendResult<ManagedRepository> InMemoryBackend::registerRepository(const GitHubRepository& repository,
                                                                     const UUID& projectId, std::string_view) {
  if (!repository.isWritable()) return std::unexpected(BackendError::notAllowed());
  Lock lock(lock_);
  for (const ManagedRepository& existing : repositoryList_) {
    if (existing.githubRepoId == repository.id) return std::unexpected(BackendError::alreadyTaken());
  }
  ManagedRepository managed{UUID::random(),        projectId,           repository.id,
                            repository.owner.login, repository.name,     repository.defaultBranch,
                            repository.isPrivate,   SyncStrategy::auto_, std::nullopt};
  repositoryList_.push_back(managed);
  return managed;
}

BackendResult<void> InMemoryBackend::setSyncStrategy(SyncStrategy strategy, const UUID& repositoryId) {
  Lock lock(lock_);
  for (ManagedRepository& repository : repositoryList_) {
    if (repository.id == repositoryId) repository.syncStrategy = strategy;
  }
  return {};
}

BackendResult<void> InMemoryBackend::removeRepository(const UUID& repositoryId) {
  Lock lock(lock_);
  removeWithId(repositoryList_, repositoryId);
  return {};
}

BackendResult<void> InMemoryBackend::storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) {
  Lock lock(lock_);
  for (ManagedRepository& repository : repositoryList_) {
    if (repository.id == repositoryId) repository.languages = languages;
  }
  return {};
}

// Settings layers and sync states.

BackendResult<SettingsLayer> InMemoryBackend::readSettings(const LayerTarget& target, SettingsKind kind) {
  Lock lock(lock_);
  if (const auto stored = layers_.find(LayerKey{target, kind}); stored != layers_.end()) return stored->second;
  return SettingsLayer{target, kind, JSONObject{}, 0, std::nullopt};
}

BackendResult<SettingsLayer> InMemoryBackend::saveSettings(const SettingsLayer& layer) {
  Lock lock(lock_);
  const LayerKey key{layer.target, layer.kind};
  const auto stored = layers_.find(key);
  const std::int64_t storedVersion = stored == layers_.end() ? 0 : stored->second.version;
  if (layer.version != storedVersion) return std::unexpected(BackendError::changedBySomeoneElse());
  SettingsLayer saved{layer.target, layer.kind, layer.content, storedVersion + 1, now()};
  layers_.insert_or_assign(key, saved);
  return saved;
}

BackendResult<std::optional<SyncState>> InMemoryBackend::readSyncStates(const UUID& repositoryId, SettingsKind kind) {
  Lock lock(lock_);
  if (const auto stored = states_.find(StateKey{repositoryId, kind}); stored != states_.end()) {
    return std::optional<SyncState>(stored->second);
  }
  return std::optional<SyncState>();
}

BackendResult<void> InMemoryBackend::recordSync(const SyncState& state) {
  Lock lock(lock_);
  states_.insert_or_assign(StateKey{state.repositoryId, state.kind}, state);
  recorded_.push_back(state);
  return {};
}

// Devices.

BackendResult<void> InMemoryBackend::registerDevice(const DeviceRegistration& registration) {
  Lock lock(lock_);
  std::map<SettingsKind, Device::Told> told;
  const auto earlier = std::find_if(deviceList_.begin(), deviceList_.end(),
                                    [&](const Device& device) { return device.id == registration.id; });
  if (earlier != deviceList_.end()) told = earlier->told;
  removeWithId(deviceList_, registration.id);
  deviceList_.push_back(Device{registration.id, registration.name, registration.platform, registration.appVersion,
                               now(), std::move(told)});
  return {};
}

BackendResult<void> InMemoryBackend::reportDeviceFile(const DeviceReport& report, SettingsKind kind,
                                                      const UUID& deviceId) {
  Lock lock(lock_);
  const auto device = std::find_if(deviceList_.begin(), deviceList_.end(),
                                   [&](const Device& candidate) { return candidate.id == deviceId; });
  if (device == deviceList_.end()) return std::unexpected(BackendError::notAllowed());
  device->told.insert_or_assign(kind, Device::Told{report, now()});
  return {};
}

BackendResult<std::vector<Device>> InMemoryBackend::listDevices() {
  std::vector<Device> devices;
  {
    Lock lock(lock_);
    devices = deviceList_;
  }
  // Most recently seen first; a device never seen counts as the earliest.
  std::stable_sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
    return a.lastSeenAt.value_or(Date::min()) > b.lastSeenAt.value_or(Date::min());
  });
  return devices;
}

BackendResult<void> InMemoryBackend::removeDevice(const UUID& deviceId) {
  Lock lock(lock_);
  removeWithId(deviceList_, deviceId);
  return {};
}

// Invitations.

BackendResult<CreatedInvitation> InMemoryBackend::sendInvitation(const InvitationRecipient& recipient, MemberRole role,
                                                                 const UUID& organizationId,
                                                                 const std::optional<Project>& project) {
  const bool byEmail = recipient.kind == InvitationRecipient::Case::email;
  SentInvitation invitation{UUID::random(),
                            organizationId,
                            project ? std::optional<UUID>(project->id) : std::nullopt,
                            byEmail ? std::optional<std::string>(recipient.text) : std::nullopt,
                            byEmail ? std::nullopt : std::optional<UUID>(UUID::random()),
                            role,
                            now() + invitationLifetime,
                            std::nullopt,
                            std::nullopt};
  InvitationEmail outcome;
  {
    Lock lock(lock_);
    sent_.push_back(invitation);
    outcome = invitationEmail_;
  }
  // One placeholder token for every invitation: this backend sends no links anywhere.
  return CreatedInvitation{invitation.id, std::string(64, '0'), outcome};
}

BackendResult<std::vector<SentInvitation>> InMemoryBackend::listSentInvitations(const UUID& organizationId) {
  Lock lock(lock_);
  return filtered(sent_, [&](const SentInvitation& invitation) { return invitation.organizationId == organizationId; });
}

BackendResult<void> InMemoryBackend::revokeInvitation(const UUID& invitationId) {
  Lock lock(lock_);
  removeWithId(sent_, invitationId);
  return {};
}

BackendResult<std::vector<ReceivedInvitation>> InMemoryBackend::listReceivedInvitations() {
  Lock lock(lock_);
  return received_;
}

BackendResult<void> InMemoryBackend::acceptInvitation(const UUID& invitationId) {
  Lock lock(lock_);
  removeWithId(received_, invitationId);
  return {};
}

BackendResult<void> InMemoryBackend::declineInvitation(const UUID& invitationId) { return acceptInvitation(invitationId); }

}  // namespace qv

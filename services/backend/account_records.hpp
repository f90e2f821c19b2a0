#pragma once
// The records through which the backend speaks of people and of the places where settings live.
// All are plain values; equality compares every field in order.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_decoding.hpp"
#include "backend/uuid.hpp"
#include "github/github_model.hpp"

namespace qv {

// The identity signed in to the hosted backend. Never read from or written as JSON.
struct Account {
  UUID id;
  std::optional<std::string> email;
  std::optional<std::string> suggestedUsername;  // a user name the sign-in identity carries

  friend bool operator==(const Account&, const Account&) = default;
};

// A person's public record (table "profiles").
struct Profile {
  UUID id;
  std::string username;
  std::optional<std::string> displayName;
  std::optional<std::string> avatarUrl;

  // The display name when it holds at least one character (not trimmed), else the username.
  const std::string& shownName() const { return displayName && !displayName->empty() ? *displayName : username; }

  friend bool operator==(const Profile&, const Profile&) = default;
};

struct Organization {
  UUID id;
  std::string slug;
  std::string name;

  friend bool operator==(const Organization&, const Organization&) = default;
};

struct Project {
  UUID id;
  UUID organizationId;
  std::string slug;
  std::string name;

  friend bool operator==(const Project&, const Project&) = default;
};

// Byte counts by language name.
using LanguageBytes = std::map<std::string, std::int64_t>;

// A GitHub repository registered in a project (table "repositories").
struct ManagedRepository {
  UUID id;
  UUID projectId;
  std::int64_t githubRepoId = 0;
  std::string ownerLogin;
  std::string name;  // without the owner
  std::string defaultBranch;
  bool isPrivate = false;
  SyncStrategy syncStrategy = SyncStrategy::auto_;
  std::optional<LanguageBytes> languages;  // absent (none stored yet) differs from empty

  // "owner/name".
  std::string fullName() const { return ownerLogin + "/" + name; }
  // The languages that make up at least a twentieth of the repository's bytes, each with its
  // share, largest first; empty without languages or bytes.
  std::vector<std::pair<std::string, double>> mainLanguages() const;
  // A copy in which only `languages` is replaced.
  ManagedRepository withLanguages(LanguageBytes replacement) const;

  friend bool operator==(const ManagedRepository&, const ManagedRepository&) = default;
};

// Roles in an organization, from lowest to highest; they compare by this order.
enum class MemberRole { viewer, editor, admin, owner };

template <>
struct RawCases<MemberRole> {
  static constexpr std::array all{MemberRole::viewer, MemberRole::editor, MemberRole::admin, MemberRole::owner};
  static constexpr std::array<std::string_view, 4> texts{"viewer", "editor", "admin", "owner"};
};
inline bool isEditorOrAbove(MemberRole role) { return role >= MemberRole::editor; }
inline bool isAdminOrAbove(MemberRole role) { return role >= MemberRole::admin; }
// The roles a member holding `role` may give to others, lowest first.
std::vector<MemberRole> assignableRoles(MemberRole role);

// A person in an organization, identified by the id of its profile.
struct Member {
  Profile profile;
  MemberRole role = MemberRole::viewer;

  const UUID& id() const { return profile.id; }

  friend bool operator==(const Member&, const Member&) = default;
};

// What signing up gave: an account signed in at once, or a confirmation e-mail to open first.
struct SignUpResult {
  std::optional<Account> account;  // present exactly in the signed-in case

  static SignUpResult signedIn(Account account) { return {std::move(account)}; }
  static SignUpResult confirmationSent() { return {}; }
  bool isSignedIn() const { return account.has_value(); }

  friend bool operator==(const SignUpResult&, const SignUpResult&) = default;
};

// JSON forms: member names are the field names; hosted answers are read from snake case.
Decoded<Profile> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Profile>);
Decoded<Organization> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Organization>);
Decoded<Project> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Project>);
Decoded<ManagedRepository> readJSON(const JSONValue& value, const DecodePlace& place,
                                    std::type_identity<ManagedRepository>);
JSONObject writeJSON(const Profile& profile);
JSONObject writeJSON(const Organization& organization);
JSONObject writeJSON(const Project& project);
JSONObject writeJSON(const ManagedRepository& repository);

// Sync strategies read and write as their raw texts here too.
template <>
struct RawCases<SyncStrategy> {
  static constexpr auto all = allSyncStrategies;
};

}  // namespace qv

template <>
struct std::hash<qv::MemberRole> {
  std::size_t operator()(qv::MemberRole role) const noexcept { return std::hash<int>{}(static_cast<int>(role)); }
};
template <>
struct std::hash<qv::Organization> {
  std::size_t operator()(const qv::Organization& organization) const noexcept;
};
template <>
struct std::hash<qv::Project> {
  std::size_t operator()(const qv::Project& project) const noexcept;
};
template <>
struct std::hash<qv::ManagedRepository> {
  std::size_t operator()(const qv::ManagedRepository& repository) const noexcept;
};

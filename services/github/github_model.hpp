#pragma once
// The values in which the system holds what GitHub answers. Every type is an immutable value,
// compared field by field; lists compare element by element in order.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// How a repository takes changes. Stored with each managed repository as its raw text.
enum class SyncStrategy {
  auto_,        // "auto": commit to the default branch; a protected branch gets a pull request
  direct,       // "direct": commit to the default branch; a refusal is a failure
  pullRequest,  // "pull_request": always through a pull request
};

inline constexpr std::array<SyncStrategy, 3> allSyncStrategies{SyncStrategy::auto_, SyncStrategy::direct,
                                                                SyncStrategy::pullRequest};
std::string_view rawValue(SyncStrategy strategy);
// Matches the raw texts exactly, letter case included.
std::optional<SyncStrategy> syncStrategyFromRaw(std::string_view text);

// A repository as GitHub describes it to the token's user. Identified by `id`.
struct GitHubRepository {
  struct Owner {
    std::string login;
    friend bool operator==(const Owner&, const Owner&) = default;
  };
  // The rights of the token's user on the repository.
  struct Permissions {
    bool admin = false;
    bool push = false;
    bool pull = false;
    friend bool operator==(const Permissions&, const Permissions&) = default;
  };

  std::int64_t id = 0;
  std::string name;  // without the owner
  std::string fullName;
  Owner owner;
  bool isPrivate = false;  // GitHub's member "private"
  std::string defaultBranch;
  bool archived = false;
  std::optional<Permissions> permissions;  // absent when GitHub sends none

  // Whether the token's user can write to the repository now: push rights on a repository
  // that is not archived. `admin` and `pull` play no part.
  bool isWritable() const { return permissions && permissions->push && !archived; }

  friend bool operator==(const GitHubRepository&, const GitHubRepository&) = default;
};

}  // namespace qv

template <>
struct std::hash<qv::SyncStrategy> {
  std::size_t operator()(qv::SyncStrategy strategy) const noexcept {
    return std::hash<int>{}(static_cast<int>(strategy));
  }
};

#pragma once
// The session costs of a project's repositories side by side, each counted from its root,
// and the start-up files that several repositories load with the very same text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/context_records.hpp"

namespace qv {

struct ProjectContext {
  struct Repository {
    std::string name;
    std::int64_t startup = 0;
    std::int64_t later = 0;
    ContextReport report;  // a session started at the repository root

    const std::string& id() const { return name; }
    friend bool operator==(const Repository&, const Repository&) = default;
  };

  // A start-up file loaded by two or more repositories with one path, kind and text.
  struct Shared {
    std::string path;
    ContextKind kind = ContextKind::instructions;
    std::int64_t tokens = 0;  // in the first repository that loads it
    std::vector<std::string> names;

    std::int64_t totalTokens() const { return tokens * static_cast<std::int64_t>(names.size()); }
    std::string id() const;
    friend bool operator==(const Shared&, const Shared&) = default;
  };

  // One repository to count; without a snapshot it was not read.
  struct Input {
    std::string name;
    std::optional<RepositorySnapshot> snapshot;
  };

  std::vector<Repository> repositories;  // largest start-up cost first
  std::vector<Shared> shared;            // largest total first
  std::vector<std::string> unread;       // names without a snapshot, in input order

  ProjectContext() = default;
  explicit ProjectContext(const std::vector<Input>& snapshots);

  std::int64_t startupTokens() const;

  friend bool operator==(const ProjectContext&, const ProjectContext&) = default;
};

// How one file is recognised across repositories: its path, kind and whole text.
struct SharedKey {
  std::string path;
  ContextKind kind = ContextKind::instructions;
  std::string text;

  friend bool operator==(const SharedKey&, const SharedKey&) = default;
};

}  // namespace qv

template <>
struct std::hash<qv::SharedKey> {
  std::size_t operator()(const qv::SharedKey& key) const noexcept;
};

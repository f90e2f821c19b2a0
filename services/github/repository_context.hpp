#pragma once
// What the context count needs of a managed repository, read straight from GitHub at the head
// of its default branch without cloning: every file's size from one recursive tree listing, and
// the texts of only those files the count asks for, pass after pass as their imports come to
// light. Blobs are read six at a time; each distinct blob at most once per batch of reads.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "context/context_records.hpp"
#include "github/github_client.hpp"
#include "review/sync_error.hpp"

namespace qv {

// One read of a repository for the count.
struct RepositoryContext {
  std::string branch;           // the default branch read, as GitHub named it at the time
  std::string commit;           // the head of that branch; every file is as of this commit
  RepositorySnapshot snapshot;  // the size of every file; the texts that were read
  bool isTruncated = false;     // GitHub cut the tree listing short, so `sizes` may miss files

  // The count for a session started in the folder `from` (the empty text is the root).
  ContextReport report(std::string_view from) const;

  friend bool operator==(const RepositoryContext&, const RepositoryContext&) = default;
};

// `repositoryReplaced`, or the failure of a GitHub read as the client gave it.
using RepositoryContextError = std::variant<SyncError, GitHubError, HTTPTransportError, URLError>;

class RepositoryContextReader {
 public:
  // Blob reads that run at the same time.
  static constexpr std::size_t parallelReads = 6;
  // Passes of text reads; after the last the count makes do with what it has.
  static constexpr int readPasses = 6;

  GitHubClient gitHub;

  explicit RepositoryContextReader(GitHubClient gitHub);

  // Reads the repository GitHub has under the managed owner and name; one that carries another
  // id fails with `repositoryReplaced` before anything else is read. Files that are not UTF-8,
  // and links that lead nowhere, outside the repository or to something that is not a file, are
  // simply absent. Nothing partial is returned; a stop cancels the requests under way.
  std::expected<RepositoryContext, RepositoryContextError> read(const ManagedRepository& repository,
                                                               std::string_view token,
                                                               std::stop_token stop = {}) const;

  // The bytes of each distinct blob, by sha. Sorted shas go out in batches of `parallelReads`,
  // each read on its own thread; the first failure stops the rest of its batch, and no later
  // batch starts.
  GitHubResult<std::map<std::string, std::string>> readBlobs(std::vector<std::string> shas,
                                                             const GitHubRepository& repository,
                                                             std::string_view token, std::stop_token stop = {}) const;

  // The repository path a link at `linkPath` leads to: its target taken from the link's folder,
  // trimmed of white space, "." skipped and ".." going up. None for an absolute target or one
  // that climbs out of the repository.
  static std::optional<std::string> resolveLink(std::string_view target, std::string_view linkPath);
};

}  // namespace qv

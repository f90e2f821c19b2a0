#pragma once
// The service that keeps a repository's CI files in line with its `.github/ci.json`. A plain
// value holding the GitHub client and the templates it renders with; it keeps no state, so the
// snapshots of many repositories may be taken at the same time.
//
// A snapshot is one read of a repository at the head of its default branch. It downloads only
// `.github/ci.json`, the lock and at most three small root files for the print width; every other
// file under `.github/` is known by its blob id, so a later review can tell a file that is already
// in place without reading it.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "ci/ci_templates.hpp"
#include "github/github_client.hpp"
#include "github/github_model.hpp"
#include "github/repository_file_sync.hpp"
#include "review/sync_error.hpp"

namespace qv {

// A snapshot fails with `repositoryReplaced`, or with the failure of a GitHub read it cannot do
// without (GitHub's error, or the transport's unchanged).
using CISyncError = std::variant<SyncError, GitHubError, HTTPTransportError, URLError>;

struct CISync {
  static constexpr std::string_view configPath = ".github/ci.json";
  static constexpr std::string_view lockPath = ".github/qvt/ci.lock.json";
  static constexpr std::string_view branchName = RepositoryFileSync::ciBranch;
  static constexpr std::string_view listedFolder = ".github/";
  static constexpr int runsPerRead = 50;

  // What was read of one repository, every file at `head`.
  struct Snapshot {
    GitHubRepository gitHub;
    std::string head;  // the tip of the default branch GitHub reports
    std::optional<std::string> config;  // .github/ci.json; none when absent
    std::optional<std::string> lock;    // the lock file; none when absent
    std::map<std::string, std::string> blobs;  // every file under .github/ but links: full path to blob id
    bool isTruncated = false;  // GitHub cut the tree short: `blobs` may lack files
    std::optional<std::vector<GitHubWorkflowRun>> runs;  // the latest runs; none when they could not be read
    std::optional<std::int64_t> printWidth;  // for JSON files; none when it cannot be told
    std::optional<GitHubPullRequest> pullRequest;  // the open one from "quorvalent/ci"
    bool knowsPullRequest = false;  // false: the lookup failed, and `pullRequest` says nothing

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };

  GitHubClient gitHub;
  CITemplates templates;  // their version is the one a write records

  CISync(GitHubClient gitHub, CITemplates templates);

  // Reads one after another: the repository, its branch, the tree, the two CI files, the print
  // width, the runs and the pull request. Only the runs and the pull request may fail without
  // failing the snapshot; nothing partial is returned.
  std::expected<Snapshot, CISyncError> snapshot(const ManagedRepository& repository, std::string_view token) const;

 private:
  using RootFiles = std::map<std::string, std::string, std::less<>>;  // name to blob id

  // The width a prettier configuration or an .editorconfig at the root sets for JSON files; none
  // for a truncated tree, a prettier configuration under .github/, one that cannot be read or
  // told, and a root that sets nothing. Never fails.
  std::optional<std::int64_t> printWidth(const std::vector<GitHubTree::File>& files, bool isTruncated,
                                         const GitHubRepository& repository, std::string_view token) const;
  // The root file's text; none when it is not there or its blob cannot be read.
  std::optional<std::string> readRootFile(std::string_view name, const RootFiles& rootFiles,
                                          const GitHubRepository& repository, std::string_view token) const;
};

}  // namespace qv

#pragma once
// The service that keeps a repository's CI files in line with its `.github/ci.json`. A plain
// value holding the GitHub client and the templates it renders with; it keeps no state, so the
// snapshots of many repositories may be taken at the same time.
//
// A snapshot is one read of a repository at the head of its default branch. It downloads only
// `.github/ci.json`, the lock and at most three small root files for the print width; every other
// file under `.github/` is known by its blob id, so a later review can tell a file that is already
// in place without reading it.
//
// A review compares a snapshot with what its configuration renders and plans each file against
// the lock, which records the hash of every file the system wrote: untouched files are updated
// without asking, changed ones only when the person chooses them. A write sends the outcome as
// one pull request.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "ci/ci_lock.hpp"
#include "ci/ci_model.hpp"
#include "ci/ci_templates.hpp"
#include "github/github_client.hpp"
#include "github/github_model.hpp"
#include "github/repository_file_sync.hpp"
#include "review/sync_error.hpp"

namespace qv {

// Why a CI write is refused before anything is sent.
struct CISyncRefusal {
  enum class Case {
    doesNotRender,  // problems: why the configuration does not render
    newerVersion,   // version: the lock's, after the version this application renders
  };
  Case kind = Case::doesNotRender;
  std::vector<std::string> problems;
  std::string version;

  static CISyncRefusal doesNotRender(std::vector<std::string> problems) {
    return {Case::doesNotRender, std::move(problems), {}};
  }
  static CISyncRefusal newerVersion(std::string version) { return {Case::newerVersion, {}, std::move(version)}; }

  friend bool operator==(const CISyncRefusal&, const CISyncRefusal&) = default;
};

// A snapshot fails with `repositoryReplaced`, or with the failure of a GitHub read it cannot do
// without (GitHub's error, or the transport's unchanged); a write also with its refusal.
using CISyncError = std::variant<SyncError, GitHubError, HTTPTransportError, URLError, CISyncRefusal>;

struct CISync {
  static constexpr std::string_view configPath = ".github/ci.json";
  static constexpr std::string_view lockPath = ".github/qvt/ci.lock.json";
  static constexpr std::string_view branchName = RepositoryFileSync::ciBranch;
  static constexpr std::string_view listedFolder = ".github/";
  static constexpr int runsPerRead = 50;
  static constexpr std::string_view workflowsFolder = ".github/workflows/";

  using Refusal = CISyncRefusal;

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

  // A snapshot compared with what its configuration renders.
  struct Review {
    Snapshot snapshot;
    std::string config;  // the text rendered: the one given, else the repository's, else empty
    std::vector<std::string> problems;  // why `config` does not render; empty when it renders
    std::optional<CIRendered> rendered;
    CILock previous;  // the repository's lock; empty when it has none or it cannot be read
    std::optional<std::string> lockProblem;  // shown when the lock cannot be read
    std::vector<CIPlanEntry> plan;  // rendered files first, then files known only from the lock

    // The changes a write with these chosen paths makes, in write order: the configuration
    // when it differs from the repository's, the plan's writes and deletions, then the lock.
    std::vector<GitHubFileChange> fileChanges(const CIReplacing& replacing) const;
    bool hasChanges(const CIReplacing& replacing) const;
    // None when nothing rendered.
    std::optional<CILock> lockAfterWrite(const CIReplacing& replacing) const;
    // True also when the repository has no configuration.
    bool changesConfig() const;

    friend bool operator==(const Review&, const Review&) = default;
  };

  GitHubClient gitHub;
  CITemplates templates;  // their version is the one a write records

  CISync(GitHubClient gitHub, CITemplates templates);

  // Reads one after another: the repository, its branch, the tree, the two CI files, the print
  // width, the runs and the pull request. Only the runs and the pull request may fail without
  // failing the snapshot; nothing partial is returned.
  std::expected<Snapshot, CISyncError> snapshot(const ManagedRepository& repository, std::string_view token) const;

  // Renders `config` (none: the repository's own) and reads, one path after another, the current
  // text of every rendered or locked file whose blob is not already the rendering. A
  // configuration that does not render reads nothing and gives a review with its problems.
  std::expected<Review, CISyncError> review(const Snapshot& snapshot, std::optional<std::string> config,
                                            std::string_view token) const;
  // One pull request from "quorvalent/ci", recreated at the reviewed head and never merged.
  // Refused before any request when the configuration does not render or the lock comes from
  // newer templates; nothing to change is `unchanged` without a request.
  std::expected<RepositoryFileSync::Outcome, CISyncError> write(const Review& review, const CIReplacing& chosen,
                                                                std::string_view token) const;
  RepositoryFileSync::Message message(const Review& review, const std::vector<GitHubFileChange>& changes) const;
  // The problem lines shown for a rendering failure.
  static std::vector<std::string> problems(const CIRenderError& error);
  const std::string& templatesVersion() const;

 private:
  using RootFiles = std::map<std::string, std::string, std::less<>>;  // name to blob id

  // The width a prettier configuration or an .editorconfig at the root sets for JSON files; none
  // for a truncated tree, a prettier configuration under .github/, one that cannot be read or
  // told, and a root that sets nothing. Never fails.
  std::optional<std::int64_t> printWidth(const std::vector<GitHubTree::File>& files, bool isTruncated,
                                         const GitHubRepository& repository, std::string_view token) const;
  // A file at the snapshot's head: by its listed blob, else through the contents when the tree
  // may have left it out; none when a complete tree does not list it or GitHub does not find it.
  std::expected<std::optional<std::string>, CISyncError> readAtHead(std::string_view path, const Snapshot& snapshot,
                                                                    std::string_view token) const;
  // The root file's text; none when it is not there or its blob cannot be read.
  std::optional<std::string> readRootFile(std::string_view name, const RootFiles& rootFiles,
                                          const GitHubRepository& repository, std::string_view token) const;
};

}  // namespace qv

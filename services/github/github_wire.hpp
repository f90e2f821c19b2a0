#pragma once
// The answer and request records the GitHub client exchanges with GitHub where no model value
// fits. Private to the client: its callers only ever see model values.
//
// Answer records decode by the model's rules (snake_case members, unknown members ignored, a
// required member missing, null or of another kind fails the whole answer). Request records
// write their snake_case keys; none of their fields is ever written as null or left out, except
// that a tree entry writes either its content or a null "sha".

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "github/github_model.hpp"
#include "json/json_value.hpp"

namespace qv::GitHubWire {

struct TreeAnswer {
  struct Entry {
    std::string path;
    std::string mode;  // "120000" marks a symbolic link
    std::string type;  // "blob", "tree", "commit"
    std::string sha;
    std::optional<std::int64_t> size;
  };
  std::vector<Entry> tree;
  bool truncated = false;
};

struct FolderEntry {
  std::string type;
  std::string name;
};

struct FileContent {
  std::string type;
  std::optional<std::string> encoding;
  std::string content;
  std::string sha;
};

struct RepositoryPage {
  std::vector<GitHubRepository> repositories;
};

struct InstallationPage {
  std::vector<GitHubInstallation> installations;
};

struct WorkflowRunPage {
  std::vector<GitHubWorkflowRun> workflowRuns;
};

// The OAuth endpoint's answer: tokens, or an error code with its explanation.
struct TokenAnswer {
  std::optional<std::string> accessToken;
  std::optional<std::int64_t> expiresIn;
  std::optional<std::string> refreshToken;
  std::optional<std::int64_t> refreshTokenExpiresIn;
  std::optional<std::string> error;
  std::optional<std::string> errorDescription;
  std::optional<std::int64_t> interval;
};

struct CommitObject {
  struct Tree {
    std::string sha;
  };
  Tree tree;
};

struct BlobAnswer {
  std::string content;
  std::string encoding;
};

struct WriteAnswer {
  struct Content {
    std::string sha;
  };
  struct Commit {
    std::string sha;
  };
  Content content;
  Commit commit;
};

struct Created {
  std::string sha;
};

struct MergeAnswer {
  std::string sha;
};

struct ErrorAnswer {
  std::string message;
};

std::optional<TreeAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<TreeAnswer>);
std::optional<FolderEntry> readGitHubJSON(const JSONValue& value, std::type_identity<FolderEntry>);
std::optional<FileContent> readGitHubJSON(const JSONValue& value, std::type_identity<FileContent>);
std::optional<RepositoryPage> readGitHubJSON(const JSONValue& value, std::type_identity<RepositoryPage>);
std::optional<InstallationPage> readGitHubJSON(const JSONValue& value, std::type_identity<InstallationPage>);
std::optional<WorkflowRunPage> readGitHubJSON(const JSONValue& value, std::type_identity<WorkflowRunPage>);
std::optional<TokenAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<TokenAnswer>);
std::optional<CommitObject> readGitHubJSON(const JSONValue& value, std::type_identity<CommitObject>);
std::optional<BlobAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<BlobAnswer>);
std::optional<WriteAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<WriteAnswer>);
std::optional<Created> readGitHubJSON(const JSONValue& value, std::type_identity<Created>);
std::optional<MergeAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<MergeAnswer>);
std::optional<ErrorAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<ErrorAnswer>);

struct TreeRequest {
  struct Entry {
    std::string path;
    std::string mode;  // "100755" for an executable file, else "100644"
    std::string type;  // always "blob"
    std::optional<std::string> content;  // absent: the path leaves the new tree
  };
  std::string baseTree;
  std::vector<Entry> tree;
};

struct CommitRequest {
  std::string message;
  std::string tree;
  std::vector<std::string> parents;
};

struct ReferenceUpdate {
  std::string sha;
  bool force = false;
};

JSONValue writeGitHubJSON(const TreeRequest& request);
JSONValue writeGitHubJSON(const CommitRequest& request);
JSONValue writeGitHubJSON(const ReferenceUpdate& request);

}  // namespace qv::GitHubWire

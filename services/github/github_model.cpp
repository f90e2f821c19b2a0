/*
 * Converts the GitHub model records to and from JSON in two namings: GitHub's answers use
 * snake_case members, and the stored secret form uses the field names. Each reader fills a record
 * field by field through one JSONRecordReader and checks its failed state only at the end, so one
 * bad field discards the whole record. Nested readers report their failure into the outer reader.
 * The writers produce only the stored naming and leave absent optionals out, which is the shape
 * the readSecretJSON readers accept.
 */
#include "github/github_model.hpp"

#include "json/json_record.hpp"
#include "platform/secret_json.hpp"

namespace qv {

// The switch names every enumerator. The trailing return covers any other value held in the enum
// and maps it to "auto".
std::string_view rawValue(SyncStrategy strategy) {
  switch (strategy) {
    case SyncStrategy::auto_: return "auto";
    case SyncStrategy::direct: return "direct";
    case SyncStrategy::pullRequest: return "pull_request";
  }
  return "auto";
}

// Inverts rawValue by an exact, case-sensitive match over allSyncStrategies. "pull_request" gives
// pullRequest, while "Direct" or "" gives none.
std::optional<SyncStrategy> syncStrategyFromRaw(std::string_view text) {
  for (SyncStrategy strategy : allSyncStrategies) {
    if (rawValue(strategy) == text) return strategy;
  }
  return std::nullopt;
}

// A token with no recorded expiry never needs refreshing. Otherwise it needs one when less than 60
// seconds remain, and that includes a time already passed. Expiry at now+59s gives true; now+60s
// gives false.
bool GitHubTokens::needsRefresh(GitHubTime now) const {
  return accessTokenExpiresAt && *accessTokenExpiresAt - now < std::chrono::seconds(60);
}

namespace {

// GitHub's answers name members in snake_case; the stored form uses the field names.
enum class Naming { answer, stored };

// Used only for keys whose spelling differs between the two forms. Keys spelled the same in both,
// such as "id" or "login", are passed straight to the reader.
struct Keys {
  Naming naming;
  std::string_view operator()(std::string_view field, std::string_view member) const {
    return naming == Naming::answer ? member : field;
  }
};

// An absent or non-boolean member fails the reader. The false it then returns is only a
// placeholder, so the caller keeps reading and the record is dropped later by unlessFailed.
bool requiredBool(JSONRecordReader& read, std::string_view key) {
  const auto value = read.optionalBool(key);
  if (!value) read.fail();
  return value.value_or(false);
}

// A required nested record; its failure fails the outer one.
template <class T, class Decode>
T nested(JSONRecordReader& read, std::string_view key, Decode decode) {
  // A missing key or a failed inner decode fails the outer reader. T{} is returned so the
  // following fields are still read.
  const JSONValue* value = read.required(key);
  std::optional<T> decoded = value ? decode(*value) : std::nullopt;
  if (!decoded) read.fail();
  return decoded ? std::move(*decoded) : T{};
}

template <class T>
std::optional<T> unlessFailed(const JSONRecordReader& read, T value) {
  // The single point where a failed reader turns a fully built value into absence.
  if (read.failed()) return std::nullopt;
  return value;
}

std::optional<GitHubUser> readUser(const JSONValue& value, Keys key) {
  JSONRecordReader read(value);
  GitHubUser user;
  user.id = read.integer("id");
  user.login = read.string("login");
  user.avatarUrl = read.optionalString(key("avatarUrl", "avatar_url"));
  user.name = read.optionalString("name");
  return unlessFailed(read, std::move(user));
}

std::optional<GitHubInstallation> readInstallation(const JSONValue& value, Keys key) {
  JSONRecordReader read(value);
  GitHubInstallation installation;
  installation.id = read.integer("id");
  // Captures key by reference, so the nested avatar URL uses the same naming as the outer record.
  installation.account = nested<GitHubInstallation::Account>(read, "account", [&](const JSONValue& account) {
    JSONRecordReader inner(account);
    GitHubInstallation::Account result{inner.integer("id"), inner.string("login"),
                                       inner.optionalString(key("avatarUrl", "avatar_url"))};
    return unlessFailed(inner, std::move(result));
  });
  installation.repositorySelection = read.string(key("repositorySelection", "repository_selection"));
  return unlessFailed(read, std::move(installation));
}

std::optional<GitHubRepository> readRepository(const JSONValue& value, Keys key) {
  JSONRecordReader read(value);
  GitHubRepository repository;
  repository.id = read.integer("id");
  repository.name = read.string("name");
  repository.fullName = read.string(key("fullName", "full_name"));
  repository.owner = nested<GitHubRepository::Owner>(read, "owner", [](const JSONValue& owner) {
    JSONRecordReader inner(owner);
    return unlessFailed(inner, GitHubRepository::Owner{inner.string("login")});
  });
  repository.isPrivate = requiredBool(read, "private");
  repository.defaultBranch = read.string(key("defaultBranch", "default_branch"));
  repository.archived = requiredBool(read, "archived");
  // The permissions object as a whole may be absent. When present, all three booleans are
  // required, and any inner failure is passed to the outer reader, so a partial permissions object
  // rejects the whole repository.
  if (const JSONValue* permissions = read.optional("permissions")) {
    JSONRecordReader inner(*permissions);
    GitHubRepository::Permissions rights{requiredBool(inner, "admin"), requiredBool(inner, "push"),
                                         requiredBool(inner, "pull")};
    if (inner.failed()) read.fail();
    // Assigned even after a failure, but unlessFailed below then discards the repository.
    repository.permissions = rights;
  }
  return unlessFailed(read, std::move(repository));
}

// Takes no Keys because "name", "commit", "sha" and "protected" are spelled the same in both
// forms.
std::optional<GitHubBranch> readBranch(const JSONValue& value) {
  JSONRecordReader read(value);
  GitHubBranch branch;
  branch.name = read.string("name");
  branch.commit = nested<GitHubBranch::Commit>(read, "commit", [](const JSONValue& commit) {
    JSONRecordReader inner(commit);
    return unlessFailed(inner, GitHubBranch::Commit{inner.string("sha")});
  });
  branch.isProtected = requiredBool(read, "protected");
  return unlessFailed(read, std::move(branch));
}

std::optional<GitHubPullRequest> readPullRequest(const JSONValue& value, Keys key) {
  JSONRecordReader read(value);
  GitHubPullRequest pullRequest;
  pullRequest.number = read.integer("number");
  pullRequest.htmlUrl = read.string(key("htmlUrl", "html_url"));
  pullRequest.head = nested<GitHubPullRequest::Head>(read, "head", [](const JSONValue& head) {
    JSONRecordReader inner(head);
    GitHubPullRequest::Head result{inner.string("sha"), inner.string("ref")};
    return unlessFailed(inner, std::move(result));
  });
  // State, merged flag and merge commit are optional, so a pull request decodes without them.
  pullRequest.state = read.optionalString("state");
  pullRequest.merged = read.optionalBool("merged");
  pullRequest.mergeCommitSha = read.optionalString(key("mergeCommitSha", "merge_commit_sha"));
  return unlessFailed(read, std::move(pullRequest));
}

std::optional<GitHubWorkflowRun> readWorkflowRun(const JSONValue& value, Keys key) {
  JSONRecordReader read(value);
  GitHubWorkflowRun run;
  run.id = read.integer("id");
  run.name = read.optionalString("name");
  run.path = read.string("path");
  run.headBranch = read.optionalString(key("headBranch", "head_branch"));
  run.event = read.string("event");
  run.status = read.optionalString("status");
  run.conclusion = read.optionalString("conclusion");
  run.htmlUrl = read.string(key("htmlUrl", "html_url"));
  run.createdAt = read.optionalString(key("createdAt", "created_at"));
  return unlessFailed(read, std::move(run));
}

// "interval" is spelled the same in both forms, so it is the only key here passed without key().
std::optional<GitHubDeviceCode> readDeviceCode(const JSONValue& value, Keys key) {
  JSONRecordReader read(value);
  GitHubDeviceCode code;
  code.deviceCode = read.string(key("deviceCode", "device_code"));
  code.userCode = read.string(key("userCode", "user_code"));
  code.verificationUri = read.string(key("verificationUri", "verification_uri"));
  code.expiresIn = read.integer(key("expiresIn", "expires_in"));
  code.interval = read.integer("interval");
  return unlessFailed(read, std::move(code));
}

// One Keys value per naming, shared by every reader below.
constexpr Keys answerKeys{Naming::answer};
constexpr Keys storedKeys{Naming::stored};

// The stored form leaves an absent optional out, never null.
template <class T>
void setIfPresent(JSONObject& object, std::string_view key, const std::optional<T>& value) {
  // An absent optional is left out of the object rather than written as null. The readers'
  // optional lookups then see the key as missing.
  if (value) object.setValue(JSONValue(*value), key);
}

}  // namespace

// The std::type_identity tag picks the overload by target type alone. Every readGitHubJSON
// overload reads GitHub's snake_case answer naming.
std::optional<GitHubUser> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubUser>) {
  return readUser(value, answerKeys);
}
std::optional<GitHubInstallation> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubInstallation>) {
  return readInstallation(value, answerKeys);
}
std::optional<GitHubRepository> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubRepository>) {
  return readRepository(value, answerKeys);
}
std::optional<GitHubBranch> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubBranch>) {
  return readBranch(value);
}
std::optional<GitHubPullRequest> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubPullRequest>) {
  return readPullRequest(value, answerKeys);
}
std::optional<GitHubWorkflowRun> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubWorkflowRun>) {
  return readWorkflowRun(value, answerKeys);
}
std::optional<GitHubDeviceCode> readGitHubJSON(const JSONValue& value, std::type_identity<GitHubDeviceCode>) {
  return readDeviceCode(value, answerKeys);
}

// Same readers as above with the stored naming, for values written by writeSecretJSON.
std::optional<GitHubUser> readSecretJSON(const JSONValue& value, std::type_identity<GitHubUser>) {
  return readUser(value, storedKeys);
}
std::optional<GitHubInstallation> readSecretJSON(const JSONValue& value, std::type_identity<GitHubInstallation>) {
  return readInstallation(value, storedKeys);
}
std::optional<GitHubRepository> readSecretJSON(const JSONValue& value, std::type_identity<GitHubRepository>) {
  return readRepository(value, storedKeys);
}
std::optional<GitHubBranch> readSecretJSON(const JSONValue& value, std::type_identity<GitHubBranch>) {
  return readBranch(value);
}
std::optional<GitHubPullRequest> readSecretJSON(const JSONValue& value, std::type_identity<GitHubPullRequest>) {
  return readPullRequest(value, storedKeys);
}
std::optional<GitHubWorkflowRun> readSecretJSON(const JSONValue& value, std::type_identity<GitHubWorkflowRun>) {
  return readWorkflowRun(value, storedKeys);
}
std::optional<GitHubDeviceCode> readSecretJSON(const JSONValue& value, std::type_identity<GitHubDeviceCode>) {
  return readDeviceCode(value, storedKeys);
}

// Tokens have only a stored form here. Keys are camelCase, accessToken is the only member read as
// a required string, and both expiry times are optional.
std::optional<GitHubTokens> readSecretJSON(const JSONValue& value, std::type_identity<GitHubTokens>) {
  JSONRecordReader read(value);
  GitHubTokens tokens;
  tokens.accessToken = read.string("accessToken");
  tokens.refreshToken = read.optionalString("refreshToken");
  // A present time that is not a number fails the whole value.
  const auto time = [&](std::string_view key) -> std::optional<GitHubTime> {
    // An absent time yields none without failing. A time that is present but that readSecretTime
    // cannot decode marks the reader failed.
    const JSONValue* stored = read.optional(key);
    if (stored == nullptr) return std::nullopt;
    auto decoded = readSecretTime(*stored);
    if (!decoded) read.fail();
    return decoded;
  };
  tokens.accessTokenExpiresAt = time("accessTokenExpiresAt");
  tokens.refreshTokenExpiresAt = time("refreshTokenExpiresAt");
  return unlessFailed(read, std::move(tokens));
}

// Each writer uses the stored names that the matching readSecretJSON overload looks up, and writes
// optionals only when set.
JSONValue writeSecretJSON(const GitHubUser& value) {
  JSONObject object{{"id", value.id}, {"login", value.login}};
  setIfPresent(object, "avatarUrl", value.avatarUrl);
  setIfPresent(object, "name", value.name);
  return object;
}

JSONValue writeSecretJSON(const GitHubInstallation& value) {
  // The nested account writes its avatar URL only when set, matching the optional read of
  // "avatarUrl" in readInstallation.
  JSONObject account{{"id", value.account.id}, {"login", value.account.login}};
  setIfPresent(account, "avatarUrl", value.account.avatarUrl);
  return JSONObject{{"id", value.id}, {"account", std::move(account)},
                    {"repositorySelection", value.repositorySelection}};
}

JSONValue writeSecretJSON(const GitHubRepository& value) {
  JSONObject object{{"id", value.id},
                    {"name", value.name},
                    {"fullName", value.fullName},
                    {"owner", JSONObject{{"login", value.owner.login}}},
                    {"private", value.isPrivate},
                    {"defaultBranch", value.defaultBranch},
                    {"archived", value.archived}};
  // Written only when present, matching the optional lookup of "permissions" in readRepository.
  if (value.permissions) {
    object.setValue(JSONObject{{"admin", value.permissions->admin},
                               {"push", value.permissions->push},
                               {"pull", value.permissions->pull}},
                    "permissions");
  }
  return object;
}

JSONValue writeSecretJSON(const GitHubBranch& value) {
  return JSONObject{{"name", value.name},
                    {"commit", JSONObject{{"sha", value.commit.sha}}},
                    {"protected", value.isProtected}};
}

JSONValue writeSecretJSON(const GitHubPullRequest& value) {
  JSONObject object{{"number", value.number},
                    {"htmlUrl", value.htmlUrl},
                    {"head", JSONObject{{"sha", value.head.sha}, {"ref", value.head.ref}}}};
  setIfPresent(object, "state", value.state);
  setIfPresent(object, "merged", value.merged);
  setIfPresent(object, "mergeCommitSha", value.mergeCommitSha);
  return object;
}

JSONValue writeSecretJSON(const GitHubWorkflowRun& value) {
  JSONObject object{{"id", value.id}};
  setIfPresent(object, "name", value.name);
  // Required strings are set directly, while the optional members between them go through
  // setIfPresent.
  object.setValue(JSONValue(value.path), "path");
  setIfPresent(object, "headBranch", value.headBranch);
  object.setValue(JSONValue(value.event), "event");
  setIfPresent(object, "status", value.status);
  setIfPresent(object, "conclusion", value.conclusion);
  object.setValue(JSONValue(value.htmlUrl), "htmlUrl");
  setIfPresent(object, "createdAt", value.createdAt);
  return object;
}

// Every device-code member is required on reading, so all five are always written.
JSONValue writeSecretJSON(const GitHubDeviceCode& value) {
  return JSONObject{{"deviceCode", value.deviceCode},
                    {"userCode", value.userCode},
                    {"verificationUri", value.verificationUri},
                    {"expiresIn", value.expiresIn},
                    {"interval", value.interval}};
}

JSONValue writeSecretJSON(const GitHubTokens& value) {
  JSONObject object{{"accessToken", value.accessToken}};
  // Expiry times are written with writeSecretTime and read back with readSecretTime, not as plain
  // JSON values. Each is written only when set.
  if (value.accessTokenExpiresAt) object.setValue(writeSecretTime(*value.accessTokenExpiresAt), "accessTokenExpiresAt");
  setIfPresent(object, "refreshToken", value.refreshToken);
  if (value.refreshTokenExpiresAt) {
    object.setValue(writeSecretTime(*value.refreshTokenExpiresAt), "refreshTokenExpiresAt");
  }
  return object;
}

}  // namespace qv

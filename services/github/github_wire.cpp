/*
 * Decodes GitHub's answers into the wire records and writes the bodies of tree, commit and
 * reference requests. Each reader wraps the value in a JSONRecordReader and reads every member it
 * needs; after a failure the reads still run and fill defaults. `unlessFailed` then turns any
 * recorded failure into an empty result. The helpers `list` and `nestedSHA` copy a failure from a
 * nested value into the outer reader, so one bad nested piece fails the whole answer. The writers
 * build objects with GitHub's snake_case keys.
 */
#include "github/github_wire.hpp"

#include "json/json_record.hpp"

namespace qv::GitHubWire {

namespace {

// The record is always built in full, so the readers need no early returns; it is thrown away here
// when any read before this point marked the reader failed.
template <class T>
std::optional<T> unlessFailed(const JSONRecordReader& read, T value) {
  if (read.failed()) return std::nullopt;
  return value;
}

// A required list member whose every element decodes as `T`.
template <class T>
std::vector<T> list(JSONRecordReader& read, std::string_view key) {
  const JSONValue* value = read.required(key);
  auto decoded = value ? readGitHubList<T>(*value) : std::nullopt;
  // A missing member, or a single element that does not decode, marks the outer record failed. The
  // empty vector returned then is only filler that `unlessFailed` discards.
  if (!decoded) read.fail();
  return decoded ? std::move(*decoded) : std::vector<T>{};
}

// A page record: one required list member.
template <class Page, class Item>
std::optional<Page> page(const JSONValue& value, std::vector<Item> Page::*items, std::string_view key) {
  // The pointer to a member lets one function fill all three page records. For example,
  // `RepositoryPage` gets its `repositories` field from the key "repositories".
  JSONRecordReader read(value);
  Page decoded;
  decoded.*items = list<Item>(read, key);
  return unlessFailed(read, std::move(decoded));
}

// A required object member holding one string "sha".
std::string nestedSHA(JSONRecordReader& read, std::string_view key) {
  const JSONValue* value = read.required(key);
  if (value == nullptr) return {};
  JSONRecordReader inner(*value);
  std::string sha = inner.string("sha");
  // An inner failure is copied outward, so an answer such as {"tree": {}} or {"tree": {"sha": 5}}
  // fails the enclosing record and not just the inner one.
  if (inner.failed()) read.fail();
  return sha;
}

}  // namespace

std::optional<TreeAnswer::Entry> readGitHubJSON(const JSONValue& value, std::type_identity<TreeAnswer::Entry>) {
  JSONRecordReader read(value);
  // The optional "size" is absent for entries that carry none; `decodeTree` later turns that into
  // 0.
  TreeAnswer::Entry entry{read.string("path"), read.string("mode"), read.string("type"), read.string("sha"),
                          read.optionalInteger("size")};
  return unlessFailed(read, std::move(entry));
}

std::optional<TreeAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<TreeAnswer>) {
  JSONRecordReader read(value);
  TreeAnswer answer;
  answer.tree = list<TreeAnswer::Entry>(read, "tree");
  // The flag is read as optional, but absence is then made a failure, so in effect it is required.
  // An answer without "truncated" is refused rather than taken as complete.
  const auto truncated = read.optionalBool("truncated");
  if (!truncated) read.fail();
  answer.truncated = truncated.value_or(false);
  return unlessFailed(read, std::move(answer));
}

std::optional<FolderEntry> readGitHubJSON(const JSONValue& value, std::type_identity<FolderEntry>) {
  JSONRecordReader read(value);
  FolderEntry entry{read.string("type"), read.string("name")};
  return unlessFailed(read, std::move(entry));
}

std::optional<FileContent> readGitHubJSON(const JSONValue& value, std::type_identity<FileContent>) {
  JSONRecordReader read(value);
  FileContent content;
  content.type = read.string("type");
  // Only the encoding may be missing here; `readFile` treats a missing encoding as unreadable,
  // because it must be exactly "base64".
  content.encoding = read.optionalString("encoding");
  content.content = read.string("content");
  content.sha = read.string("sha");
  return unlessFailed(read, std::move(content));
}

std::optional<RepositoryPage> readGitHubJSON(const JSONValue& value, std::type_identity<RepositoryPage>) {
  return page(value, &RepositoryPage::repositories, "repositories");
}

std::optional<InstallationPage> readGitHubJSON(const JSONValue& value, std::type_identity<InstallationPage>) {
  return page(value, &InstallationPage::installations, "installations");
}

std::optional<WorkflowRunPage> readGitHubJSON(const JSONValue& value, std::type_identity<WorkflowRunPage>) {
  return page(value, &WorkflowRunPage::workflowRuns, "workflow_runs");
}

std::optional<TokenAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<TokenAnswer>) {
  JSONRecordReader read(value);
  TokenAnswer answer;
  // Every member is optional, so one record holds either a token answer or an error answer. Only a
  // member of the wrong kind fails it; callers must check which members are present.
  answer.accessToken = read.optionalString("access_token");
  answer.expiresIn = read.optionalInteger("expires_in");
  answer.refreshToken = read.optionalString("refresh_token");
  answer.refreshTokenExpiresIn = read.optionalInteger("refresh_token_expires_in");
  answer.error = read.optionalString("error");
  answer.errorDescription = read.optionalString("error_description");
  answer.interval = read.optionalInteger("interval");
  return unlessFailed(read, std::move(answer));
}

std::optional<CommitObject> readGitHubJSON(const JSONValue& value, std::type_identity<CommitObject>) {
  JSONRecordReader read(value);
  // Of the commit object only the tree's sha is read; a missing or non-string one fails the
  // record.
  CommitObject commit{{nestedSHA(read, "tree")}};
  return unlessFailed(read, std::move(commit));
}

std::optional<BlobAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<BlobAnswer>) {
  JSONRecordReader read(value);
  BlobAnswer blob{read.string("content"), read.string("encoding")};
  return unlessFailed(read, std::move(blob));
}

std::optional<WriteAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<WriteAnswer>) {
  JSONRecordReader read(value);
  WriteAnswer answer;
  // Both the written file's blob and the new commit must carry a sha; if either is missing the
  // answer fails.
  answer.content.sha = nestedSHA(read, "content");
  answer.commit.sha = nestedSHA(read, "commit");
  return unlessFailed(read, std::move(answer));
}

std::optional<Created> readGitHubJSON(const JSONValue& value, std::type_identity<Created>) {
  JSONRecordReader read(value);
  Created created{read.string("sha")};
  return unlessFailed(read, std::move(created));
}

std::optional<MergeAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<MergeAnswer>) {
  JSONRecordReader read(value);
  MergeAnswer answer{read.string("sha")};
  return unlessFailed(read, std::move(answer));
}

std::optional<ErrorAnswer> readGitHubJSON(const JSONValue& value, std::type_identity<ErrorAnswer>) {
  JSONRecordReader read(value);
  ErrorAnswer answer{read.string("message")};
  return unlessFailed(read, std::move(answer));
}

JSONValue writeGitHubJSON(const TreeRequest& request) {
  JSONValue::Array entries;
  entries.reserve(request.tree.size());
  for (const auto& entry : request.tree) {
    JSONObject object{{"path", entry.path}, {"mode", entry.mode}, {"type", entry.type}};
    // Content, the empty text included, or a null "sha" that leaves the path out; never both.
    if (entry.content) {
      object.setValue(JSONValue(*entry.content), "content");
    } else {
      object.setValue(JSONValue(nullptr), "sha");
    }
    entries.emplace_back(std::move(object));
  }
  // "base_tree" names the tree the entries change; paths not listed keep what that tree holds.
  return JSONObject{{"base_tree", request.baseTree}, {"tree", std::move(entries)}};
}

JSONValue writeGitHubJSON(const CommitRequest& request) {
  // The parent shas are copied in order into a JSON array of strings.
  JSONValue::Array parents(request.parents.begin(), request.parents.end());
  return JSONObject{{"message", request.message}, {"tree", request.tree}, {"parents", std::move(parents)}};
}

JSONValue writeGitHubJSON(const ReferenceUpdate& request) {
  // "force" is always written, including when it is false.
  return JSONObject{{"sha", request.sha}, {"force", request.force}};
}

}  // namespace qv::GitHubWire

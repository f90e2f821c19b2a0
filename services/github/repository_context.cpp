#include "github/repository_context.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "context/session_context.hpp"
#include "context/text_lines.hpp"
#include "platform/read_group.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

RepositoryContextError contextError(GitHubFailure failure) {
  return std::visit([](auto&& error) -> RepositoryContextError { return std::move(error); }, std::move(failure));
}

// The places of a batch's reads in the order they ended. A read posts its place as its last
// step; the results themselves are taken from the read group by the calling thread alone.
class Arrivals {
 public:
  void post(std::size_t place) {
    {
      std::lock_guard lock(mutex_);
      ended_.push_back(place);
    }
    wake_.notify_one();
  }
  std::size_t next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return taken_ < ended_.size(); });
    return ended_[taken_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::size_t> ended_;
  std::size_t taken_ = 0;
};

}  // namespace

ContextReport RepositoryContext::report(std::string_view from) const { return SessionContext::report(snapshot, from); }

RepositoryContextReader::RepositoryContextReader(GitHubClient gitHub) : gitHub(std::move(gitHub)) {}

std::expected<RepositoryContext, RepositoryContextError> RepositoryContextReader::read(
    const ManagedRepository& repository, std::string_view token, std::stop_token stop) const {
  auto found = gitHub.repository(repository.ownerLogin, repository.name, token, stop);
  if (!found) return std::unexpected(contextError(std::move(found.error())));
  if (found->id != repository.githubRepoId) return std::unexpected(SyncError::repositoryReplaced());

  auto branch = gitHub.branch(found->defaultBranch, *found, token, stop);
  if (!branch) return std::unexpected(contextError(std::move(branch.error())));
  auto tree = gitHub.treeOfCommit(branch->commit.sha, *found, token, stop);
  if (!tree) return std::unexpected(contextError(std::move(tree.error())));

  RepositoryContext context{std::move(branch->name), std::move(branch->commit.sha), {}, tree->isTruncated};
  PathSizes& sizes = context.snapshot.sizes;
  PathTexts& texts = context.snapshot.texts;

  // Files by path, in tree order; links apart, and only those that may stand for a Markdown file.
  std::map<std::string, std::string, std::less<>> shas;
  std::vector<const GitHubTree::File*> links;
  for (const auto& file : tree->files) {
    if (!file.isLink) {
      sizes[file.path] = file.size;
      shas[file.path] = file.sha;
    } else if (file.path.ends_with(".md")) {
      links.push_back(&file);
    }
  }

  // A link's blob holds its target. A resolved link takes its target's place, so a later link
  // may lead to an earlier one.
  std::vector<std::string> linkShas;
  for (const auto* link : links) linkShas.push_back(link->sha);
  auto targets = readBlobs(std::move(linkShas), *found, token, stop);
  if (!targets) return std::unexpected(contextError(std::move(targets.error())));
  for (const auto* link : links) {
    const std::string& target = targets->at(link->sha);
    if (!text::isValidUtf8(target)) continue;
    const auto resolved = resolveLink(target, link->path);
    const auto sha = resolved ? shas.find(*resolved) : shas.end();
    if (sha == shas.end()) continue;
    sizes[link->path] = sizes.at(*resolved);
    shas[link->path] = sha->second;
  }

  // Texts in passes: the count asks for more as the texts read reveal their imports. A path is
  // asked for once; one without a blob or whose blob is not UTF-8 stays without text.
  std::set<std::string, std::less<>> asked;
  for (int pass = 0; pass < readPasses; ++pass) {
    std::vector<std::string> fresh;
    for (auto& path : SessionContext::filesToRead(context.snapshot)) {
      if (asked.insert(path).second) fresh.push_back(std::move(path));
    }
    if (fresh.empty()) break;
    std::vector<std::string> needed;
    for (const auto& path : fresh) {
      if (const auto sha = shas.find(path); sha != shas.end()) needed.push_back(sha->second);
    }
    auto blobs = readBlobs(std::move(needed), *found, token, stop);
    if (!blobs) return std::unexpected(contextError(std::move(blobs.error())));
    for (const auto& path : fresh) {
      const auto sha = shas.find(path);
      if (sha == shas.end()) continue;
      const auto blob = blobs->find(sha->second);
      if (blob != blobs->end() && text::isValidUtf8(blob->second)) texts[path] = blob->second;
    }
  }
  return context;
}

GitHubResult<std::map<std::string, std::string>> RepositoryContextReader::readBlobs(std::vector<std::string> shas,
                                                                                   const GitHubRepository& repository,
                                                                                   std::string_view token,
                                                                                   std::stop_token stop) const {
  std::ranges::sort(shas);
  shas.erase(std::ranges::unique(shas).begin(), shas.end());
  std::map<std::string, std::string> blobs;
  for (std::size_t first = 0; first < shas.size(); first += parallelReads) {
    const std::size_t count = std::min(parallelReads, shas.size() - first);
    Arrivals arrivals;
    // Declared after what its reads use: leaving the scope cancels and joins them first.
    ReadGroup<GitHubFailure> group;
    std::vector<ReadGroup<GitHubFailure>::Read<std::string>> reads;
    for (std::size_t place = 0; place < count; ++place) {
      reads.push_back(group.start([&, place, sha = std::string_view(shas[first + place])](std::stop_token cancel) {
        // Either the batch's end or the caller's stop cancels the request.
        std::stop_source either;
        std::stop_callback byBatch(cancel, [&either] { either.request_stop(); });
        std::stop_callback byCaller(stop, [&either] { either.request_stop(); });
        auto bytes = gitHub.readBlob(sha, repository, token, either.get_token());
        arrivals.post(place);
        return bytes;
      }));
    }
    for (std::size_t gathered = 0; gathered < count; ++gathered) {
      const std::size_t place = arrivals.next();
      auto bytes = group.await(reads[place]);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      blobs.emplace(shas[first + place], std::move(*bytes));
    }
  }
  return blobs;
}

std::optional<std::string> RepositoryContextReader::resolveLink(std::string_view target, std::string_view linkPath) {
  if (target.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> pieces = context::pathPieces(linkPath);
  if (!pieces.empty()) pieces.pop_back();  // the link's own name
  for (const std::string_view piece : context::pathPieces(text::trimWhitespaceAndNewlines(target))) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (pieces.empty()) return std::nullopt;  // out of the repository
      pieces.pop_back();
      continue;
    }
    pieces.push_back(piece);
  }
  std::string path;
  for (const std::string_view piece : pieces) {
    if (!path.empty()) path += '/';
    path += piece;
  }
  return path;
}

}  // namespace qv

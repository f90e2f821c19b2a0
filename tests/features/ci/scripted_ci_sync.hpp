#pragma once
// A CI sync for model tests: one fake may serve many repository models, logs every call in one
// list ("snapshot acme/web|<token>", "review acme/web|<config, or 'own'>", "write acme/web|<paths
// chosen, sorted>") and answers from what the test scripted per repository full name. Snapshots
// and reviews are handed out in order, the last one again once the others are used up; without
// a scripted review, the review of a configuration plans nothing. Used on one thread (inline or
// held executors).

#include <QCoro/QCoroTask>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ci/ci_sync_service.hpp"

namespace qv::testing {

using Snapshot = CISync::Snapshot;
using Review = CISync::Review;

inline constexpr std::string_view templatesVersion = "2.0";

inline ManagedRepository ciRepository(const std::string& owner, const std::string& name) {
  ManagedRepository repository;
  repository.id = UUID::random();
  repository.projectId = UUID::random();
  repository.githubRepoId = 7;
  repository.ownerLogin = owner;
  repository.name = name;
  repository.defaultBranch = "main";
  return repository;
}

// A look at `fullName` at head `head`: pushable, default branch main, no runs, and GitHub said
// that no CI pull request is open.
inline Snapshot snapshotOf(const std::string& fullName, std::optional<std::string> config = "{}\n",
                           const std::string& head = "h1") {
  Snapshot snapshot;
  snapshot.gitHub.fullName = fullName;
  snapshot.gitHub.defaultBranch = "main";
  snapshot.gitHub.permissions = GitHubRepository::Permissions{false, true, true};
  snapshot.head = head;
  snapshot.config = std::move(config);
  snapshot.runs = std::vector<GitHubWorkflowRun>{};
  snapshot.knowsPullRequest = true;
  return snapshot;
}

// A workflow file of the plan: added unless another action is given.
inline CIPlanEntry planned(const std::string& name, CIPlanAction action = CIPlanAction::add) {
  const std::string path = ".github/workflows/" + name;
  const bool before = action != CIPlanAction::add;
  const bool after = action != CIPlanAction::remove && action != CIPlanAction::leave;
  return {path, action, before ? std::optional<std::string>("old\n") : std::nullopt,
          after ? std::optional<std::string>("new\n") : std::nullopt};
}

// The review of `snapshot`'s own configuration with this plan, rendered by the templates at
// version 2.0 over a lock of `lockVersion` that knows `locked` paths. The snapshot's lock is
// made the lock the write would leave, so a plan that writes nothing leaves nothing to write;
// `lockChanges` leaves the snapshot without a lock file instead.
inline Review reviewOf(Snapshot& snapshot, std::vector<CIPlanEntry> plan,
                       std::optional<std::string> lockVersion = std::string(templatesVersion),
                       const std::vector<std::string>& locked = {}, bool lockChanges = false) {
  Review review;
  review.config = snapshot.config.value_or("");
  review.rendered = CIRendered{std::string(templatesVersion), {}};
  review.previous.version = std::move(lockVersion);
  for (const auto& path : locked) review.previous.files.push_back({path, "hash-" + path});
  review.plan = std::move(plan);
  snapshot.lock = lockChanges ? std::nullopt : std::optional(review.lockAfterWrite({})->text());
  review.snapshot = snapshot;
  return review;
}

inline QCoro::Task<std::optional<std::string>> answerToken(std::optional<std::string> token) { co_return token; }

class ScriptedCISync final : public CISyncService {
 public:
  using Outcome = RepositoryFileSync::Outcome;

  // Answers in order; the last one given is given again when none is left.
  template <typename Answer>
  struct Script {
    std::deque<Answer> answers;
    std::optional<Answer> last;
    void push(Answer answer) { answers.push_back(std::move(answer)); }
    Answer next(Answer fallback) {
      if (!answers.empty()) {
        last = std::move(answers.front());
        answers.pop_front();
      }
      return last.value_or(std::move(fallback));
    }
  };

  std::vector<std::string> calls;
  std::map<std::string, Script<std::expected<Snapshot, CISyncError>>> snapshots;
  std::map<std::string, Script<std::expected<Review, CISyncError>>> reviews;
  // A pull request numbered after the call when none is scripted.
  std::map<std::string, std::expected<Outcome, CISyncError>> writes;

  // One look: the snapshot and, when it has a configuration, its review.
  void look(const std::string& name, Snapshot snapshot, std::optional<Review> review = std::nullopt) {
    snapshots[name].push(std::move(snapshot));
    if (review) reviews[name].push(std::move(*review));
  }
  void failLook(const std::string& name, CISyncError error) { snapshots[name].push(std::unexpected(std::move(error))); }
  void failReview(const std::string& name, CISyncError error) { reviews[name].push(std::unexpected(std::move(error))); }

  std::expected<Snapshot, CISyncError> snapshot(const ManagedRepository& repository,
                                                const std::string& token) override {
    const std::string name = repository.fullName();
    calls.push_back("snapshot " + name + "|" + token);
    return snapshots[name].next(std::unexpected(GitHubError::notFound()));
  }

  std::expected<Review, CISyncError> review(const Snapshot& snapshot, std::optional<std::string> config,
                                            const std::string&) override {
    const std::string& name = snapshot.gitHub.fullName;
    calls.push_back("review " + name + "|" + config.value_or("own"));
    Snapshot read = snapshot;
    Review planless = reviewOf(read, {});
    planless.snapshot = snapshot;
    planless.config = config.value_or(snapshot.config.value_or(""));
    auto review = reviews[name].next(std::move(planless));
    if (review && config) review->config = *config;
    return review;
  }

  std::expected<Outcome, CISyncError> write(const Review& review, const CIReplacing& replacing,
                                            const std::string&) override {
    const std::string& name = review.snapshot.gitHub.fullName;
    const std::set<std::string> sorted(replacing.begin(), replacing.end());
    calls.push_back(fmt::format("write {}|{}", name, fmt::join(sorted, ",")));
    const auto found = writes.find(name);
    if (found != writes.end()) return found->second;
    const auto number = static_cast<std::int64_t>(calls.size());
    return RepositoryFileSync::pullRequestOpen{number, "https://github.com/" + name + "/pull/" + std::to_string(number)};
  }

  std::string templatesVersion() const override { return std::string(testing::templatesVersion); }

  // The calls without their arguments: "snapshot acme/web".
  std::vector<std::string> operations() const {
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.substr(0, call.find('|')));
    return out;
  }

};

}  // namespace qv::testing

#pragma once
// A repository settings sync for model tests: one fake may serve many repository models, logs
// every call in one list ("review acme/web|<token>", "write acme/web|<token>|skills=a.md|agents=|
// hooks=|rules=|mcp=docs", "adoptDrift acme/web|settings|model") and answers from what the test scripted per repository.
// Reviews are handed out in order, the last one again once the others are used up. Used on one
// thread (inline or held executors).

#include <QCoro/QCoroTask>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/catalog/layer_objects.hpp"
#include "json/json_value.hpp"
#include "repository/repository_sync_service.hpp"

namespace qv::testing {

using Review = RepositorySettingsSync::Review;

// A drift change of `path` ("a.b") found changed to `found` (a JSON text) from `written`.
inline DriftChange changed(const std::string& path, const std::string& found, const std::string& written = "1") {
  KeyPath keys;
  std::size_t start = 0;
  while (true) {
    const auto dot = path.find('.', start);
    keys.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return DriftChange{keys, DriftChange::Kind::changed, *JSONValue::parse(written), *JSONValue::parse(found)};
}

inline ManagedRepository managedRepository(const std::string& owner, const std::string& name) {
  ManagedRepository repository;
  repository.id = UUID::random();
  repository.projectId = UUID::random();
  repository.githubRepoId = 7;
  repository.ownerLogin = owner;
  repository.name = name;
  repository.defaultBranch = "stored-branch";
  return repository;
}

// A review of a repository the connected account may push to, with nothing to write.
inline Review settledReview() {
  Review review;
  review.gitHub.defaultBranch = "main";
  review.gitHub.permissions = GitHubRepository::Permissions{false, true, true};
  review.review = SettingsReview::forFile(fixtures::object(R"({"model": "x"})"), fixtures::object(R"({"model": "x"})"),
                                          std::string("{\n  \"model\": \"x\"\n}\n"), {}, {})
                      .value();
  review.mergeRules = SettingsCatalog::shared().mergeRules();
  return review;
}

// `count` changes waiting in the settings file.
inline Review reviewWithChanges(std::size_t count = 1) {
  Review review = settledReview();
  for (std::size_t index = 0; index < count; ++index) {
    review.review.plan.push_back(PlannedChange{{"key" + std::to_string(index)}, PlannedChange::Kind::add});
  }
  return review;
}

inline void addStatuslineDrift(Review& review, std::vector<DriftChange> drift) {
  if (!review.statusline) review.statusline = StatuslineReview{};
  review.statusline->configuration.drift = std::move(drift);
}

// A token function's answer, given at once.
inline QCoro::Task<std::optional<std::string>> answerToken(std::optional<std::string> token) { co_return token; }

class ScriptedSync final : public RepositorySyncService {
 public:
  std::vector<std::string> calls;
  // By full name.
  std::map<std::string, std::deque<RepositorySyncResult<Review>>> reviews;
  std::map<std::string, RepositoryFileSync::Outcome> outcomes;  // committed "abc" when none
  // Operations that fail ("write", "adoptDrift", ...) with the error given.
  std::map<std::string, RepositorySyncError> failing;

  void script(const std::string& name, std::vector<RepositorySyncResult<Review>> answers) {
    for (auto& answer : answers) reviews[name].push_back(std::move(answer));
  }

  RepositorySyncResult<Review> review(const ManagedRepository& repository, const Project&,
                                      const std::string& token) override {
    const std::string name = repository.fullName();
    log("review", name, {token});
    auto& answers = reviews[name];
    if (answers.empty()) return std::unexpected(SyncError::repositoryReplaced());
    auto answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    if (answer) {
      answer->repository = repository;
    }
    return answer;
  }

  RepositorySyncResult<RepositoryFileSync::Outcome> write(const Review& review, const Replacements& chosen,
                                                          const std::string& token) override {
    log("write", review.repository.fullName(),
        {token, "skills=" + joined(chosen.skills), "agents=" + joined(chosen.agents), "hooks=" + joined(chosen.hooks),
         "rules=" + joined(chosen.rules), "mcp=" + joined(chosen.mcp)});
    if (auto error = failure("write")) return std::unexpected(*error);
    const auto found = outcomes.find(review.repository.fullName());
    if (found == outcomes.end()) return RepositoryFileSync::committed{"abc"};
    return found->second;
  }

  RepositorySyncResult<SettingsLayer> adoptSettings(const std::vector<std::string>& keys,
                                                    const Review& review) override {
    log("adoptSettings", review.repository.fullName(), {fmt::format("{}", fmt::join(keys, ","))});
    return layer("adoptSettings");
  }
  RepositorySyncResult<SettingsLayer> adoptMcpOffers(const Review& review) override {
    log("adoptMcpOffers", review.repository.fullName(), {});
    return layer("adoptMcpOffers");
  }
  RepositorySyncResult<SettingsLayer> adoptStatusline(const Review& review) override {
    log("adoptStatusline", review.repository.fullName(), {});
    return layer("adoptStatusline");
  }
  RepositorySyncResult<SettingsLayer> adoptDrift(const DriftChange& change, const Review& review,
                                                 SettingsKind kind) override {
    log("adoptDrift", review.repository.fullName(),
        {std::string(rawValue(kind)), fmt::format("{}", fmt::join(change.path, "."))});
    return layer("adoptDrift");
  }

  // The calls' operations and repositories only: "review acme/web".
  std::vector<std::string> operations() const {
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.substr(0, call.find('|')));
    return out;
  }

 private:
  template <typename Set>
  static std::string joined(const Set& set) {
    const std::set<std::string> sorted(set.begin(), set.end());
    return fmt::format("{}", fmt::join(sorted, ","));
  }
  void log(const std::string& operation, const std::string& name, const std::vector<std::string>& arguments) {
    std::string line = operation + " " + name;
    for (const auto& argument : arguments) line += "|" + argument;
    calls.push_back(line);
  }
  std::optional<RepositorySyncError> failure(const std::string& operation) const {
    const auto found = failing.find(operation);
    if (found == failing.end()) return std::nullopt;
    return found->second;
  }
  RepositorySyncResult<SettingsLayer> layer(const std::string& operation) const {
    if (auto error = failure(operation)) return std::unexpected(*error);
    return SettingsLayer{};
  }
};

}  // namespace qv::testing

#pragma once
// What the context model tests share: repositories, small snapshots that the real count of the
// session context runs over, a reader that answers from a script, and token functions.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/context_model.hpp"
#include "context/context_read_service.hpp"
#include "runtime/tasks.hpp"

namespace qv::testing {

inline ManagedRepository repositoryNamed(std::string name, std::int64_t githubID = 42) {
  ManagedRepository repository;
  repository.id = UUID::random();
  repository.githubRepoId = githubID;
  repository.ownerLogin = "acme";
  repository.name = std::move(name);
  repository.defaultBranch = "main";
  return repository;
}

// `bytes` bytes: `text`, then "x" up to the length and a final line break.
inline std::string padded(std::string text, std::size_t bytes) {
  text.resize(bytes - 1, 'x');
  return text + "\n";
}

inline RepositoryContext contextOf(PathTexts texts, std::string commit = "c1") {
  return {"main", std::move(commit), RepositorySnapshot::fromTexts(std::move(texts)), false};
}

using ContextResult = std::expected<RepositoryContext, RepositoryContextError>;

// Answers reads in order, one scripted result each, and logs them as "<full name> <token>".
class ScriptedReader final : public ContextReadService {
 public:
  explicit ScriptedReader(std::vector<ContextResult> answers = {}) : answers_(answers.begin(), answers.end()) {}

  void script(ContextResult answer) { answers_.push_back(std::move(answer)); }
  const std::vector<std::string>& calls() const { return calls_; }

  ContextResult read(const ManagedRepository& repository, const std::string& token) override {
    calls_.push_back(repository.fullName() + " " + token);
    if (answers_.empty()) {
      ADD_FAILURE() << "no read scripted for " << repository.fullName();
      return std::unexpected(GitHubError::notFound());
    }
    ContextResult answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  std::deque<ContextResult> answers_;
  std::vector<std::string> calls_;
};

inline ContextModel::TokenFunction tokenAlways(std::optional<std::string> token) {
  return [token](const ManagedRepository&) -> QCoro::Task<std::optional<std::string>> { co_return token; };
}

}  // namespace qv::testing

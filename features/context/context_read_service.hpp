#pragma once
// The one call the context models make of GitHub: reading a repository for the context count.
// Blocking and safe to call from any thread; the models await it through their `Tasks`. The
// application uses the live implementation over `RepositoryContextReader`; model tests script
// their own.

#include <expected>
#include <string>
#include <utility>

#include "backend/account_records.hpp"
#include "github/repository_context.hpp"

namespace qv {

class ContextReadService {
 public:
  virtual ~ContextReadService() = default;
  virtual std::expected<RepositoryContext, RepositoryContextError> read(const ManagedRepository& repository,
                                                                       const std::string& token) = 0;
};

class LiveContextReadService final : public ContextReadService {
 public:
  explicit LiveContextReadService(RepositoryContextReader reader) : reader_(std::move(reader)) {}
  std::expected<RepositoryContext, RepositoryContextError> read(const ManagedRepository& repository,
                                                               const std::string& token) override {
    return reader_.read(repository, token);
  }

 private:
  RepositoryContextReader reader_;
};

}  // namespace qv

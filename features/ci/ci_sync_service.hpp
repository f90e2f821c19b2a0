#pragma once
// The calls the CI models make of the CI sync: a snapshot of a repository's CI state, a review of
// it against a configuration, and the write of a review. Blocking and safe to call from any
// thread; the models await them through their `Tasks`. The application uses the live
// implementation over `CISync`; model tests script their own.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "backend/account_records.hpp"
#include "writes/ci_sync.hpp"

namespace qv {

class CISyncService {
 public:
  virtual ~CISyncService() = default;

  virtual std::expected<CISync::Snapshot, CISyncError> snapshot(const ManagedRepository& repository,
                                                                const std::string& token) = 0;
  // `config` none renders the repository's own configuration.
  virtual std::expected<CISync::Review, CISyncError> review(const CISync::Snapshot& snapshot,
                                                            std::optional<std::string> config,
                                                            const std::string& token) = 0;
  virtual std::expected<RepositoryFileSync::Outcome, CISyncError> write(const CISync::Review& review,
                                                                        const CIReplacing& replacing,
                                                                        const std::string& token) = 0;
  // The version of the templates the reviews render with.
  virtual std::string templatesVersion() const = 0;
};

class LiveCISyncService final : public CISyncService {
 public:
  explicit LiveCISyncService(CISync sync) : sync_(std::move(sync)) {}

  std::expected<CISync::Snapshot, CISyncError> snapshot(const ManagedRepository& repository,
                                                        const std::string& token) override {
    return sync_.snapshot(repository, token);
  }
  std::expected<CISync::Review, CISyncError> review(const CISync::Snapshot& snapshot, std::optional<std::string> config,
                                                    const std::string& token) override {
    return sync_.review(snapshot, std::move(config), token);
  }
  std::expected<RepositoryFileSync::Outcome, CISyncError> write(const CISync::Review& review,
                                                                const CIReplacing& replacing,
                                                                const std::string& token) override {
    return sync_.write(review, replacing, token);
  }
  std::string templatesVersion() const override { return sync_.templatesVersion(); }

 private:
  CISync sync_;
};

}  // namespace qv

#pragma once
// The checker: fetches the feed and reads it against the running build and system.

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>

#include "http/http_transport.hpp"
#include "update/update_error.hpp"
#include "update/update_feed.hpp"

namespace qv {

class UpdateChecking {
 public:
  virtual ~UpdateChecking() = default;
  // Blocks until the feed was read. Fails only with `cannotFetch`: with the status when the
  // server answered another status than 200, without one when no HTTP answer came (a requested
  // stop included).
  virtual std::expected<UpdateCheck, UpdateError> check(std::int64_t runningBuild, SystemVersion runningSystem,
                                                        std::stop_token stop = {}) const = 0;
};

// Keeps nothing between checks, so checks may run at the same time. The transport is shared
// with the installer and sends https only.
class UpdateChecker final : public UpdateChecking {
 public:
  UpdateChecker(std::shared_ptr<HTTPTransport> transport, std::string feed, std::string publicKey);

  std::expected<UpdateCheck, UpdateError> check(std::int64_t runningBuild, SystemVersion runningSystem,
                                                std::stop_token stop = {}) const override;

  const std::shared_ptr<HTTPTransport> transport;
  const std::string feed;       // the feed's https address
  const std::string publicKey;  // the raw Ed25519 key, 32 bytes
};

}  // namespace qv

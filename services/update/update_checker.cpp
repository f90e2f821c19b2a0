#include "update/update_checker.hpp"

#include <chrono>

namespace qv {

namespace {

// A feed is a few kilobytes; a body past this is not read further and fails as malformed.
constexpr std::size_t feedBodyLimit = 1024 * 1024;

}  // namespace

UpdateChecker::UpdateChecker(std::shared_ptr<HTTPTransport> transport, std::string feed, std::string publicKey)
    : transport(std::move(transport)), feed(std::move(feed)), publicKey(std::move(publicKey)) {}

std::expected<UpdateCheck, UpdateError> UpdateChecker::check(std::int64_t runningBuild, SystemVersion runningSystem,
                                                             std::stop_token stop) const {
  HTTPRequest request;
  request.url = feed;
  request.method = "GET";
  request.headers = {{"Cache-Control", "no-cache"}};
  request.timeout = std::chrono::seconds(60);
  request.stop = std::move(stop);
  request.bodyLimit = feedBodyLimit;
  auto answer = transport->send(request);
  if (!answer) return std::unexpected(UpdateError::cannotFetch());
  if (answer->status != 200) return std::unexpected(UpdateError::cannotFetch(answer->status));
  return UpdateFeed::read(answer->body, publicKey, runningBuild, runningSystem);
}

}  // namespace qv

/*
 * Turns every kind of failure met in a hosted operation into one BackendError. mapBackendFailure
 * visits the BackendFailure variant and sends each alternative to its own mapping. Authentication
 * codes go through a fixed table, and network errors that mean no connection become offline. REST
 * and edge-function failures both go to mapServerFailure, which tries a database code first and
 * then an HTTP status. Edge-function bodies are decoded as a code and a message before that.
 */
#include "backend/backend_error.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace qv {

namespace {

using Case = BackendError::Case;

// The body of a failed edge-function call.
struct FunctionFailure {
  std::optional<std::string> code;
  // Required, so a body without a text message does not decode, and its code is ignored too.
  std::string message;
};

Decoded<FunctionFailure> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<FunctionFailure>) {
  MemberReader read(value, place);
  // A braced initializer evaluates left to right, so code is read before message. finish returns
  // whichever failure came first.
  return read.finish(FunctionFailure{read.optional<std::string>("code"), read.required<std::string>("message")});
}

// Builds a case chosen at run time. Callers pass an empty text for cases that carry none.
BackendError withText(Case kind, std::string text) { return {kind, std::move(text)}; }

BackendError mapAuthFailure(const AuthFailure& failure) {
  static constexpr std::array<std::pair<std::string_view, Case>, 10> table{{
      {"invalid_credentials", Case::wrongCredentials},
      {"email_not_confirmed", Case::emailNotConfirmed},
      {"user_already_exists", Case::emailInUse},
      {"email_exists", Case::emailInUse},
      {"over_request_rate_limit", Case::tooManyAttempts},
      {"over_email_send_rate_limit", Case::tooManyAttempts},
      {"session_not_found", Case::notSignedIn},
      {"session_expired", Case::notSignedIn},
      {"refresh_token_not_found", Case::notSignedIn},
      {"refresh_token_already_used", Case::notSignedIn},
  }};
  // Checked before the table because this is the one authentication case that keeps the service's
  // message. Table cases drop it, and an unknown code becomes unexpected with the message.
  if (failure.code == "weak_password") return BackendError::weakPassword(failure.message);
  for (const auto& [code, kind] : table) {
    if (failure.code == code) return BackendError::of(kind);
  }
  return BackendError::unexpected(failure.message);
}

BackendError mapURLError(const URLError& error) {
  switch (error.code) {
    case URLError::Code::notConnectedToInternet:
    case URLError::Code::networkConnectionLost:
    case URLError::Code::cannotConnectToHost:
    case URLError::Code::cannotFindHost:
    case URLError::Code::timedOut:
    // Each connectivity code maps to offline without text; any other URL error becomes unexpected
    // with its description.
    case URLError::Code::dnsLookupFailed: return BackendError::of(Case::offline);
    default: return BackendError::unexpected(error.description);
  }
}

}  // namespace

BackendError mapServerFailure(const std::optional<std::string>& code, std::optional<int> status, std::string message) {
  if (code) {
    static constexpr std::array<std::pair<std::string_view, Case>, 9> codes{{
        {"42501", Case::notAllowed},
        {"40001", Case::changedBySomeoneElse},
        {"23505", Case::alreadyTaken},
        {"23514", Case::refused},
        {"23503", Case::refused},
        {"22023", Case::refused},
        {"54000", Case::refused},
        {"P0002", Case::notFound},
        {"28000", Case::notSignedIn},
    }};
    for (const auto& [known, kind] : codes) {
      // Only refused keeps the message. A known code wins over any status: "23505" with status 400
      // gives alreadyTaken.
      if (*code == known) return withText(kind, kind == Case::refused ? std::move(message) : std::string());
    }
  }
  // Reached when the code is absent or unknown: code "99999" with status 404 gives notFound.
  // Status 422 keeps the message as refused.
  if (status) {
    switch (*status) {
      case 401: return BackendError::of(Case::notSignedIn);
      case 403: return BackendError::of(Case::notAllowed);
      case 404: return BackendError::of(Case::notFound);
      case 409: return BackendError::of(Case::alreadyTaken);
      case 422: return BackendError::refused(std::move(message));
      case 429: return BackendError::of(Case::tooManyAttempts);
      default: return BackendError::unexpected(std::move(message));
    }
  }
  return BackendError::unexpected(std::move(message));
}

BackendError mapBackendFailure(const BackendFailure& failure) {
  struct Visitor {
    BackendError operator()(const BackendError& error) const { return error; }
    // REST failures carry no status, so a missing or unknown code always ends as unexpected with
    // the message.
    BackendError operator()(const RESTFailure& rest) const { return mapServerFailure(rest.code, std::nullopt, rest.message); }
    BackendError operator()(const AuthFailure& auth) const { return mapAuthFailure(auth); }
    BackendError operator()(const FunctionStatusFailure& function) const {
      // A code found in a body that does not read as a whole is not used.
      auto body = decodeBackendAnswer<FunctionFailure>(function.body);
      // A body that is not JSON, not an object or lacks a message falls back to the status alone
      // with an empty text. A 500 with such a body becomes unexpected with no text.
      if (!body) return mapServerFailure(std::nullopt, function.status, std::string());
      return mapServerFailure(body->code, function.status, std::move(body->message));
    }
    BackendError operator()(const FunctionRelayFailure& relay) const { return BackendError::unexpected(relay.description); }
    BackendError operator()(const URLError& error) const { return mapURLError(error); }
    BackendError operator()(const HTTPTransportError&) const {
      return BackendError::unexpected("The answer was not an HTTP answer.");
    }
    // The description names the failing path and what was wrong, not the body.
    BackendError operator()(const DecodingError& error) const { return BackendError::unexpected(error.description); }
    BackendError operator()(const JSONFileError& error) const {
      return BackendError::unexpected(error.kind == JSONFileError::Case::invalidJSON
                                          ? "The answer is not JSON: " + error.reason + "."
                                          : std::string("The answer is not JSON."));
    }
    BackendError operator()(const OtherFailure& other) const { return BackendError::unexpected(other.description); }
  };
  return std::visit(Visitor{}, failure);
}

}  // namespace qv

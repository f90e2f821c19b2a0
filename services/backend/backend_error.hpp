#pragma once
// The one failure type of backend access, and the mapping that turns every failure met inside a
// hosted operation into exactly one `BackendError`.
//
// The texts a `BackendError` carries are the backend's messages, the authentication service's
// messages or a description of the failure; they never hold an answer body (bodies can carry
// session and invitation tokens).

#include <optional>
#include <string>
#include <variant>

#include "backend/backend_decoding.hpp"
#include "http/http_errors.hpp"
#include "json/json_error.hpp"

namespace qv {

struct BackendError {
  enum class Case {
    weakPassword,          // text: the authentication service's explanation
    refused,               // text: the backend's message (a check, reference, parameter or limit)
    unexpected,            // text: a description of the failure
    notSignedIn,
    wrongCredentials,
    emailNotConfirmed,
    emailInUse,
    notAllowed,            // the backend's access rules refused this, or hid the row
    changedBySomeoneElse,  // the stored value changed since it was read
    alreadyTaken,
    notFound,
    tooManyAttempts,
    offline,
  };

  Case kind = Case::unexpected;
  std::string text;  // only for weakPassword, refused and unexpected

  static BackendError weakPassword(std::string text) { return {Case::weakPassword, std::move(text)}; }
  static BackendError refused(std::string text) { return {Case::refused, std::move(text)}; }
  static BackendError unexpected(std::string text) { return {Case::unexpected, std::move(text)}; }
  static BackendError of(Case kind) { return {kind, {}}; }
  static BackendError notSignedIn() { return of(Case::notSignedIn); }
  static BackendError notAllowed() { return of(Case::notAllowed); }
  static BackendError alreadyTaken() { return of(Case::alreadyTaken); }
  static BackendError changedBySomeoneElse() { return of(Case::changedBySomeoneElse); }

  bool carriesText() const {
    return kind == Case::weakPassword || kind == Case::refused || kind == Case::unexpected;
  }

  // Same case and, for the three cases with a text, the same text.
  friend bool operator==(const BackendError& a, const BackendError& b) {
    return a.kind == b.kind && (!a.carriesText() || a.text == b.text);
  }
};

// A failure of the REST client (tables and server functions): the database's SQLSTATE code, when
// it gave one, and its message.
struct RESTFailure {
  std::optional<std::string> code;
  std::string message;
};

// A failure of the authentication client: its error code and message.
struct AuthFailure {
  std::string code;
  std::string message;
};

// An edge function answered with an HTTP error status and this body.
struct FunctionStatusFailure {
  int status = 0;
  std::string body;
};

// The edge-function call was not relayed to the function.
struct FunctionRelayFailure {
  std::string description;
};

// Any other failure, described in words.
struct OtherFailure {
  std::string description;
};

using BackendFailure = std::variant<BackendError, RESTFailure, AuthFailure, FunctionStatusFailure, FunctionRelayFailure,
                                    URLError, HTTPTransportError, DecodingError, JSONFileError, OtherFailure>;

// Gives the one `BackendError` for any failure of a hosted operation. A `BackendError` comes back
// unchanged. Pure; never fails.
BackendError mapBackendFailure(const BackendFailure& failure);

// A database error code decides first (compared exactly); else the HTTP status; else the
// failure is unexpected with the message.
BackendError mapServerFailure(const std::optional<std::string>& code, std::optional<int> status, std::string message);

}  // namespace qv

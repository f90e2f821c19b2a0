#pragma once
// How the hosted operations read what the backend answered, each ending in exactly one
// `BackendError` on failure: answers decoded into records, the first row of a read that expects
// one, writes that must send their changed rows back, and the values of rows taken apart as JSON
// objects (settings layers, sync states, devices), which keep their member order and number texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "backend/backend_decoding.hpp"
#include "backend/hosted_client.hpp"
#include "json/json_value.hpp"

namespace qv {

inline std::unexpected<BackendError> backendFailure(const BackendFailure& failure) {
  return std::unexpected(mapBackendFailure(failure));
}

// The whole answer decoded as `T` (a list of records, one record, one identifier or one boolean).
template <class T>
BackendResult<T> decodedAnswer(const HostedClient::Answer& answer) {
  if (!answer) return backendFailure(answer.error());
  auto decoded = decodeBackendAnswer<T>(*answer);
  if (!decoded) return backendFailure(decoded.error());
  return std::move(*decoded);
}

// The first record of an answer that lists records; none when the list is empty.
template <class T>
BackendResult<std::optional<T>> firstRowOrNone(const HostedClient::Answer& answer) {
  auto rows = decodedAnswer<std::vector<T>>(answer);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::optional<T>();
  return std::optional<T>(std::move(rows->front()));
}

// A call whose answer is not read: success of the request is success of the operation.
BackendResult<void> requestSucceeded(const HostedClient::Answer& answer);

// An update or delete that asked for its changed rows back: no row back means the row does not
// exist or the backend's rules hid or refused it, which fails with `notAllowed`.
BackendResult<void> changedSomeRow(const HostedClient::Answer& answer);

// The objects of an answer, read with `readAnswerRows`.
BackendResult<std::vector<JSONObject>> answerRows(const HostedClient::Answer& answer);

// One or more decimal digits with an optional leading "+" or "-", fitting a signed 64-bit
// integer; "3.0", "1e2" and the empty text are not integer texts.
std::optional<std::int64_t> integerText(std::string_view text);

// The text of a member that is a JSON string, or the written text of a JSON number; none for a
// missing member and for every other kind of value.
std::optional<std::string> scalarText(const JSONValue* member);

// A member that is a JSON object; none for anything else.
std::optional<JSONObject> objectMember(const JSONValue* member);

// A member that is a JSON number written as an integer text.
std::optional<std::int64_t> integerNumber(const JSONValue* member);

}  // namespace qv

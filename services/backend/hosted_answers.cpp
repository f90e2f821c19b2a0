#include "backend/hosted_answers.hpp"

#include <charconv>

#include "backend/hosted_records.hpp"

namespace qv {

BackendResult<void> requestSucceeded(const HostedClient::Answer& answer) {
  if (!answer) return backendFailure(answer.error());
  return {};
}

BackendResult<void> changedSomeRow(const HostedClient::Answer& answer) {
  auto rows = answerRows(answer);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::unexpected(BackendError::notAllowed());
  return {};
}

BackendResult<std::vector<JSONObject>> answerRows(const HostedClient::Answer& answer) {
  if (!answer) return backendFailure(answer.error());
  auto rows = readAnswerRows(*answer);
  if (!rows) return backendFailure(rows.error());
  return std::move(*rows);
}

std::optional<std::int64_t> integerText(std::string_view text) {
  const std::size_t digitsFrom = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
  if (text.size() == digitsFrom) return std::nullopt;
  for (std::size_t i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // `from_chars` takes a "-" but no "+".
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> scalarText(const JSONValue* member) {
  if (member == nullptr) return std::nullopt;
  if (const auto* text = member->ifString()) return *text;
  if (const auto* number = member->ifNumber()) return number->text;
  return std::nullopt;
}

std::optional<JSONObject> objectMember(const JSONValue* member) {
  if (member == nullptr || member->ifObject() == nullptr) return std::nullopt;
  return *member->ifObject();
}

std::optional<std::int64_t> integerNumber(const JSONValue* member) {
  if (member == nullptr || member->ifNumber() == nullptr) return std::nullopt;
  return integerText(member->ifNumber()->text);
}

}  // namespace qv

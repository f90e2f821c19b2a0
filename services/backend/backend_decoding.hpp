#pragma once
// Reading backend records from JSON and writing them back.
//
// Records are read member by member: a member that names no field is ignored; a required field
// whose member is missing, null or of another kind fails the record, and with it the whole
// answer; an optional field is absent when its member is missing or null. The hosted backend's
// answers are read with `DecodeOptions::fromSnakeCase`, which matches "organization_id" with the
// field `organizationId`; dates are read with `parseBackendDate`. Written records leave absent
// fields out and never write null.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "backend/backend_date.hpp"
#include "backend/uuid.hpp"
#include "json/json_value.hpp"

namespace qv {

struct DecodingError {
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  Kind kind = Kind::dataCorrupted;
  std::string path;         // the field names down to the failing value, such as "[2].role"
  std::string description;  // names the field and what was wrong; never holds the answer body

  friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

struct DecodeOptions {
  bool fromSnakeCase = false;
};

// Where a value is being read: the options and the path that leads to it.
struct DecodePlace {
  DecodeOptions options;
  std::string path;

  DecodePlace member(std::string_view field) const;
  DecodePlace element(std::size_t index) const;
};

// "organization_id" becomes "organizationId": underscores between words are removed and each
// later word starts with an upper-case letter; leading and trailing underscores stay.
std::string camelCaseFromSnakeCase(std::string_view name);

// Enumerations read and written as raw texts specialise this with their cases in order (`all`)
// and, unless they have a `rawValue` of their own, each case's raw text in the same order
// (`texts`).
template <class E>
struct RawCases;

template <class E>
concept RawEnum = requires { RawCases<E>::all; };

template <class E>
  requires requires { RawCases<E>::texts; }
constexpr std::string_view rawValue(E value) {
  return RawCases<E>::texts[static_cast<std::size_t>(value)];
}

template <RawEnum E>
std::optional<E> fromRaw(std::string_view text) {
  for (E value : RawCases<E>::all) {
    if (rawValue(value) == text) return value;
  }
  return std::nullopt;
}

template <class T>
using Decoded = std::expected<T, DecodingError>;

// Readers of single values. Records add their own `readJSON` beside their type.
Decoded<std::string> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<std::string>);
Decoded<bool> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<bool>);
Decoded<std::int64_t> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<std::int64_t>);
Decoded<UUID> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<UUID>);
// A date member: a text read with `parseBackendDate`; an unreadable text fails as corrupted data
// described as "not a date: " and the text as received.
Decoded<Date> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Date>);
Decoded<std::map<std::string, std::int64_t>> readJSON(const JSONValue& value, const DecodePlace& place,
                                                      std::type_identity<std::map<std::string, std::int64_t>>);

DecodingError typeMismatch(const DecodePlace& place, std::string_view expected);
DecodingError corrupted(const DecodePlace& place, std::string description);
// A text that is none of an enumeration's raw texts.
DecodingError outsideSet(const DecodePlace& place);

template <RawEnum E>
Decoded<E> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<E>) {
  const auto* text = value.ifString();
  if (text == nullptr) return std::unexpected(typeMismatch(place, "text"));
  if (auto result = fromRaw<E>(*text)) return *result;
  return std::unexpected(outsideSet(place));
}

template <class T>
Decoded<T> decodeValue(const JSONValue& value, const DecodePlace& place);

// A JSON array of values of one kind; any element that fails fails the list.
template <class T>
Decoded<std::vector<T>> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<std::vector<T>>) {
  const auto* array = value.ifArray();
  if (array == nullptr) return std::unexpected(typeMismatch(place, "a list"));
  std::vector<T> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto element = decodeValue<T>((*array)[i], place.element(i));
    if (!element) return std::unexpected(std::move(element.error()));
    out.push_back(std::move(*element));
  }
  return out;
}

template <class T>
Decoded<T> decodeValue(const JSONValue& value, const DecodePlace& place) {
  return readJSON(value, place, std::type_identity<T>{});
}

// Parses an answer body of the hosted backend; a body that is not one JSON value fails as
// corrupted data.
Decoded<JSONValue> parseAnswerBody(std::string_view body);

// Decodes one answer body of the hosted backend with a decoder made for this answer alone:
// member names are converted from snake case and dates read with `parseBackendDate`. The shapes
// in use are a list of records, one record, one identifier and one JSON boolean.
template <class T>
Decoded<T> decodeBackendAnswer(std::string_view body) {
  auto value = parseAnswerBody(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return decodeValue<T>(*value, DecodePlace{DecodeOptions{.fromSnakeCase = true}, {}});
}

// Reads the fields of one record from a JSON object. The first failure is kept and every later
// read gives a default value, so a record can be built in one expression and handed to `finish`.
class MemberReader {
 public:
  MemberReader(const JSONValue& value, DecodePlace place);

  template <class T>
  T required(std::string_view field) {
    if (error_) return T{};
    const JSONValue* member = find(field);
    if (member == nullptr) return fail<T>(missing(field, DecodingError::Kind::keyNotFound));
    if (member->isNull()) return fail<T>(missing(field, DecodingError::Kind::valueNotFound));
    auto result = decodeValue<T>(*member, place_.member(field));
    if (!result) return fail<T>(std::move(result.error()));
    return std::move(*result);
  }

  template <class T>
  std::optional<T> optional(std::string_view field) {
    if (error_) return std::nullopt;
    const JSONValue* member = find(field);
    if (member == nullptr || member->isNull()) return std::nullopt;
    auto result = decodeValue<T>(*member, place_.member(field));
    if (!result) {
      error_ = std::move(result.error());
      return std::nullopt;
    }
    return std::move(*result);
  }

  template <class R>
  Decoded<R> finish(R record) {
    if (error_) return std::unexpected(std::move(*error_));
    return record;
  }

 private:
  const JSONValue* find(std::string_view field) const;
  DecodingError missing(std::string_view field, DecodingError::Kind kind) const;
  template <class T>
  T fail(DecodingError error) {
    error_ = std::move(error);
    return T{};
  }

  const JSONObject* object_ = nullptr;
  DecodePlace place_;
  std::optional<DecodingError> error_;
};

// Writers of single values.
JSONValue writeJSONValue(const std::string& text);
JSONValue writeJSONValue(const UUID& id);
JSONValue writeJSONValue(Date date);
JSONValue writeJSONValue(std::int64_t number);
JSONValue writeJSONValue(const std::map<std::string, std::int64_t>& counts);
template <RawEnum E>
JSONValue writeJSONValue(E value) {
  return JSONValue(rawValue(value));
}

// Writes the fields of one record, leaving absent ones out.
class MemberWriter {
 public:
  MemberWriter& set(std::string_view field, JSONValue value);
  template <class T>
  MemberWriter& setIfPresent(std::string_view field, const std::optional<T>& value) {
    if (value) set(field, writeJSONValue(*value));
    return *this;
  }
  JSONObject take() { return std::move(object_); }

 private:
  JSONObject object_;
};


}  // namespace qv

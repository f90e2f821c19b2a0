/*
 * Reads JSON values of the hosted backend's answers into typed results and writes typed values
 * back into JSON. Each reader takes a DecodePlace, whose path grows with every member and element
 * read, so a failure names where it happened, such as "[2].role". Single values, maps and whole
 * answer bodies fail with a DecodingError instead of throwing. MemberReader finds record members
 * by name, converting snake-case keys when the place's options ask for it. The writers give the
 * text forms the readers accept, so dates survive a round trip to the millisecond.
 */
#include "backend/backend_decoding.hpp"

#include <fmt/format.h>

#include <charconv>

namespace qv {

DecodePlace DecodePlace::member(std::string_view field) const {
  // An empty path marks the top of the answer, so a first member gets no leading dot: "role", then
  // "role.name".
  return {options, path.empty() ? std::string(field) : fmt::format("{}.{}", path, field)};
}

DecodePlace DecodePlace::element(std::size_t index) const {
  // At the top an element path starts with the bracket alone: "[2]", which a later member extends
  // to "[2].role".
  return {options, fmt::format("{}[{}]", path, index)};
}

std::string camelCaseFromSnakeCase(std::string_view name) {
  const std::size_t first = name.find_first_not_of('_');
  // A name made only of underscores, or an empty name, comes back unchanged.
  if (first == std::string_view::npos) return std::string(name);
  const std::size_t last = name.find_last_not_of('_');
  std::string out(name.substr(0, first));
  bool upper = false;
  // Only underscores between the first and last other character are dropped: "__a_b__" keeps "__"
  // on both sides and gives "__aB__". A run such as "a__b" gives "aB", and an underscore before a
  // non-lowercase character only disappears: "a_1" gives "a1".
  for (std::size_t i = first; i <= last; ++i) {
    const char c = name[i];
    if (c == '_') {
      upper = true;
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  out.append(name.substr(last + 1));
  return out;
}

namespace {

// A failure at the root has an empty path, so messages name "the answer" instead of an empty text.
std::string placeName(const DecodePlace& place) { return place.path.empty() ? "the answer" : place.path; }

}  // namespace

DecodingError typeMismatch(const DecodePlace& place, std::string_view expected) {
  return {DecodingError::Kind::typeMismatch, place.path, fmt::format("{} is not {}", placeName(place), expected)};
}

DecodingError corrupted(const DecodePlace& place, std::string description) {
  return {DecodingError::Kind::dataCorrupted, place.path, std::move(description)};
}

DecodingError outsideSet(const DecodePlace& place) {
  return corrupted(place, fmt::format("{} holds a text outside its set of values", placeName(place)));
}

Decoded<std::string> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<std::string>) {
  if (const auto* text = value.ifString()) return *text;
  return std::unexpected(typeMismatch(place, "text"));
}

Decoded<bool> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<bool>) {
  if (const auto* flag = value.ifBool()) return *flag;
  return std::unexpected(typeMismatch(place, "true or false"));
}

Decoded<std::int64_t> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<std::int64_t>) {
  const auto* number = value.ifNumber();
  if (number == nullptr) return std::unexpected(typeMismatch(place, "a number"));
  const std::string& text = number->text;
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The whole text must be consumed. "1.5" and "1e3" stop early, and a value beyond 64 bits gives
  // result_out_of_range, so each fails as corrupted data, not as a type mismatch.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(corrupted(place, fmt::format("{} is not a 64-bit integer", placeName(place))));
  }
  return result;
}

Decoded<UUID> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<UUID>) {
  const auto* text = value.ifString();
  if (text == nullptr) return std::unexpected(typeMismatch(place, "text"));
  if (auto id = UUID::parse(*text)) return *id;
  return std::unexpected(corrupted(place, fmt::format("{} is not an identifier", placeName(place))));
}

Decoded<Date> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Date>) {
  const auto* text = value.ifString();
  if (text == nullptr) return std::unexpected(typeMismatch(place, "text"));
  if (auto date = parseBackendDate(*text)) return *date;
  return std::unexpected(corrupted(place, "not a date: " + *text));
}

Decoded<std::map<std::string, std::int64_t>> readJSON(const JSONValue& value, const DecodePlace& place,
                                                      std::type_identity<std::map<std::string, std::int64_t>>) {
  const auto* object = value.ifObject();
  if (object == nullptr) return std::unexpected(typeMismatch(place, "an object"));
  std::map<std::string, std::int64_t> out;
  for (const auto& member : object->members) {
    auto count = decodeValue<std::int64_t>(member.value, place.member(member.key));
    // The first failing member fails the whole map, with a path such as "counts.key".
    if (!count) return std::unexpected(std::move(count.error()));
    out[member.key] = *count;
  }
  return out;
}

Decoded<JSONValue> parseAnswerBody(std::string_view body) {
  auto value = JSONValue::parse(body);
  if (!value) {
    // The reader's reason and offset say what was wrong without repeating the body.
    const JSONFileError& error = value.error();
    // The error gets an empty place, so its path is empty.
    return std::unexpected(corrupted(
        {}, error.kind == JSONFileError::Case::invalidJSON
                ? fmt::format("the answer is not JSON ({} at byte {})", error.reason, error.offset)
                : std::string("the answer is not JSON (a key is given twice in one object)")));
  }
  return std::move(*value);
}

MemberReader::MemberReader(const JSONValue& value, DecodePlace place) : place_(std::move(place)) {
  object_ = value.ifObject();
  // Once error_ is set here, required and optional return before calling find, which is why find
  // never dereferences a null object_.
  if (object_ == nullptr) error_ = typeMismatch(place_, "an object");
}

const JSONValue* MemberReader::find(std::string_view field) const {
  // A linear scan; the first member that matches wins. With fromSnakeCase each key is converted
  // before comparing, so fields are named in camel case, and a key already in camel case still
  // matches.
  for (const auto& member : object_->members) {
    if (place_.options.fromSnakeCase ? camelCaseFromSnakeCase(member.key) == field : member.key == field) {
      return &member.value;
    }
  }
  return nullptr;
}

DecodingError MemberReader::missing(std::string_view field, DecodingError::Kind kind) const {
  const DecodePlace at = place_.member(field);
  return {kind, at.path,
          at.path + (kind == DecodingError::Kind::keyNotFound ? " is missing" : " is null")};
}

MemberWriter& MemberWriter::set(std::string_view field, JSONValue value) {
  object_.setValue(std::move(value), field);
  return *this;
}

JSONValue writeJSONValue(const std::string& text) { return JSONValue(text); }
JSONValue writeJSONValue(const UUID& id) { return JSONValue(id.text()); }
// Writes the form with milliseconds, which parseBackendDate reads back to the same instant.
JSONValue writeJSONValue(Date date) { return JSONValue(formatBackendDateWithFraction(date)); }
JSONValue writeJSONValue(std::int64_t number) { return JSONValue(number); }
JSONValue writeJSONValue(const std::map<std::string, std::int64_t>& counts) {
  JSONObject object;
  // std::map iterates in key order, so the written members follow that order.
  for (const auto& [name, count] : counts) object.setValue(JSONValue(count), name);
  return JSONValue(std::move(object));
}

}  // namespace qv

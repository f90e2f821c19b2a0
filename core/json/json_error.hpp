#pragma once
// Why a JSON text cannot be read.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

struct JSONFileError {
  enum class Case { invalidJSON, duplicateKey, notAnObject };

  Case kind = Case::invalidJSON;
  std::size_t offset = 0;  // invalidJSON: byte offset where the problem was found
  std::string reason;      // invalidJSON: one of the reader's fixed reason texts
  std::string key;         // duplicateKey: the decoded key given twice

  static JSONFileError invalidJSON(std::size_t offset, std::string reason) {
    return {Case::invalidJSON, offset, std::move(reason), {}};
  }
  static JSONFileError duplicateKey(std::string key) { return {Case::duplicateKey, 0, {}, std::move(key)}; }
  static JSONFileError notAnObject() { return {Case::notAnObject, 0, {}, {}}; }

  // "invalid-json", "duplicate-key" or "not-an-object".
  std::string_view code() const;

  friend bool operator==(const JSONFileError&, const JSONFileError&) = default;
};

}  // namespace qv

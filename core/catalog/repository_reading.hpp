#pragma once
// What a repository sets in its own .claude/settings.json, shown before the system writes
// there: the top-level keys that neither the system's last write nor the repository's own
// layer explains, each marked when the coming write replaces its value, and the repository's
// own statusline command when the managed statusline is about to take its place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace qv {

struct RepositoryReading {
  struct Key {
    std::string key;        // a top-level key of the file
    bool replaced = false;  // the coming write overrides a value under this key
    friend bool operator==(const Key& a, const Key& b);
  };

  std::vector<Key> keys;  // in the file's member order
  std::optional<std::string> statuslineCommand;

  // From the file's current text (absent when there is none), the object the system wrote there
  // last time, the object it wants there now, the repository's own settings layer and the
  // merged statusline configuration. A missing or unreadable file, a root that is not an
  // object, or a write that cannot be planned gives the empty reading. Never fails.
  static RepositoryReading fromText(std::optional<std::string_view> text, const JSONObject& written,
                                    const JSONObject& newObject, const JSONObject& ownLayer,
                                    const JSONObject& statusline);

  bool isEmpty() const { return keys.empty() && !statuslineCommand; }

  friend bool operator==(const RepositoryReading&, const RepositoryReading&) = default;
};

}  // namespace qv

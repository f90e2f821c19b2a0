#pragma once
// The front matter block of a Markdown file: fields between two "---" lines, read as a small
// subset of YAML (keys, plain and quoted texts, inline and dash lists, block texts). Nested
// maps, escapes, anchors and several documents are not read.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

struct Frontmatter {
  // A field's value: a text or a list of texts.
  class Value {
   public:
    static Value text(std::string value) { return Value(std::move(value)); }
    static Value list(std::vector<std::string> items) { return Value(std::move(items)); }

    const std::string* ifText() const { return std::get_if<std::string>(&payload_); }
    const std::vector<std::string>* ifList() const {
      return std::get_if<std::vector<std::string>>(&payload_);
    }

    friend bool operator==(const Value&, const Value&) = default;

   private:
    explicit Value(std::variant<std::string, std::vector<std::string>> payload)
        : payload_(std::move(payload)) {}
    std::variant<std::string, std::vector<std::string>> payload_;
  };

  using Fields = std::map<std::string, Value, std::less<>>;

  Fields fields;
  std::string body;  // the whole text when there is no front matter

  friend bool operator==(const Frontmatter&, const Frontmatter&) = default;

  // Never fails: a text without a complete front matter has no fields and is all body.
  static Frontmatter parse(std::string_view text);
  // Reads the lines between the two fences.
  static Fields parseFields(std::span<const std::string_view> lines);

  // The field's text; none when missing or a list.
  static std::optional<std::string> text(const Frontmatter& frontmatter, std::string_view key);
  // A list as it is; a text split at commas, pieces trimmed and unquoted, empty ones dropped.
  static std::optional<std::vector<std::string>> listValue(const Frontmatter& frontmatter,
                                                           std::string_view key);
  // True for a text that reads "true", "yes", "on" or "1" in any case.
  static bool flag(const Frontmatter& frontmatter, std::string_view key);

  // Drops one pair of matching outer quotes (double or single); nothing inside is unescaped.
  static std::string_view unquote(std::string_view text);
};

}  // namespace qv

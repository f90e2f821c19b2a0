#pragma once
// Checks a settings layer against the settings catalog: keys the catalog does not know, values
// of the wrong kind or outside the allowed values, keys and values without effect in this
// kind of file, deprecated and removed keys, values that need a newer Claude Code, and values
// that look like secrets. It never changes the object and never fails.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "settings/finding.hpp"
#include "settings/settings_catalog.hpp"

namespace qv {

class SettingsValidator {
 public:
  // The record of the resource secret-forms.json: ICU regular expressions that recognise a
  // secret by its form.
  struct File {
    std::vector<std::string> forms;
  };

  explicit SettingsValidator(SettingsCatalog catalog) : catalog_(std::move(catalog)) {}

  const SettingsCatalog& catalog() const { return catalog_; }

  // The findings in document order, depth first; for one member the catalog's findings, then
  // unknownKey, then looksLikeASecret, then those of what is nested inside.
  std::vector<Finding> validate(const JSONObject& object, LayerFile file) const;
  bool hasNoErrors(const JSONObject& object, LayerFile file) const;

  // The shipped secret forms, read once per process; empty when the resource cannot be read.
  static const std::vector<std::string>& loadSecretForms();
  static std::optional<File> decodeSecretForms(std::string_view bytes);
  // True when one of the shipped forms matches anywhere in the text. A form that does not
  // compile matches nothing.
  static bool matchesSecretForm(std::string_view text);
  // True when the member key names a secret (token, secret, password, api key, ...).
  static bool keyNamesASecret(std::string_view key);
  // True when the text has the shape of a secret value: at least 8 characters after trimming
  // spaces and tabs, not a variable reference or a path, and not a number.
  static bool valueLooksSecret(std::string_view text);
  // True when a member's string value looks like a secret: it matches a secret form, or the
  // key names a secret and the value has a secret's shape. The value of a setting that the
  // catalog types as a command is judged by the forms only: such a key names the secret its
  // command fetches, and the command itself is no secret.
  static bool memberLooksSecret(std::string_view key, std::string_view value, const CatalogSetting* setting);

 private:
  SettingsCatalog catalog_;
};

// Matches texts against a fixed list of ICU regular expressions, compiled once; usable from
// any thread. Patterns that do not compile never match.
class RegexList {
 public:
  explicit RegexList(const std::vector<std::string>& patterns);
  ~RegexList();
  RegexList(const RegexList&) = delete;
  RegexList& operator=(const RegexList&) = delete;

  // True when any pattern finds a match anywhere in the text.
  bool matchesAny(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace qv

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include "resources/resource_bundle.hpp"
#include "settings/settings_validator.hpp"

using namespace qv;
using FileKind = SettingsFileKind;
using P = Finding::Problem;
using S = Finding::Severity;

namespace qv {
// Readable failure messages.
void PrintTo(const Finding& f, std::ostream* out) {
  *out << "{" << keyPathText(f.path) << " " << rawValue(f.problem) << " " << rawValue(f.severity) << "}";
}
}  // namespace qv

namespace {

SettingsCatalog catalogOf(std::string_view settingsJSON) {
  const auto file = SettingsCatalog::decode(std::string("{\"settings\": ") + std::string(settingsJSON) + "}");
  EXPECT_TRUE(file.has_value()) << settingsJSON;
  return SettingsCatalog(file ? file->settings : std::vector<CatalogSetting>{});
}

JSONObject validatorObject(std::string_view text) { return *JSONObject::parse(text); }

Finding finding(KeyPath path, P problem, S severity) { return Finding{std::move(path), problem, severity}; }

// A catalog that exercises every check of a setting.
const SettingsCatalog& sampleCatalog() {
  static const SettingsCatalog catalog = catalogOf(R"([
      {"key": "mode", "type": "string", "scopes": ["user", "project"], "values": ["default", "plan", "yolo"],
       "valueScopes": {"yolo": ["user"]}, "valueSince": {"plan": "1.2.0"}},
      {"key": "line", "type": "object-or-false", "scopes": ["user", "project"]},
      {"key": "personal", "type": "boolean", "scopes": ["user"], "valueScopes": {"false": ["project"]}},
      {"key": "old", "type": "number", "scopes": ["user"], "status": "removed", "replacedBy": "new"},
      {"key": "older", "type": "string", "scopes": ["user", "project"], "status": "deprecated"},
      {"key": "tags", "type": "string", "scopes": ["user", "project"], "values": []},
      {"key": "free", "type": "string", "scopes": ["user", "project"]},
      {"key": "env", "type": "object", "scopes": ["user", "project"],
       "names": [{"name": "LOCAL_*", "scopes": ["user"], "values": ["off"]}, {"name": "*", "scopes": ["user", "project"]}]},
      {"key": "sandbox", "type": "object", "scopes": ["user", "project"]},
      {"key": "sandbox.enabled", "type": "boolean", "scopes": ["user", "project"]},
      {"key": "net.proxy.port", "type": "number", "scopes": ["user", "project"]}])");
  return catalog;
}

}  // namespace

TEST(SettingsValidator, EmptyCatalogReportsUnknownKeysAndSecrets) {
  const SettingsValidator validator{SettingsCatalog()};
  const auto layer = validatorObject(R"({"apiToken": "abcdefgh", "n": 5, "p": "~/x/y/z/w"})");
  const std::vector<Finding> asUser{finding({"apiToken"}, P::unknownKey, S::note),
                                    finding({"apiToken"}, P::looksLikeASecret, S::warning),
                                    finding({"n"}, P::unknownKey, S::note), finding({"p"}, P::unknownKey, S::note)};
  EXPECT_EQ(validator.validate(layer, LayerFile::user), asUser);
  auto asOrganization = asUser;
  asOrganization[1].severity = S::error;
  EXPECT_EQ(validator.validate(layer, LayerFile::organization), asOrganization);
  EXPECT_TRUE(validator.hasNoErrors(layer, LayerFile::user));
  EXPECT_FALSE(validator.hasNoErrors(layer, LayerFile::repository));
  EXPECT_TRUE(validator.validate(JSONObject(), LayerFile::project).empty());
}

TEST(SettingsValidator, ChecksOfOneSetting) {
  struct Case {
    const char* layer;
    LayerFile file;
    std::vector<Finding> expected;
  };
  auto worksIn = [](Finding f, std::vector<FileKind> kinds) { f.worksIn = std::move(kinds); return f; };
  auto with = [](Finding f, auto field, auto value) { f.*field = value; return f; };
  const Case cases[] = {
      {R"({"mode": "plan"})", LayerFile::user,
       {with(finding({"mode"}, P::needsNewerClaudeCode, S::note), &Finding::version, std::optional<std::string>("1.2.0"))}},
      {R"({"mode": "plan"})", LayerFile::project,
       {with(finding({"mode"}, P::needsNewerClaudeCode, S::warning), &Finding::version, std::optional<std::string>("1.2.0"))}},
      {R"({"mode": "fast"})", LayerFile::user,
       {with(finding({"mode"}, P::unknownValue, S::error), &Finding::allowed,
             std::optional<std::vector<std::string>>({"default", "plan", "yolo"}))}},
      // The value works only in the user file: no allowed-values test in a repository.
      {R"({"mode": "yolo"})", LayerFile::project, {worksIn(finding({"mode"}, P::valueHasNoEffectInThisFile, S::warning), {FileKind::user})}},
      {R"({"mode": 3})", LayerFile::user,
       {with(finding({"mode"}, P::wrongKind, S::error), &Finding::expects, std::optional(CatalogSetting::ValueType::string))}},
      {R"({"line": false, "free": "x"})", LayerFile::user, {}},
      {R"({"line": true})", LayerFile::user,
       {with(finding({"line"}, P::wrongKind, S::error), &Finding::expects,
             std::optional(CatalogSetting::ValueType::objectOrFalse))}},
      // A key without effect stops there, unless its value has an effect of its own.
      {R"({"personal": true})", LayerFile::organization,
       {worksIn(finding({"personal"}, P::noEffectInThisFile, S::warning), {FileKind::user})}},
      {R"({"personal": false})", LayerFile::organization, {}},
      {R"({"personal": null})", LayerFile::project, {worksIn(finding({"personal"}, P::noEffectInThisFile, S::warning), {FileKind::user})}},
      {R"({"mode": null, "line": null})", LayerFile::user, {}},
      {R"({"old": "x"})", LayerFile::user,
       {with(finding({"old"}, P::removed, S::warning), &Finding::replacedBy, std::optional<std::string>("new")),
        with(finding({"old"}, P::wrongKind, S::error), &Finding::expects, std::optional(CatalogSetting::ValueType::number))}},
      {R"({"older": null})", LayerFile::user, {finding({"older"}, P::deprecated, S::note)}},
      {R"({"tags": "any"})", LayerFile::user,
       {with(finding({"tags"}, P::unknownValue, S::error), &Finding::allowed, std::optional<std::vector<std::string>>(std::in_place))}},
      // Member names: the first matching scope decides; listed values work everywhere.
      {R"({"env": {"LOCAL_A": "1", "LOCAL_B": "off", "OTHER": "2"}})", LayerFile::repository,
       {worksIn(finding({"env", "LOCAL_A"}, P::noEffectInThisFile, S::warning), {FileKind::user})}},
  };
  const SettingsValidator validator(sampleCatalog());
  for (const auto& c : cases) {
    EXPECT_EQ(validator.validate(validatorObject(c.layer), c.file), c.expected) << c.layer;
  }
}

TEST(SettingsValidator, LooksUpOnlyThroughGroupsAndKnownGroupSettings) {
  const SettingsValidator validator(sampleCatalog());
  const auto findings = validator.validate(validatorObject(R"({
      "net": {"proxy": {"port": "80", "extra": 1}, "other": {"deep": true}},
      "sandbox": {"enabled": true, "unknown": {"x": 1}},
      "free": {"x": 1},
      "mystery": {"password": "hunter2hunter2", "list": ["a", {"token": "abcdefghij"}]},
      "net2": 4,
      "env": 7})"),
      LayerFile::user);
  using CS = CatalogSetting::ValueType;
  Finding wrongPort = finding({"net", "proxy", "port"}, P::wrongKind, S::error);
  wrongPort.expects = CS::number;
  Finding wrongFree = finding({"free"}, P::wrongKind, S::error);
  wrongFree.expects = CS::string;
  Finding wrongEnv = finding({"env"}, P::wrongKind, S::error);
  wrongEnv.expects = CS::object;
  const std::vector<Finding> expected{
      wrongPort,
      finding({"net", "proxy", "extra"}, P::unknownKey, S::note),
      finding({"net", "other"}, P::unknownKey, S::note),
      finding({"sandbox", "unknown"}, P::unknownKey, S::note),
      wrongFree,  // a known key that is not a group: nothing below it is looked up
      finding({"mystery"}, P::unknownKey, S::note),
      finding({"mystery", "password"}, P::looksLikeASecret, S::warning),
      // A list element has no key name, but the members of an validatorObject inside a list do.
      finding({"mystery", "list", "1", "token"}, P::looksLikeASecret, S::warning),
      finding({"net2"}, P::unknownKey, S::note),
      wrongEnv,
  };
  EXPECT_EQ(findings, expected);
  EXPECT_EQ(validator.validate(validatorObject(R"({"net": 4})"), LayerFile::user),
            std::vector<Finding>{finding({"net"}, P::unknownKey, S::note)});
}

TEST(SettingsValidator, SecretFormsApplyToListElementsByIndex) {
  const SettingsValidator validator{SettingsCatalog()};
  const std::string key = "sk-ant-api03-" + std::string(40, 'x');
  const auto findings = validator.validate(
      validatorObject(R"({"a": {"b": ["plain", "short", ")" + key + R"(", "abcdefghijkl"]}, "c": ")" + key + R"("})"),
      LayerFile::project);
  EXPECT_EQ(findings, (std::vector<Finding>{finding({"a"}, P::unknownKey, S::note),
                                            finding({"a", "b", "2"}, P::looksLikeASecret, S::error),
                                            finding({"c"}, P::unknownKey, S::note),
                                            finding({"c"}, P::looksLikeASecret, S::error)}));
}

TEST(SettingsValidator, SecretKeyNamesAndValueShapes) {
  for (const char* key : {"apiKey", "APIKEY", "api_key", "api-key", "passwordless", "myTokenName", "DB_PASSWD",
                          "privateKey", "credentials", "clientSecret"}) {
    EXPECT_TRUE(SettingsValidator::keyNamesASecret(key)) << key;
  }
  for (const char* key : {"model", "apiUrl", "keyboard", "pass"}) EXPECT_FALSE(SettingsValidator::keyNamesASecret(key)) << key;

  struct Case {
    std::string value;
    bool secret;
  };
  const Case cases[] = {
      {"abcdefgh", true},          {"abcdefg", false},        {" \tabcdefgh\t ", true},  {" abcdefg ", false},
      {"\xc2\xa0" "abcdefg\xe2\x80\x83", false},  // no-break and em spaces are trimmed too
      {"$API_KEY_FROM_ENV", false}, {"/etc/secret", false},   {"~/secret.txt", false},   {"./secret.txt", false},
      {"../secret.txt", false},     {"12345678", false},      {"-3.5e10", false},        {"0x1AbCdEf0", false},
      {"infinity", false},          {"nan", false},           {"\n12345678", true},      {"12345678\n", true},
      {"e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81" "e\xcc\x81", false},  // 7 characters
      {"\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91xxxx", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsValidator::valueLooksSecret(c.value), c.secret) << c.value;
}

// A helper command's key names the secret it fetches; the command is checked by the secret
// forms only. Keys the catalog does not type as a command keep the name test.
TEST(SettingsValidator, HelperCommandsAreCheckedByTheFormsOnly) {
  const SettingsValidator validator(SettingsCatalog::shared());
  const auto helpers = validatorObject(R"({"apiKeyHelper": "bash ~/.claude/key.sh",
      "awsCredentialExport": "aws sts get-session-token", "statusLine": {"command": "printf token-status"}})");
  EXPECT_EQ(validator.validate(helpers, LayerFile::organization), std::vector<Finding>{});

  const std::string key = "sk-ant-api03-" + std::string(40, 'x');
  const auto layer = validatorObject(R"({"apiKeyHelper": "echo )" + key + R"(", "otelHeadersHelper": 5,
      "custom": {"apiKeyHelper": "bash ~/.claude/key.sh"}})");
  Finding wrongKind = finding({"otelHeadersHelper"}, P::wrongKind, S::error);
  wrongKind.expects = CatalogSetting::ValueType::command;
  EXPECT_EQ(validator.validate(layer, LayerFile::organization),
            (std::vector<Finding>{finding({"apiKeyHelper"}, P::looksLikeASecret, S::error), wrongKind,
                                  finding({"custom"}, P::unknownKey, S::note),
                                  finding({"custom", "apiKeyHelper"}, P::looksLikeASecret, S::error)}));
}

TEST(SettingsValidator, ValidatingTwiceGivesEqualFindings) {
  const SettingsValidator validator(sampleCatalog());
  const auto layer = validatorObject(R"({"mode": "fast", "env": {"LOCAL_X": "1"}, "x": {"secret": "abcdefghi"}})");
  EXPECT_EQ(validator.validate(layer, LayerFile::repository), validator.validate(layer, LayerFile::repository));
}

TEST(RegexList, InvalidPatternsNeverMatch) {
  const RegexList list({"(unclosed", "^ab+c$", "[z-a]"});
  EXPECT_TRUE(list.matchesAny("abbbc"));
  EXPECT_FALSE(list.matchesAny("(unclosed"));
  EXPECT_FALSE(RegexList({}).matchesAny("anything"));
}

// Texts that a pattern's fixed parts rule out, and texts that look ruled out but match:
// optional letters, alternatives, flags that come late, and letters that match only when case
// is ignored beyond ASCII.
TEST(RegexList, FixedTextsRuleOutOnlyWhatCannotMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"colou?r", "color", true},
      {"ab{0,2}c", "ac", true},
      {"ab*c", "xacx", true},
      {"(?:abc)?def", "def", true},
      {"abc|xyz", "xyz", true},
      {"(?:ghp|gho)_x", "gho_x", true},
      {"(?:ghp|gho)_x", "ghu_x", false},
      {"(?:ghp|gh)_x", "gh_x", true},
      {"a\\.b\\-c", "a.b-c", true},
      {"a\\.b", "axb", false},
      {"(?!secret)\\w+key", "mykey", true},
      {"(?<=id=)\\d+", "id=42", true},
      {"ABC(?i)def", "ABCDEF", true},
      {"(?i)bearer\\s+x", "BEARER x", true},
      {"(?i)accountkey=", "ACCOUNT\u212AEY=", true},  // the Kelvin sign folds to k
      {"(?i)accountkey=", "Account Key=", false},
      {"\\x41BC", "ABC", true},
      {"(?x) a b c", "abc", true},
      {"[abc]+xyz", "bxyz", true},
      {"[abc]+xyz", "bxy z", false},
      {"\\bsk-\\w+", "task-1 sk-2", true},
      {"\\bsk-\\w+", "task-1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegexList({c.pattern}).matchesAny(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(SecretForms, EveryShippedFormCompilesAndRecognisesItsShape) {
  ASSERT_FALSE(SettingsValidator::loadSecretForms().empty());
  for (const auto& form : SettingsValidator::loadSecretForms()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(form), 0, where, status));
    EXPECT_TRUE(U_SUCCESS(status)) << form;
  }
  const std::string letters = "aB3dE5gH7jK9mN1pQ2sT4vW6yZ8bC0eF";
  const std::vector<std::string> secrets{
      "sk-ant-api03-" + letters + "-xyz",
      "sk-proj-" + letters,
      "sk-" + letters + "ab",
      "ghp_" + letters + "1234",
      "github_pat_11ABCDEFG0123456789_" + letters,
      "glpat-" + letters.substr(0, 20),
      "AKIAIOSFODNN7EXAMPLE",
      "AIzaSyA-" + letters.substr(0, 31),
      "xoxb-1234567890-abcdefghij",
      "https://hooks.slack.com/services/T000/B000/" + letters,
      "sk_live_" + letters.substr(0, 24),
      "npm_" + letters + "1234",
      "hf_" + letters,
      "SG." + letters.substr(0, 22) + "." + letters + letters.substr(0, 11),
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n-----END OPENSSH PRIVATE KEY-----",
      "-----BEGIN PRIVATE KEY-----",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
      "postgres://app:s3cr3t-pass@db.internal:5432/app",
      "DefaultEndpointsProtocol=https;AccountName=x;AccountKey=" + letters + letters + "==",
      "Authorization: Bearer " + letters,
  };
  for (const auto& secret : secrets) EXPECT_TRUE(SettingsValidator::matchesSecretForm(secret)) << secret;
  const std::vector<std::string> plain{
      "sk-ant-short",
      "task-" + letters,
      "ghp_short",
      "AKIAshort",
      "https://hooks.example.com/services/T000/B000/x",
      "sk_live_short",
      "-----BEGIN PUBLIC KEY-----",
      "eyJhbGciOiJIUzI1NiJ9",
      "postgres://db.internal:5432/app",
      "https://user:${DB_PASSWORD}@db.internal/app",
      "https://$USER:$PASSWORD@host/x",
      "https://example.com/a@b",
      "Authorization: Bearer $GITHUB_TOKEN",
      "claude-sonnet-4-5-20250929",
      "Bash(npm run test:*)",
  };
  for (const auto& text : plain) EXPECT_FALSE(SettingsValidator::matchesSecretForm(text)) << text;
}

// Every keystroke of the layer editor validates, so no form may backtrack over long values.
// ICU counts the steps of its match engine, in units of 10,000; a form that needs more than a
// few steps per character of a 32 KB value grows faster than its input.
TEST(SecretForms, LongValuesOfEveryShapeMatchInLinearSteps) {
  const std::string base64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw";
  const std::vector<std::string> units{"a.", "a-", "a_", "eyJ-", "eyJ.", "a://", "a://a:", "x://u:p", base64,
                                       "https://example.com/a?b=c&", "sk-a", "-----BEGIN A ", "Bearer ", " "};
  constexpr std::size_t length = 32 * 1024;
  constexpr std::int32_t budget = 40;  // 400,000 steps: about 12 a character
  for (const auto& form : SettingsValidator::loadSecretForms()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(form), 0, where, status));
    ASSERT_TRUE(U_SUCCESS(status)) << form;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    matcher->setTimeLimit(budget, status);
    for (const auto& unit : units) {
      std::string value;
      while (value.size() < length) value += unit;
      const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(value);
      matcher->reset(subject);
      status = U_ZERO_ERROR;
      matcher->find(0, status);
      EXPECT_NE(status, U_REGEX_TIME_OUT) << form << " on a long run of \"" << unit << "\"";
    }
  }
  // A secret after a long run of look-alike text is still found.
  for (const std::string_view unit : {"a.", "eyJ-", "a://"}) {
    std::string prefix;
    while (prefix.size() < length) prefix += unit;
    EXPECT_TRUE(SettingsValidator::matchesSecretForm(prefix + " postgres://app:s3cr3t@db/app")) << unit;
    EXPECT_TRUE(SettingsValidator::matchesSecretForm(prefix + " eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.abcdefghij"))
        << unit;
  }
}

TEST(SettingsCatalog, ShippedCatalogLoads) {
  const SettingsCatalog& catalog = SettingsCatalog::shared();
  EXPECT_EQ(&catalog, &SettingsCatalog::shared());
  EXPECT_GT(catalog.settings().size(), 50u);
  ASSERT_NE(catalog.setting("permissions.allow"), nullptr);
  EXPECT_TRUE(catalog.isGroup(KeyPath{"permissions"}));
  EXPECT_TRUE(catalog.mergeRules().contains("sandbox.enabled"));
  // Every shipped key is found by its own path, and a typical user file raises no error.
  const SettingsValidator validator(catalog);
  const auto layer = validatorObject(R"json({"$schema": "https://json.schemastore.org/claude-code-settings.json",
      "model": "opus", "permissions": {"allow": ["Bash(npm run test:*)"], "defaultMode": "acceptEdits"},
      "env": {"DISABLE_TELEMETRY": "1"}, "hooks": {"PostToolUse": [{"matcher": "Edit", "hooks": [
      {"type": "command", "command": "${CLAUDE_PROJECT_DIR}/.claude/hooks/format.sh"}]}]},
      "statusLine": {"type": "command", "command": "~/.claude/statusline.sh", "padding": 0},
      "sandbox": {"enabled": true, "network": {"allowLocalBinding": true}}})json");
  EXPECT_EQ(validator.validate(layer, LayerFile::user), std::vector<Finding>{});
}

TEST(Finding, RawTextsAndLayerFiles) {
  for (int i = 0; i <= static_cast<int>(P::needsNewerClaudeCode); ++i) {
    const auto problem = static_cast<P>(i);
    EXPECT_EQ(problemFromRaw(rawValue(problem)), problem);
  }
  EXPECT_EQ(rawValue(P::valueHasNoEffectInThisFile), "value-has-no-effect-in-this-file");
  EXPECT_EQ(rawValue(P::replacedByTheStatusline), "replaced-by-the-statusline");
  EXPECT_EQ(severityFromRaw("warning"), S::warning);
  EXPECT_LT(S::note, S::warning);
  EXPECT_LT(S::warning, S::error);
  EXPECT_EQ(problemFromRaw("unknown"), std::nullopt);
  struct Case {
    LayerFile file;
    FileKind kind;
    SettingsSource source;
  };
  const Case cases[] = {{LayerFile::user, FileKind::user, SettingsSource::user},
                        {LayerFile::organization, FileKind::project, SettingsSource::organization},
                        {LayerFile::project, FileKind::project, SettingsSource::project},
                        {LayerFile::repository, FileKind::project, SettingsSource::repository}};
  for (const auto& c : cases) {
    EXPECT_EQ(fileKind(c.file), c.kind);
    EXPECT_EQ(source(c.file), c.source);
    EXPECT_EQ(layerFileFromRaw(rawValue(c.file)), c.file);
  }
  EXPECT_EQ(settingsSourceFromRaw("device"), SettingsSource::device);
  EXPECT_EQ(settingsFileKindFromRaw("global"), FileKind::global);
  EXPECT_EQ(valueTypeFromRaw("object-or-false"), CatalogSetting::ValueType::objectOrFalse);
  EXPECT_EQ(valueTypeFromRaw("command"), CatalogSetting::ValueType::command);
}

/*
 * Checks how print width is read from prettier configuration, package.json and `.editorconfig`,
 * and how a width decides whether the CI config layout can change. Readers turn a file into a
 * Setting that states a width, is silent (sets none) or is unknown; width then combines it with an
 * EditorConfig width. collectLists and bounds measure each JSON array in a text into a range of
 * widths that keep its layout, and CIConfigForm::widthChangesLayout uses that range. Two tests
 * compare these rules with the editorconfig command and with prettier run through node, when they
 * are installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "ci/print_width.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using namespace qv::CIPrintWidth;
using qv::testing::object;

namespace {

// A silent setting comes from a config that sets no width, an unknown one from a config whose
// width cannot be told.
const Setting kSilent = Setting::silent();
const Setting kUnknown = Setting::unknown();

}  // namespace

namespace qv::CIPrintWidth {
// Google Test finds PrintTo through argument-dependent lookup in Setting's namespace, so a failed
// comparison prints "states(100)" and the like instead of raw bytes.
void PrintTo(const Setting& setting, std::ostream* out) {
  switch (setting.kind) {
    case Setting::Case::states: *out << "states(" << setting.width << ")"; break;
    case Setting::Case::silent: *out << "silent"; break;
    case Setting::Case::unknown: *out << "unknown"; break;
  }
}
}  // namespace qv::CIPrintWidth

// Names match exactly: the leading dot is needed and no prefix, suffix or missing extension is
// accepted.
TEST(PrintWidth, PrettierConfigNames) {
  for (const char* name : {".prettierrc", ".prettierrc.json5", ".prettierrc.toml", "prettier.config.mjs"}) {
    EXPECT_TRUE(isPrettierConfigName(name)) << name;
  }
  for (const char* name : {"prettierrc", ".prettierrcx", "prettier.config", "x.prettierrc", ""}) {
    EXPECT_FALSE(isPrettierConfigName(name)) << name;
  }
}

// Only an integer literal states a width; "100.0", "1e2", an out-of-range number, a string or null
// is unknown, while a negative integer is kept as stated. Any override whose options hold
// printWidth, even null, makes the result unknown; overrides that are not an array, and entries
// without that option, are ignored. A top level that is not an object is unknown.
TEST(PrintWidth, PrettierConfigAsJSON) {
  const std::pair<std::string, Setting> cases[] = {
      {"{}", kSilent},
      {R"({"printWidth": 100})", Setting::states(100)},
      {R"({"printWidth": -5})", Setting::states(-5)},
      {R"({"printWidth": 100.0})", kUnknown},
      {R"({"printWidth": 1e2})", kUnknown},
      {R"({"printWidth": 99999999999999999999})", kUnknown},
      {R"({"printWidth": "100"})", kUnknown},
      {R"({"printWidth": null})", kUnknown},
      // An override that sets a width hides the width, whichever files it is for.
      {R"({"printWidth": 100, "overrides": [{"files": "*.md", "options": {"printWidth": 60}}]})", kUnknown},
      {R"({"overrides": [{"files": "*.md", "options": {"printWidth": null}}]})", kUnknown},
      {R"({"printWidth": 100, "overrides": [{"files": "*.md"}, {"options": {"semi": false}}, 3]})",
       Setting::states(100)},
      {R"({"printWidth": 100, "overrides": {"options": {"printWidth": 60}}})", Setting::states(100)},
      {"[]", kUnknown},
      {"100", kUnknown},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readPrettierConfig(text), expected) << text;
}

// The non-JSON form is read as one "key: value" per line, with "#" comments dropped, a "+" sign
// allowed and a carriage return ignored. A line without a colon, empty text, a repeated or empty
// printWidth, a nested key under overrides or a quoted or exponent value gives unknown. Tab, form
// feed and Unicode spaces such as the em space and no-break space count as separators.
TEST(PrintWidth, PrettierConfigAsKeyLines) {
  const std::pair<std::string, Setting> cases[] = {
      {"printWidth: 100", Setting::states(100)},
      {"semi: false\nprintWidth: 100 # wide\n", Setting::states(100)},
      {"printWidth: +100\r\n", Setting::states(100)},
      {"# printWidth: 100\nsemi: false", kSilent},
      {"semi: false", kSilent},
      {"semi", kUnknown},
      {"", kUnknown},
      {"\n\n", kUnknown},
      {"overrides:\n  printWidth: 60", kUnknown},
      {"printWidth: 100\nprintWidth: 100", kUnknown},
      {"printWidth:", kUnknown},
      {"printWidthX: 100", kUnknown},
      {"printWidth: '100'", kUnknown},
      {"printWidth: 1e2", kUnknown},
      {"printWidth 100\nsemi: false", kUnknown},
      {"\tprintWidth: 90", Setting::states(90)},
      {"semi: false\fprintWidth:\xE2\x80\x83" "90\xC2\xA0", Setting::states(90)},  // form feed, Unicode spaces
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readPrettierConfig(text), expected) << text;
}

// No "prettier" key gives nullopt, so the caller looks further; malformed JSON, a repeated key, a
// non-object or a shared config named by a string is unknown; an object is read like a prettier
// config.
TEST(PrintWidth, PackageJSON) {
  const std::pair<std::string, std::optional<Setting>> cases[] = {
      {"{", kUnknown},
      {"[]", kUnknown},
      {R"({"a": 1, "a": 2})", kUnknown},
      {R"({"name": "x"})", std::nullopt},
      {R"({"prettier": "@company/prettier-config"})", kUnknown},
      {R"({"prettier": {}})", kSilent},
      {R"({"prettier": {"printWidth": 120}})", Setting::states(120)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readPackageJSON(text), expected) << text;
}

// A stated width wins; silent takes the EditorConfig width, else 80; unknown gives no width
// whatever EditorConfig says; no setting takes the EditorConfig width alone. Zero is kept as
// stated.
TEST(PrintWidth, CombinedWidth) {
  EXPECT_EQ(width(kSilent, std::nullopt), 80);
  EXPECT_EQ(width(kSilent, 100), 100);
  EXPECT_EQ(width(Setting::states(120), 100), 120);
  EXPECT_EQ(width(Setting::states(0), std::nullopt), 0);
  EXPECT_EQ(width(kUnknown, 100), std::nullopt);
  EXPECT_EQ(width(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(width(std::nullopt, 100), 100);
}

TEST(PrintWidth, CollectListsMeasuresEachArrayAtItsPlace) {
  // Each List is the array's one-line length and whether the text has it on one line.
  const auto measure = [](std::string_view text) {
    std::vector<List> lists;
    const auto root = JSONLocations::parse(text);
    EXPECT_TRUE(root.has_value()) << text;
    if (root) collectLists(*root, 0, "", true, lists, text);
    return lists;
  };
  // Indent 2, key with colon and space 5, "[1, 2]" 6, no comma after the last member.
  EXPECT_EQ(measure(R"({"a": [1, 2]})"), (std::vector<List>{{13, true}}));
  // The outer array holds arrays, so it has no one-line form; its items are measured at
  // their own lines, with the comma after all but the last; empty arrays have no record.
  EXPECT_EQ(measure("{\n  \"a\": [\n    [1],\n    [\"\xC3\xA9\", 2]\n  ],\n  \"b\": [],\n  \"c\": 1\n}"),
            (std::vector<List>{{4 + 3 + 1, true}, {4 + 8, true}}));
  // A top-level array has no indent or key, so "[1, 2]" is 6, and it is written broken in the
  // text.
  EXPECT_EQ(measure("[\n1,\n2\n]"), (std::vector<List>{{6, false}}));
  // The key prints as `"k\ty": `, 8 characters, so the list is 2 + 8 + 6.
  EXPECT_EQ(measure("{\"k\\ty\": [true]}"), (std::vector<List>{{2 + 8 + 6, true}}));  // "\t" escaped: no tab
}

// Text that does not parse gives nullopt, and text without lists gives {0, nullopt}.
TEST(PrintWidth, BoundsOfALayout) {
  EXPECT_EQ(bounds("{"), std::nullopt);
  EXPECT_EQ(bounds(R"({"a": 1})"), (Bounds{0, std::nullopt}));
  // "a" is 2 + 5 + 88 = 95 on one line; "b" is 2 + 5 + 82 + 1 = 90 broken.
  const std::string wide = "[" + std::string(86, '1') + "]";
  const std::string broken = "[\n" + std::string(80, '2') + "\n]";
  EXPECT_EQ(bounds("{\"b\": " + broken + ",\n\"a\": " + wide + "}"), (Bounds{95, 90}));
}

// Candidates are those of 80, 100 and 120 inside the bounds, which hold from atLeast up to but not
// including the second field: {0, 101} leaves 80 and 100, {95, 90} leaves none. With no upper
// bound the preferred width is the first candidate, or atLeast itself when above 120, as 130
// shows.
TEST(PrintWidth, PreferredWidthAndCandidates) {
  const struct {
    Bounds bounds;
    std::int64_t preferred;
    std::vector<std::int64_t> candidates;
  } cases[] = {
      {{0, std::nullopt}, 80, {80, 100, 120}},
      {{95, std::nullopt}, 100, {100, 120}},
      {{101, std::nullopt}, 120, {120}},
      {{130, std::nullopt}, 130, {}},
      {{95, 90}, 80, {}},
      {{0, 70}, 69, {}},
      {{30, 50}, 30, {}},
      {{85, 100}, 85, {}},
      {{80, 81}, 80, {80}},
      {{0, 101}, 80, {80, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bounds.preferredWidth(), c.preferred) << c.bounds.atLeast;
    EXPECT_EQ(c.bounds.candidates(), c.candidates) << c.bounds.atLeast;
  }
  EXPECT_TRUE((Bounds{80, 100}).contains(80));
  EXPECT_FALSE((Bounds{80, 100}).contains(100));
  EXPECT_FALSE((Bounds{80, 100}).contains(79));
}

TEST(PrintWidth, WidthChangesLayout) {
  // A member "k" holding one string of n characters is a list of length 2 + 5 + n + 4.
  const auto configWithList = [](std::int64_t length) {
    JSONObject config;
    config.setValue(JSONValue(JSONValue::Array{JSONValue(std::string(length - 11, 'x'))}), "k");
    return config;
  };
  const struct {
    std::int64_t length;
    bool changes;
  } cases[] = {{90, true}, {80, false}, {81, true}, {120, true}, {121, false}, {60, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(CIConfigForm::widthChangesLayout(configWithList(c.length), std::nullopt, std::nullopt), c.changes)
        << c.length;
  }
  // A recorded width settles it; an unreadable text counts as no text.
  EXPECT_FALSE(CIConfigForm::widthChangesLayout(configWithList(90), std::nullopt, 80));
  EXPECT_TRUE(CIConfigForm::widthChangesLayout(configWithList(90), "{", std::nullopt));
  // The text read keeps a list of 101 on one line: only 120 is left, so nothing can change.
  const std::string read = R"({"k": [")" + std::string(90, 'y') + "\"]}";
  EXPECT_FALSE(CIConfigForm::widthChangesLayout(configWithList(110), read, std::nullopt));
  // The text read breaks a list of 110: 80 and 100 are left; 100 < 105 is beyond them.
  const std::string breaks = "{\"k\": [\n\"" + std::string(99, 'y') + "\"\n]}";
  EXPECT_TRUE(CIConfigForm::widthChangesLayout(configWithList(95), breaks, std::nullopt));
  EXPECT_FALSE(CIConfigForm::widthChangesLayout(configWithList(105), breaks, std::nullopt));
  // An empty config has no lists, so no width can change it.
  EXPECT_FALSE(CIConfigForm::widthChangesLayout(object("{}"), std::nullopt, std::nullopt));
}

namespace {

// One `.editorconfig` text and the width expected for a JSON file under it.
struct EditorConfigCase {
  std::string text;
  std::optional<std::int64_t> expected;
  // Whether the EditorConfig command reads the same width for ".github/ci.json"; where it does
  // not, the reader is deliberately narrower (only "[*]" and "[*.json]" count, and a value is an
  // integer or nothing).
  bool toolAgrees = true;
};

const std::vector<EditorConfigCase>& editorConfigCases() {
  // Built once and shared by the reader test and the command comparison.
  static const std::vector<EditorConfigCase> cases = {
      {"root = true\n[*]\nmax_line_length = 100\n", 100},
      {"root = true\nmax_line_length = 70\n[*.md]\nmax_line_length = 60\n", std::nullopt},
      {"[*]\nmax_line_length = 100\n[*.json]\nmax_line_length = 120\n", 120},
      {"[*.json]\nmax_line_length = 120\n[*]\nmax_line_length = 100\n", 100},
      {"[*]\nmax_line_length = 100\n[*.md]\nmax_line_length = 60\n[*.json]\nindent_size = 2\n", 100},
      {"[*]\r\nMAX_LINE_LENGTH = 100\r\n", 100},
      {"[*]\n  max_line_length=90  \n", 90},
      {"[*]\nmax_line_length = 100\n[*.json]\nmax_line_length = off\n", std::nullopt},
      {"[*]\nmax_line_length = 100\nmax_line_length =\n", std::nullopt},
      {"[*]\n# max_line_length = 50\n; max_line_length = 40\nmax_line_length = +100\n", 100},
      {"[ * ]\nmax_line_length = 100\n", std::nullopt},
      {"[*]\nmax_line_length = 100 # wide\n", std::nullopt, false},
      {"[*.{json,md}]\nmax_line_length = 100\n", std::nullopt, false},
      {"[*]\nmax_line_length = 100\n[*.json]\nmax_line_length\n", 100, false},
  };
  return cases;
}

// The width the EditorConfig command gives ".github/ci.json" under a root `.editorconfig`.
std::optional<std::int64_t> toolWidth(const std::string& text) {
  qv::testing::TemporaryFolder folder;
  // "root = true" goes first so the search stops at this folder and no `.editorconfig` above it is
  // read.
  folder.write(".editorconfig", "root = true\n" + text);
  const auto file = folder.write(".github/ci.json", "{}");
  const auto output = qv::testing::capture("editorconfig '" + file.string() + "'");
  EXPECT_TRUE(output.has_value()) << text;
  const std::string key = "max_line_length=";
  // The command prints "key=value" lines; a missing key means no width.
  const std::size_t at = output ? output->find(key) : std::string::npos;
  if (at == std::string::npos) return std::nullopt;
  const std::string value = output->substr(at + key.size(), output->find('\n', at) - at - key.size());
  // A value such as "off" is not a number and counts as no width, as the reader does.
  if (value.empty() || value.find_first_not_of("+-0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(value);
}

}  // namespace

TEST(PrintWidth, EditorConfig) {
  for (const auto& c : editorConfigCases()) EXPECT_EQ(readEditorConfig(c.text), c.expected) << c.text;
}

TEST(PrintWidth, EditorConfigAgreesWithTheEditorConfigCommand) {
  if (!qv::testing::hasProgram("editorconfig")) GTEST_SKIP() << "the editorconfig command is not installed";
  for (const auto& c : editorConfigCases()) {
    if (c.toolAgrees) {
      EXPECT_EQ(toolWidth(c.text), c.expected) << c.text;
    }
  }
}

namespace {

using RootFiles = std::vector<std::pair<std::string, std::string>>;

// Returns the text of the first file with exactly this path, or null.
const std::string* find(const RootFiles& files, std::string_view name) {
  for (const auto& [path, text] : files) {
    if (path == name) return &text;
  }
  return nullptr;
}

// The width of a repository whose root holds these files, consulted in the order the CI sync
// consults them: package.json's "prettier", else the first prettier file, else `.editorconfig`.
std::optional<std::int64_t> rootWidth(const RootFiles& files) {
  // Read only when needed, and only when `.editorconfig` is among the files.
  const auto editorConfig = [&]() -> std::optional<std::int64_t> {
    const std::string* text = find(files, ".editorconfig");
    return text ? readEditorConfig(*text) : std::nullopt;
  };
  // Only a silent setting consults `.editorconfig`; a stated or unknown one ignores it.
  const auto decide = [&](const Setting& setting) {
    return width(setting, setting.kind == Setting::Case::silent ? editorConfig() : std::nullopt);
  };
  // package.json decides only when it has a "prettier" key; otherwise the prettier files are
  // tried.
  if (const std::string* text = find(files, "package.json")) {
    if (const auto setting = readPackageJSON(*text)) return decide(*setting);
  }
  // The first file present in prettierFiles order decides, even when it is silent, as
  // ".prettierrc" over ".prettierrc.json" shows.
  for (const std::string_view name : prettierFiles) {
    if (const std::string* text = find(files, name)) return decide(readPrettierConfig(*text));
  }
  // A file named like prettier config but not among prettierFiles leaves the width unknown.
  for (const auto& [path, text] : files) {
    if (isPrettierConfigName(path)) return std::nullopt;
  }
  return width(std::nullopt, editorConfig());
}

}  // namespace

TEST(PrintWidth, PrecedenceOfTheRootFilesAgreesWithPrettier) {
  const std::string editorConfig100 = "root = true\n[*]\nmax_line_length = 100\n";
  const struct {
    RootFiles files;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {{{"package.json", R"({"prettier": {"printWidth": 100}})"}, {".prettierrc", "printWidth: 120"}}, 100},
      {{{"package.json", R"({"name": "x"})"}, {".prettierrc", "printWidth: 120"}}, 120},
      {{{"package.json", R"({"prettier": {}})"}, {".prettierrc", "printWidth: 120"}}, 80},
      {{{"package.json", R"({"prettier": {}})"}, {".editorconfig", editorConfig100}}, 100},
      {{{".prettierrc", "semi: false"}, {".prettierrc.json", R"({"printWidth": 90})"}}, 80},
      {{{".prettierrc.json", R"({"printWidth": 90})"}, {".prettierrc.yml", "printWidth: 70"}}, 90},
      {{{".prettierrc.yml", "printWidth: 70"}}, 70},
      {{{".prettierrc.yaml", "semi: false\nprintWidth: 75 # narrow"}}, 75},
      {{{".prettierrc", "{}"}, {".editorconfig", editorConfig100}}, 100},
      {{{".prettierrc", R"({"printWidth": 110})"}, {".editorconfig", editorConfig100}}, 110},
      {{{".editorconfig", "root = true\n[*.json]\nmax_line_length = 95\n"}}, 95},
      {{{"README.md", "# x"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rootWidth(c.files), c.expected) << c.files.front().first;

  // The folder next to this source holds resolve-width.js and a local prettier package.
  const auto oracle = std::filesystem::path(__FILE__).parent_path() / "prettier";
  QV_REQUIRE_ORACLE(qv::testing::hasProgram("node") && std::filesystem::exists(oracle / "node_modules" / "prettier"),
                    "node or the prettier test package is not installed");
  for (const auto& c : cases) {
    qv::testing::TemporaryFolder folder;
    // Each case gets a fresh folder with the same files and a JSON file under ".github" to
    // resolve.
    for (const auto& [path, text] : c.files) folder.write(path, text);
    const auto file = folder.write(".github/ci.json", "{}");
    const auto output =
        qv::testing::capture("cd '" + oracle.string() + "' && node resolve-width.js '" + file.string() + "'");
    ASSERT_TRUE(output.has_value());
    // Only the first output line is the answer; a line starting with "error" fails the case.
    const std::string prettier = output->substr(0, output->find('\n'));
    ASSERT_FALSE(prettier.starts_with("error")) << prettier;
    // Without any configuration prettier says "none"; a configuration that sets no width
    // leaves prettier's default.
    const std::optional<std::int64_t> resolved = prettier == "none"      ? std::nullopt
                                                 : prettier == "default" ? std::optional(defaultWidth)
                                                                         : std::optional<std::int64_t>(std::stoll(prettier));
    EXPECT_EQ(resolved, c.expected) << c.files.front().first;
  }
}

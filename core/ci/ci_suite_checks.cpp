// The checks of "deploy" and of the browser test suites of "e2e", and the secrets the suites read.

#include <algorithm>
#include <unordered_set>

#include "ci/reading_detail.hpp"

namespace qv::CI {

using detail::field;
using detail::quoted;
using detail::take;

namespace {

// A string that starts with "/" and holds no white space.
bool isSitePath(const JSONValue* value) {
  const JSONString* text = value ? value->ifString() : nullptr;
  return text && hasPrefix(*text, "/") && !containsWhiteSpace(*text);
}

bool isNonBlankString(const JSONValue* value) {
  const JSONString* text = value ? value->ifString() : nullptr;
  return text && isNonBlank(*text);
}

bool isNonEmptyList(const JSONValue* value) {
  const auto* items = value ? value->ifArray() : nullptr;
  return items && !items->empty();
}

// A path inside the suite's folder, possibly taking paths out with a leading "!".
bool isOutputPath(const JSONValue& item) {
  const JSONString* text = item.ifString();
  if (!text) return false;
  std::string_view path = *text;
  if (hasPrefix(path, "!")) path.remove_prefix(1);
  // Example: "dist/app" and "!dist/tmp" pass, while "/dist", "", "!" and "../out" fail. ".." is
  // caught only as a whole piece, so "a..b" passes.
  if (path.empty() || hasPrefix(path, "/")) return false;
  const auto pieces = JS::split(path, U'/');
  return std::find(pieces.begin(), pieces.end(), "..") == pieces.end();
}

// Names in own-key order: array-index names first, ascending, then the others as given.
SecretPairs inOwnKeyOrder(SecretPairs pairs) {
  // The stable sort keeps the given order among names that are not array indexes, and
  // JS::precedesInOwnKeyOrder decides the rest. A list of names therefore ends up in the order an
  // object with those keys would list them.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return JS::precedesInOwnKeyOrder(a.first, b.first); });
  return pairs;
}

// The members a suite object may have. suiteProblems reports any other key, and its message
// repeats this list, so the two must change together.
const std::vector<std::string> kSuiteMembers{"name",   "dir",  "areas",      "select", "build", "output", "setup",
                                             "args",   "shardTests", "runner", "env",   "vars",   "secrets"};

}  // namespace

// Collects every problem rather than stopping at the first. A non-object gives just its one
// message; otherwise unknown keys, a url that is not a bare address, a blank environment, a bad
// health path or page, and a check with nothing to ask are each reported.
std::vector<std::string> deployProblems(const JSONValue& deploy) {
  const JSONObject* object = deploy.ifObject();
  if (!object) return {"\"deploy\" is not an object."};
  std::vector<std::string> out;
  for (const auto& [key, value] : JS::ownEntries(*object)) {
    if (key != "url" && key != "environment" && key != "health" && key != "pages") {
      out.push_back("\"deploy\" has the key " + quoted(key) + ", which is not one of url, environment, health, pages.");
    }
  }
  const JSONValue* url = object->getValue("url");
  // A missing url fails this test as well, so url is the one deploy member that is always
  // required.
  if (!(url && url->ifString() && isAddressWithoutPath(*url->ifString()))) {
    out.push_back("The deploy url " + quoted(JS::toString(url)) +
                  " is not an address without a path, such as https://example.com.");
  }
  const JSONValue* environment = object->getValue("environment");
  if (environment && !isNonBlankString(environment)) out.push_back("The deploy environment is not a name.");
  const JSONValue* health = object->getValue("health");
  if (health && !isSitePath(health)) {
    out.push_back("The deploy health " + quoted(JS::toString(health)) + " is not a path that starts with /.");
  }
  const JSONValue* pages = object->getValue("pages");
  if (pages) {
    if (const auto* items = pages->ifArray()) {
      for (const JSONValue& page : *items) {
        if (!isSitePath(&page)) {
          out.push_back("The deploy page " + quoted(JS::toString(page)) + " is not a path that starts with /.");
        }
      }
    } else {
      // A pages member that is not an array gives this single message instead of one message per
      // page.
      out.push_back("The deploy pages are not a list of paths.");
    }
  }
  // Health counts just by being present, even when it failed its own check above, while pages must
  // pass detail::isNonEmpty.
  if (!health && !detail::isNonEmpty(pages)) out.push_back("The deploy check has neither a health path nor pages to ask.");
  return out;
}

namespace detail {

// An absent value gives no suites, an array gives its items, and any other value is treated as a
// single suite. The values are returned as copies.
std::vector<JSONValue> suitesOf(const JSONValue* e2e) {
  if (!e2e) return {};
  if (const auto* items = e2e->ifArray()) return *items;
  return {*e2e};
}

// In list form, each item is stringified, later duplicates are dropped and every name gets a null
// fallback. Any other form is read through JS::entries, and each value is kept as that secret's
// fallback.
SecretPairs suiteSecrets(const JSONValue& suite) {
  const JSONValue* secrets = field(suite, "secrets");
  if (const auto* items = secrets ? secrets->ifArray() : nullptr) {
    SecretPairs pairs;
    std::unordered_set<std::string> seen;
    for (const JSONValue& item : *items) {
      std::string name = JS::toString(item);
      if (seen.insert(name).second) pairs.emplace_back(std::move(name), JSONValue(nullptr));
    }
    return inOwnKeyOrder(std::move(pairs));
  }
  SecretPairs pairs;
  for (auto& [key, value] : take(JS::entries(secrets, "the e2e secrets"))) pairs.emplace_back(key, value);
  return pairs;
}

// Merges the secrets of all suites. The first suite to name a secret keeps its fallback, and the
// merged list is put into own-key order again.
SecretPairs e2eSecrets(const JSONValue* e2e) {
  SecretPairs pairs;
  std::unordered_set<std::string> seen;
  for (const JSONValue& suite : suitesOf(e2e)) {
    for (auto& pair : suiteSecrets(suite)) {
      if (seen.insert(pair.first).second) pairs.push_back(std::move(pair));
    }
  }
  return inOwnKeyOrder(std::move(pairs));
}

std::vector<std::string> suiteProblems(const JSONValue& suite) {
  const JSONObject* object = suite.ifObject();
  if (!object) return {"\"e2e\" is not an object."};
  std::vector<std::string> out;
  for (const auto& [key, value] : JS::ownEntries(*object)) {
    if (std::find(kSuiteMembers.begin(), kSuiteMembers.end(), key) == kSuiteMembers.end()) {
      out.push_back("\"e2e\" has the key " + quoted(key) +
                    ", which is not one of name, dir, areas, select, build, output, setup, args, shardTests, "
                    "runner, env, vars, secrets.");
    }
  }
  if (const JSONValue* dir = object->getValue("dir"); dir && !isFolderPath(dir)) {
    out.push_back("The e2e folder " + quoted(JS::toString(dir)) + " is not a folder of the repository.");
  }
  if (const JSONValue* name = object->getValue("name"); name && !isLowercaseName(name)) {
    out.push_back("The e2e name " + quoted(JS::toString(name)) + " is not a lowercase name.");
  }
  // Each of these, when present, must be a non-blank string. A JSON null counts as present and
  // fails.
  for (const char* key : {"select", "build", "setup", "args", "runner"}) {
    if (const JSONValue* command = object->getValue(key); command && !isNonBlankString(command)) {
      out.push_back("The e2e " + quoted(key) + " is not a command or a word.");
    }
  }

  const JSONValue* build = object->getValue("build");
  const JSONValue* output = object->getValue("output");
  // output depends on build: without build it must be absent, and with build it must be a
  // non-empty list of paths inside the suite's folder.
  if (!build) {
    if (output) out.push_back("The e2e \"output\" has no build to keep.");
  } else if (!isNonEmptyList(output)) {
    out.push_back("The e2e build has no \"output\": the paths every shard serves.");
  } else {
    for (const JSONValue& item : *output->ifArray()) {
      if (!isOutputPath(item)) {
        out.push_back("The e2e output " + quoted(JS::toString(item)) + " is not a path in the e2e folder.");
      }
    }
  }
  // This also runs without build, so an output list made only of exclusions adds this message
  // alongside the missing-build one. A non-string item reached before any kept path is handed to
  // stop instead of becoming a message.
  if (isNonEmptyList(output)) {
    // The scripts look for a path that is kept, reading each item as text until they find one.
    bool keepsAPath = false;
    for (const JSONValue& item : *output->ifArray()) {
      const JSONString* text = item.ifString();
      if (!text) stop("an e2e output is not text");
      if (!hasPrefix(*text, "!")) {
        keepsAPath = true;
        break;
      }
    }
    if (!keepsAPath) out.push_back("The e2e output only takes paths out.");
  }

  if (const JSONValue* shardTests = object->getValue("shardTests")) {
    // Example: 3 passes, while 0 and 1.5 fail.
    if (!(JS::isInteger(shardTests) && *JS::parseNumber(shardTests->ifNumber()->text) >= 1)) {
      out.push_back("The e2e \"shardTests\" is " + quoted(JS::toString(shardTests)) + "; it is a number of tests.");
    }
  }
  // Only the env keys are checked here; the values are not.
  for (const auto& [key, value] : take(JS::entries(object->getValue("env"), "the e2e env"))) {
    if (!isVariableName(key)) {
      out.push_back("The e2e sets " + quoted(key) + ", which is not an environment variable name.");
    }
  }
  // A null vars is allowed and skipped; any other value is read through JS::list.
  if (const JSONValue* vars = object->getValue("vars"); vars && !vars->isNull()) {
    for (const JSONValue& item : take(JS::list(vars, "the e2e vars"))) {
      if (!(item.ifString() && isVariableName(*item.ifString()))) {
        out.push_back("The e2e reads the variable " + quoted(JS::toString(item)) + ", which is not a variable's name.");
      }
    }
  }
  // A secrets member of any other type, null included, gives one message and ends the check before
  // suiteSecrets reads it below.
  if (const JSONValue* secrets = object->getValue("secrets"); secrets && !secrets->isArray() && !secrets->isObject()) {
    out.push_back("The e2e secrets are neither a list of names nor names with what stands in for them.");
    return out;
  }
  for (const auto& [name, fallback] : suiteSecrets(suite)) {
    if (isVariableName(name)) {
      // Names starting with GITHUB_ are refused even when they are valid variable names.
      if (hasPrefix(name, "GITHUB_")) {
        out.push_back("The e2e reads the secret " + quoted(name) + ": names starting GITHUB_ are GitHub's.");
      }
    } else {
      out.push_back("The e2e reads the secret " + quoted(name) + ", which is not a secret's name.");
    }
    // Only list-form secrets get null fallbacks; in object form, each value must be a string or
    // null.
    if (!fallback.isString() && !fallback.isNull()) {
      out.push_back("What stands in for the e2e secret " + quoted(name) + " is not text.");
    }
  }
  return out;
}

// A non-array is checked as a single suite, without the list's name checks. In a list, each suite
// needs a lowercase name unique within the list, and its name messages come before its own
// problems. Three suites named "web" give two duplicate messages.
std::vector<std::string> e2eProblems(const JSONValue& e2e) {
  const auto* suites = e2e.ifArray();
  if (!suites) return suiteProblems(e2e);
  if (suites->empty()) return {"\"e2e\" is an empty list."};
  std::vector<std::string> out;
  std::unordered_set<std::string> names;
  for (const JSONValue& suite : *suites) {
    const JSONValue* name = field(suite, "name");
    const JSONString* text = name ? name->ifString() : nullptr;
    if (text && isLowercaseName(*text)) {
      if (!names.insert(*text).second) out.push_back("The e2e suite " + quoted(*text) + " is there twice.");
    } else {
      out.push_back("An e2e suite of the list has the name " + quoted(JS::toString(name)) +
                    ", not a lowercase name.");
    }
    auto own = suiteProblems(suite);
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

// Non-object suites are skipped here because e2eProblems already reports them. The subject names
// the suite when it has a truthy name, and checkAreaNames appends to the caller's messages.
void checkSuiteAreas(const JSONValue& e2e, const AreaNames& areaNames, std::vector<std::string>& messages) {
  for (const JSONValue& suite : suitesOf(&e2e)) {
    if (!suite.isObject()) continue;
    const JSONValue* name = field(suite, "name");
    const std::string subject = JS::isTruthy(name) ? "The e2e suite " + quoted(JS::toString(name)) : "The e2e stage";
    take(checkAreaNames(subject, field(suite, "areas"), areaNames, messages));
  }
}

}  // namespace detail

// Each public version runs its detail counterpart inside detail::guarded and returns a JS::Result.
JS::Result<std::vector<std::string>> suiteProblems(const JSONValue& suite) {
  return detail::guarded([&] { return detail::suiteProblems(suite); });
}

JS::Result<std::vector<std::string>> e2eProblems(const JSONValue& e2e) {
  return detail::guarded([&] { return detail::e2eProblems(e2e); });
}

JS::Result<SecretPairs> suiteSecrets(const JSONValue& suite) {
  return detail::guarded([&] { return detail::suiteSecrets(suite); });
}

JS::Result<SecretPairs> e2eSecrets(const JSONValue* e2e) {
  return detail::guarded([&] { return detail::e2eSecrets(e2e); });
}

}  // namespace qv::CI

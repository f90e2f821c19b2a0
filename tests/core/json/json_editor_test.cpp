/*
 * Tests that rewriting a JSON text toward a new value keeps the old text's layout wherever it can.
 * Fixed cases compare exact output texts, and one test probes the line-width limit for a nested
 * list. A property test builds random documents in varied styles with TextGenerator and first
 * checks that rewriting to the unchanged value gives back the identical text. It then changes the
 * value with mutate and checks that the edited text parses to the changed value, keeps members in
 * the new order, and leaves everything before the root untouched.
 */
#include <gtest/gtest.h>

#include <random>

#include "json/json_locations.hpp"
#include "json/json_writer.hpp"

using namespace qv;

namespace {

// On a parse failure the failure is recorded together with the text, and a default JSONValue is
// returned so the case still runs and fails on its comparison instead of stopping.
JSONValue value(std::string_view text) {
  auto parsed = JSONValue::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(JSONValue());
}

// Locations are built from the old text and then used to rewrite that same text. If the old text
// does not parse, a failure is recorded and the result is an empty string.
std::string rewrite(std::string_view text, const JSONValue& newValue) {
  auto locations = JSONLocations::fromText(text);
  EXPECT_TRUE(locations.has_value()) << text;
  return locations ? locations->rewriteText(text, newValue) : std::string();
}

// Random documents in varied hand-written styles, for the round-trip and edit properties.
class TextGenerator {
 public:
  // The same seed always produces the same document, so a seed that fails in the round-trip test
  // can be replayed.
  explicit TextGenerator(unsigned seed) : random_(seed) {}

  // Each document gets one indent unit and one line ending, which line() then uses throughout. The
  // optional leading " \n" means the root need not start at offset 0, so the test's check of the
  // text before the root compares real bytes. The root is always an object.
  std::string document() {
    const int style = pick(4);
    indent_ = style == 0 ? "  " : style == 1 ? "\t" : style == 2 ? "    " : " ";
    newline_ = pick(3) == 0 ? "\r\n" : "\n";
    std::string text = pick(4) == 0 ? " \n" : "";
    object(text, 0);
    text += pick(2) ? newline_ : "";
    return text;
  }

 private:
  // Draws a value in 0..n-1 by modulo, so n must be positive.
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // In five of eight calls this appends nothing. Otherwise it appends one of six gaps, which can
  // itself be empty. For example, pick(8)=6 followed by pick(6)=4 appends "\n".
  void space(std::string& text) {
    static const char* spaces[] = {"", " ", "  ", "\t", "\n", "\r\n"};
    text += spaces[pick(8) < 5 ? 0 : pick(6)];
  }

  // In one call of five a random gap replaces newline plus indent, so one-line and multi-line
  // layouts mix inside a single document.
  void line(std::string& text, int level) {
    if (pick(5) == 0) {
      space(text);
      return;
    }
    text += newline_;
    for (int i = 0; i < level; ++i) text += indent_;
  }

  // Mixes escaped, raw multibyte, empty and surrogate-escaped strings, so the rewriter must keep a
  // string's written form when its decoded value is unchanged.
  void string(std::string& text) {
    static const char* strings[] = {"\"a\"", "\"b\"", "\"\\u00e9t\\u00e9\"", "\"caf\xC3\xA9\"", "\"tab\\tand \\\"quote\\\"\"",
                                    "\"\"", "\"\\ud83d\\ude00\"", "\"e\xCC\x81\"", "\"slash\\/\""};
    text += strings[pick(9)];
  }

  // Several numbers are written in a form other than their shortest one (1.50, -0, 2E+10), so a
  // round trip only holds if number text is kept as written.
  void scalar(std::string& text) {
    static const char* scalars[] = {"1", "1.50", "-0", "2E+10", "1e3", "true", "false", "null", "42"};
    if (pick(3) == 0) {
      string(text);
    } else {
      text += scalars[pick(9)];
    }
  }

  // Beyond level 4 only scalars are produced, which bounds the nesting depth. For example, at
  // level 5 kind is always 2.
  void any(std::string& text, int level) {
    const int kind = level > 4 ? 2 : pick(6);
    if (kind == 0) {
      object(text, level);
    } else if (kind == 1) {
      array(text, level);
    } else {
      scalar(text);
    }
  }

  // Holds at most four members with keys k0 to k3, some with a non-ASCII suffix. The index keeps
  // every key distinct within its object, so the reader never meets a duplicate key.
  void object(std::string& text, int level) {
    text += "{";
    const int count = pick(5);
    for (int i = 0; i < count; ++i) {
      if (i) text += ",";
      line(text, level + 1);
      text += "\"k" + std::to_string(i) + (pick(4) == 0 ? "\xC3\xA9" : "") + "\"";
      space(text);
      text += ":";
      space(text);
      any(text, level + 1);
      if (pick(4) == 0) space(text);
    }
    // An object with no members stays "{}" with no line break inside it.
    if (count) line(text, level);
    text += "}";
  }

  // Holds up to five items. Separators vary between "," and ", ", and line breaks occur only at
  // random, so compact lists, spread lists and partly spread lists all appear.
  void array(std::string& text, int level) {
    text += "[";
    const int count = pick(6);
    for (int i = 0; i < count; ++i) {
      if (i) text += pick(2) ? ", " : ",";
      if (pick(3) == 0) line(text, level + 1);
      any(text, level + 1);
    }
    if (count && pick(2)) line(text, level);
    text += "]";
  }

  // Seeded once per generator. document() sets indent_ and newline_ before object() runs, and
  // line() reads them.
  std::mt19937 random_;
  std::string indent_, newline_;
};

// Changes one value somewhere in the tree: replaces a scalar, adds or removes a member, or
// adds, removes or reorders list items.
void mutate(JSONValue& target, std::mt19937& random) {
  // Every pick call draws a fresh number from the shared generator, so each condition in the
  // chains below uses a new draw.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Objects descend into a random member two times in three. Otherwise the code removes a member
  // or sets a list value under a key "added0" to "added2".
  if (auto* object = target.ifObject()) {
    if (!object->members.empty() && pick(3) != 0) {
      mutate(object->members[pick(object->members.size())].value, random);
    } else if (!object->members.empty() && pick(2) == 0) {
      object->members.erase(object->members.begin() + static_cast<long>(pick(object->members.size())));
    } else {
      object->setValue(JSONValue::Array{1, "new", JSONObject{{"deep", true}}}, "added" + std::to_string(pick(3)));
    }
  } else if (auto* items = target.ifArray()) {
    // Lists descend into one item one time in three. Otherwise they drop an item, swap the first
    // and last items, or append a number or an object.
    if (!items->empty() && pick(3) == 0) {
      mutate((*items)[pick(items->size())], random);
    } else if (!items->empty() && pick(2) == 0) {
      items->erase(items->begin() + static_cast<long>(pick(items->size())));
    } else if (items->size() > 1 && pick(2) == 0) {
      std::swap(items->front(), items->back());
    } else {
      items->push_back(pick(2) ? JSONValue(7) : JSONValue(JSONObject{{"x", JSONValue::Array{}}}));
    }
  } else {
    // A scalar becomes either a string or a two-item list, which also exercises a value changing
    // its kind.
    target = pick(2) ? JSONValue("changed") : JSONValue(JSONValue::Array{2, 3});
  }
}

}  // namespace

// Each case gives the old text, the new value as compact JSON, and the exact text expected. The
// case name is printed on a mismatch.
TEST(JSONEditor, ProducesTheExpectedTexts) {
  struct Case {
    const char* name;
    std::string old, next, expected;
  };
  // The quoted item is 72 bytes long, too wide for lists holding it to stay on one line in the
  // cases below.
  const std::string longItem = "\"" + std::string(70, 'x') + "\"";
  const Case cases[] = {
      {"same keys, one scalar", "{\"a\" :1 ,\n\n \"b\":  [1,2] }\n", R"({"a":2,"b":[1,2]})", "{\"a\" :2 ,\n\n \"b\":  [1,2] }\n"},
      {"removing a member rebuilds without pads", R"({"a":1,"b":2})", R"({"a":1})", R"({"a":1})"},
      {"the last member removed", "{\n  \"a\": 1,\n  \"b\": 2\n}\n", R"({"a":1})", "{\n  \"a\": 1\n}\n"},
      {"the only member removed", " {\"a\": 1} \n", "{}", " {} \n"},
      {"added to a padded one-line object", R"({ "a": 1 })", R"({"a":1,"b":2})", R"({ "a": 1, "b": 2 })"},
      {"new key with an object value", "{\n  \"a\": 1\n}\n", R"({"a":1,"b":{"c":true}})",
       "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": true\n  }\n}\n"},
      {"missing parents written whole", "{\n  \"a\": 1\n}", R"({"a":1,"p":{"q":{"r":[1,2]}}})",
       "{\n  \"a\": 1,\n  \"p\": {\n    \"q\": {\n      \"r\": [1, 2]\n    }\n  }\n}"},
      {"root member order", "{\n  \"a\": 1,\n  \"b\": 2\n}", R"({"b":2,"a":1})", "{\n  \"b\": 2,\n  \"a\": 1\n}"},
      {"a number keeps its written form", R"({"a": 1.0, "b": 1})", R"({"a":1,"b":2})", R"({"a": 1.0, "b": 2})"},
      {"an escaped equal string stays", R"({"a": "\u00e9", "b": 1})", "{\"a\":\"\xC3\xA9\",\"b\":2}",
       R"({"a": "\u00e9", "b": 2})"},
      {"CRLF lines", "{\r\n  \"a\": 1\r\n}\r\n", R"({"a":1,"b":{"c":true}})",
       "{\r\n  \"a\": 1,\r\n  \"b\": {\r\n    \"c\": true\r\n  }\r\n}\r\n"},
      {"mixed line ends give CRLF", "{\n  \"a\": 1\r\n}", R"({"a":1,"b":2})", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}"},
      {"lone carriage returns give LF", "{\n  \"a\": 1\r}", R"({"a":1,"b":2})", "{\n  \"a\": 1,\n  \"b\": 2\n}"},
      {"tabs stay tabs", "{\n\t\"a\": 1\n}", R"({"a":1,"b":{"c":[1]}})", "{\n\t\"a\": 1,\n\t\"b\": {\n\t\t\"c\": [1]\n\t}\n}"},
      {"first member on the brace line: two spaces", R"({"a": 1})", R"({"a":1,"b":{"c":1}})",
       "{\"a\": 1, \"b\": {\n    \"c\": 1\n  }}"},
      {"member spacing survives a rebuild", "{\n  \"a\" :  1,\n\n  \"b\": 2\n}", R"({"a":1})", "{\n  \"a\" :  1\n}"},
      {"multi-line scalars collapse when they fit", "{\n  \"k\": [\n    1,\n    2\n  ]\n}", R"({"k":[1,2,3]})",
       "{\n  \"k\": [1, 2, 3]\n}"},
      {"a grown list goes one item per line", "{\"k\": [" + longItem + "]}", "{\"k\":[" + longItem + ",1]}",
       "{\"k\": [\n    " + longItem + ",\n    1\n  ]}"},
      {"a list on lines stays so once too wide", "[\n  1,\n  2\n]", "[1," + longItem + ",2,3]",
       "[\n  1,\n  " + longItem + ",\n  2,\n  3\n]"},
      {"a list on lines stays so once it holds a container", "[\n  1,\n  2\n]", R"([1,{"a":1},2])",
       "[\n  1,\n  {\n    \"a\": 1\n  },\n  2\n]"},
      {"pads kept on one line", R"({"k": [ 1, 2 ]})", R"({"k":[1,2,3]})", R"({"k": [ 1, 2, 3 ]})"},
      {"empty list gains scalars", R"({"a": []})", R"({"a":[1,2]})", R"({"a": [1, 2]})"},
      {"one changed object in a list", "[\n  {\"a\": 1},\n  {\"b\": 2}\n]", R"([{"a":1},{"b":3}])",
       "[\n  {\"a\": 1},\n  {\n    \"b\": 3\n  }\n]"},
      {"object added to a one-line list", R"({"l": [{"a": 1}]})", R"({"l":[{"a":1},{"b":2}]})",
       "{\"l\": [{\"a\": 1}, {\n      \"b\": 2\n    }]}"},
      {"reordered object item keeps member texts", R"([{"a": 1, "b": 2}])", R"([{"b":2,"a":1}])", R"([{"b": 2, "a": 1}])"},
      {"items pair by value, never by position", R"([1.0, 2, "x"])", R"(["x", 1, 1, 2])", R"(["x", 1.0, 1, 2])"},
      {"removed item keeps the others", "[\n  \"a\", \"b\" ,\"c\"\n]", R"(["a","c"])", R"(["a", "c"])"},
      {"member added to an empty object", "{\n  \"o\": {}\n}", R"({"o":{"x":1}})", "{\n  \"o\": {\n    \"x\": 1\n  }\n}"},
      {"root kind changes", "  [1]\n", R"({"a":1})", "  {\n  \"a\": 1\n}\n"},
      {"key text on the value's line sets the room", "{\"key\":\n    [1]}", "{\"key\":[" + longItem + "]}",
       "{\"key\":\n    [" + longItem + "]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.old, value(c.next)), c.expected) << c.name;
}

TEST(JSONEditor, RoomOfAChildComesFromItsOwnLine) {
  // "k": at level 1 with a four-space unit leaves 80 - 8 - 5 columns for the last member.
  const std::string old = "{\n    \"o\": {\n        \"k\": []\n    }\n}";
  // The list "[item]" is exactly width bytes long, because the quoted item takes width-2 bytes. At
  // 67 the list fits the room exactly and stays on the key's line. At 68 it moves to its own line,
  // so "\"k\": [\"" is no longer found.
  auto withWidth = [&](int width) {
    const std::string item = "\"" + std::string(static_cast<std::size_t>(width - 4), 'x') + "\"";
    return rewrite(old, value("{\"o\":{\"k\":[" + item + "]}}")).find("\"k\": [\"") != std::string::npos;
  };
  EXPECT_TRUE(withWidth(67));
  EXPECT_FALSE(withWidth(68));
}

TEST(JSONEditor, RoundTripsAndEditsGeneratedTexts) {
  std::mt19937 random(7);
  // Runs 400 seeds. ASSERT stops at the first failing seed and prints its text. The mutation
  // generator is shared across all seeds and seeded with 7, so runs repeat exactly.
  for (unsigned seed = 0; seed < 400; ++seed) {
    TextGenerator generator(seed);
    const std::string text = generator.document();
    auto locations = JSONLocations::fromText(text);
    ASSERT_TRUE(locations.has_value()) << text;
    // The baseline is the value read from the generated text itself.
    const JSONValue original = locations->root.value();
    // With an unchanged value the rewrite must reproduce the text byte for byte, including
    // spacing, escapes and number forms.
    ASSERT_EQ(locations->rewriteText(text, original), text);

    JSONValue changed = original;
    mutate(changed, random);
    // Uses the locations of the original text, so the same location tree serves both the identity
    // rewrite and the edit.
    const std::string edited = locations->rewriteText(text, changed);
    auto reread = JSONValue::parse(edited);
    ASSERT_TRUE(reread.has_value()) << text << "\n->\n" << edited;
    ASSERT_EQ(*reread, changed) << text << "\n->\n" << edited;
    // The new text holds its members in the new value's order.
    ASSERT_TRUE(JSONLocations::fromText(edited).value().root.matches(changed)) << edited;
    // Outside the root nothing moves.
    ASSERT_EQ(edited.substr(0, locations->root.range.start), text.substr(0, locations->root.range.start));
  }
}

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <new>
#include <thread>

#include "json/json_value.hpp"
#include "support/pointee.hpp"

using namespace qv;

namespace {
JSONValue num(const char* text) { return JSONValue(JSONNumber::fromText(text).value()); }
}  // namespace

TEST(JSONNumber, Syntax) {
  for (const char* valid : {"0", "-0", "10", "1.5", "1e5", "1E+05", "-2.5e-3", "1.50"}) {
    EXPECT_TRUE(JSONNumber::isValid(valid)) << valid;
  }
  for (const char* invalid : {"", "-", "01", "1.", ".5", "+1", "1e", "1e+", "0x10", " 1", "1 ", "1-2"}) {
    EXPECT_FALSE(JSONNumber::fromText(invalid).has_value()) << invalid;
  }
  EXPECT_EQ(JSONNumber::fromInteger(-5).text, "-5");
  EXPECT_EQ(JSONNumber::fromInteger(0).text, "0");
  EXPECT_EQ(JSONValue(42), num("42"));
}

TEST(JSONNumber, EqualityByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1.5", "1.50", true},   {"100", "1e2", true},     {"1", "1.0", true},
      {"1", "10E-1", true},    {"1", "0.1e1", true},     {"-0", "0", true},
      {"0.0", "-0e5", true},   {"1", "2", false},        {"1", "-1", false},
      {"1e400", "1e500", true},  // both overflow to infinity
      {"1e400", "1", false},
      {"123456789012345678901234567890123456789", "123456789012345678901234567890123456789.0", true},
      {"0.1", "0.10000000000000001", false},  // decimals tell them apart
      // However many digits an exponent has, it counts by its value.
      {"0.10000000000000000001e0000000", "0.1", false},
      {"0.1e00000000000000000000000001", "1", true},
      {"1e-0000000000000000000000000000000000001", "0.1", true},
      {"1e99999999999999999999999", "1e400", true},  // beyond the decimal range: both infinity
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num(c.a) == num(c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(JSONValue, EqualityAcrossCases) {
  EXPECT_NE(JSONValue(1), JSONValue("1"));
  EXPECT_NE(JSONValue(false), JSONValue(nullptr));
  EXPECT_EQ(JSONValue(nullptr), JSONValue());
  EXPECT_EQ(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{1, 2}));
  EXPECT_NE(JSONValue(JSONValue::Array{1, 2}), JSONValue(JSONValue::Array{2, 1}));
  const JSONObject left{{"a", 1}, {"b", JSONValue::Array{1, 2}}};
  const JSONObject right{{"b", JSONValue::Array{1, 2}}, {"a", num("1.0")}};
  EXPECT_EQ(left, right);
  EXPECT_NE(left, (JSONObject{{"a", 1}}));
  EXPECT_EQ(JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81"));
  EXPECT_TRUE(JSONValue(JSONObject{}).isObject());
}

// Lists are searched through this hash, so an equal value hashing apart would go unfound.
TEST(JSONValueHash, EqualValuesHashAlike) {
  const std::pair<const char*, const char*> equal[] = {
      {"1", "1.0"},
      {"100", "1e2"},
      {"-0", "0e7"},
      {"0.1", "1e-0000001"},
      {"1", "1.000000000000000000000000000000000000000000001"},  // past 38 digits, equal as doubles
      {"1e400", "1e999"},
      {"\"caf\u00e9\"", "\"cafe\u0301\""},
      {R"({"a": 1, "b": [true, null]})", R"({"b": [true, null], "a": 1.0})"},
      {R"([{"\u00e9": "x"}])", R"([{"e\u0301": "x"}])"},
  };
  const JSONValueHash hash;
  for (const auto& [a, b] : equal) {
    const JSONValue left = JSONValue::parse(a).value();
    const JSONValue right = JSONValue::parse(b).value();
    ASSERT_EQ(left, right) << a << " vs " << b;
    EXPECT_EQ(hash(left), hash(right)) << a << " vs " << b;
  }
  // Different values and kinds mostly hash apart.
  EXPECT_NE(hash(JSONValue::parse("[1, 2]").value()), hash(JSONValue::parse("[2, 1]").value()));
  EXPECT_NE(hash(JSONValue(1)), hash(JSONValue("1")));
  EXPECT_NE(hash(JSONValue(false)), hash(JSONValue(nullptr)));
}

TEST(JSONObject, MembersKeepOrderAndUniqueKeys) {
  JSONObject built(std::vector<JSONObject::Member>{{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(built.keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(test::pointee(built.getValue("a")), JSONValue(3));

  JSONObject object{{"a", 1}, {"b", 2}, {"c", 3}};
  object.setValue(JSONValue(9), "b");
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"a", "b", "c"}));
  object.setValue(std::nullopt, "missing");
  EXPECT_EQ(object.members.size(), 3u);
  object.setValue(std::nullopt, "a");
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"b", "c"}));
  object.setValue(JSONValue(true), "d");
  EXPECT_EQ(object.keys(), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(JSONObject, KeysCompareUnderCanonicalEquivalence) {
  JSONObject object{{"caf\xC3\xA9", 1}};
  ASSERT_NE(object.getValue("cafe\xCC\x81"), nullptr);
  object.setValue(JSONValue(2), "cafe\xCC\x81");
  ASSERT_EQ(object.members.size(), 1u);
  EXPECT_EQ(object.members[0].key, "caf\xC3\xA9");  // keeps its original spelling
  EXPECT_EQ(object.members[0].value, JSONValue(2));
}

// Values read from a text live in their document's shared chunks; what is taken out of them
// must outlive the value it came from, and changing a copy must leave the original as it was.
namespace {
const char* kSharedDocument = R"({"profile": {"display name": "a name longer than a cell holds",
  "tags": ["first long tag text", "x", 12345678901234567890, true, null],
  "nested": {"deeper key text": [1.25, "another long string value"]}}})";

JSONValue builtProfile() {
  JSONObject nested{{"deeper key text", JSONValue::Array{num("1.25"), "another long string value"}}};
  return JSONObject{{"display name", "a name longer than a cell holds"},
                    {"tags", JSONValue::Array{"first long tag text", "x", num("12345678901234567890"), true, nullptr}},
                    {"nested", nested}};
}

JSONValue builtSharedDocument() { return JSONObject{{"profile", builtProfile()}}; }
}  // namespace

TEST(JSONValue, PartsTakenFromAReadValueOutliveIt) {
  std::optional<JSONValue> copied, moved;
  JSONString key;
  {
    auto root = JSONValue::parse(kSharedDocument);
    ASSERT_TRUE(root.has_value());
    ASSERT_EQ(*root, builtSharedDocument());
    copied = *root->ifObject()->getValue("profile");
    JSONObject* profile = root->ifObject()->getValue("profile")->ifObject();
    moved = std::move(profile->getValue("nested")->ifObject()->members.front().value);
    key = profile->members.front().key;
  }
  EXPECT_EQ(*copied, builtProfile());
  EXPECT_EQ(*moved, (JSONValue::Array{num("1.25"), "another long string value"}));
  EXPECT_EQ(key, "display name");
  EXPECT_EQ(copied->format("  ", "\n", 0, 80, 80), builtProfile().format("  ", "\n", 0, 80, 80));
}

TEST(JSONValue, ChangingACopyLeavesTheOriginal) {
  const JSONValue original = JSONValue::parse(kSharedDocument).value();
  ASSERT_EQ(original, builtSharedDocument());
  JSONValue changed = original;
  JSONObject* profile = changed.ifObject()->getValue("profile")->ifObject();
  profile->getValue("tags")->ifArray()->push_back("added");
  (*profile->getValue("tags")->ifArray())[0] = "replaced";
  profile->setValue(std::nullopt, "display name");
  profile->getValue("nested")->ifObject()->members.front().key = "renamed key text";

  EXPECT_EQ(*original.ifObject()->getValue("profile"), builtProfile());
  EXPECT_EQ(changed.ifObject()->getValue("profile")->ifObject()->keys(), (std::vector<std::string>{"tags", "nested"}));
  const auto& tags = *changed.ifObject()->getValue("profile")->ifObject()->getValue("tags")->ifArray();
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags.front(), JSONValue("replaced"));
  EXPECT_EQ(tags.back(), JSONValue("added"));
  // A copy of a changed value is a copy too, not a second view of the same items.
  JSONValue second = changed;
  (*second.ifObject()->getValue("profile")->ifObject()->getValue("tags")->ifArray())[1] = "again";
  EXPECT_EQ(tags[1], JSONValue("x"));
}

TEST(JSONValue, ListsEditLikeVectors) {
  JSONValue::Array items{1, 2, 3, 4, 5};
  items.erase(items.begin() + 1, items.begin() + 3);
  items.insert(items.begin(), "a text longer than a cell");
  items.insert(items.end(), {JSONValue(6), JSONValue(7)});
  erase_if(items, [](const JSONValue& item) { return item == JSONValue(5); });
  EXPECT_EQ(items, (JSONValue::Array{"a text longer than a cell", 1, 4, 6, 7}));
  items.pop_back();
  items.resize(2);
  EXPECT_EQ(items, (JSONValue::Array{"a text longer than a cell", 1}));
  // An item of the list itself can be appended, though the list moves as it grows.
  for (int i = 0; i < 10; ++i) items.push_back(items.front());
  EXPECT_EQ(items.size(), 12u);
  EXPECT_EQ(items.back(), JSONValue("a text longer than a cell"));
  items.clear();
  EXPECT_TRUE(items.empty());
}

// Short numbers take more room as cells than as text, so the list fills chunks past the first.
// Read through a const value, so that what is checked is the list still in the document.
TEST(JSONValue, LongListsReadAcrossChunks) {
  std::string text = "[";
  for (int i = 0; i < 200'000; ++i) text += i % 2 ? "7," : "\"item number " + std::to_string(i) + "\",";
  text.back() = ']';
  std::optional<JSONValue> last;
  std::optional<JSONValue::Array> whole;
  const JSONValue* items = nullptr;
  {
    const auto read = JSONValue::parse(text);
    ASSERT_TRUE(read.has_value());
    const JSONValue::Array& list = *read->ifArray();
    items = list.data();
    ASSERT_EQ(list.size(), 200'000u);
    for (int i : {0, 12344, 100'000, 150'002, 199'998}) {
      EXPECT_EQ(*list[static_cast<std::size_t>(i)].ifString(), "item number " + std::to_string(i)) << i;
    }
    EXPECT_EQ(list[199'999], JSONValue(7));
    EXPECT_EQ(list.data(), items);  // nothing was copied out to be read
    last = list[199'998];
    whole = list;
  }
  EXPECT_EQ(*last, JSONValue("item number 199998"));
  const JSONValue::Array& kept = *whole;
  EXPECT_EQ(kept.data(), items);  // the copy still reads the document's items
  ASSERT_EQ(kept.size(), 200'000u);
  EXPECT_EQ(kept[199'999], JSONValue(7));
  EXPECT_EQ(kept[0], JSONValue("item number 0"));
}

TEST(JSONValue, CopiesOfALongTextShareItUntilTheLastGoes) {
  const char* text = "a text longer than a cell holds";
  std::optional<JSONValue> original = JSONValue(text);
  const char* bytes = original->ifString()->data();
  JSONValue copy = *original;
  JSONObject object{{"first", copy}, {"second", *original}};
  EXPECT_EQ(copy.ifString()->data(), bytes);
  EXPECT_EQ(std::as_const(object).getValue("first")->ifString()->data(), bytes);
  original.reset();
  copy = JSONValue(2);
  object.setValue(std::nullopt, "first");
  // The last copy still reads the one block (freed early, the sanitized build would say so).
  EXPECT_EQ(std::as_const(object).getValue("second")->ifString()->data(), bytes);
  EXPECT_EQ(*object.getValue("second"), JSONValue(text));

  // A long text read from a document is shared with the document the same way.
  std::optional<JSONValue> read = JSONValue::parse(R"(["a text longer than a cell holds"])").value();
  ASSERT_EQ(*read, JSONValue(JSONValue::Array{text}));
  const char* inDocument = std::as_const(*read).ifArray()->front().ifString()->data();
  JSONValue taken = std::as_const(*read).ifArray()->front();
  EXPECT_EQ(taken.ifString()->data(), inDocument);
  read.reset();
  EXPECT_EQ(taken.ifString()->data(), inDocument);
  EXPECT_EQ(taken, JSONValue(text));
}

// A reference into a value stays valid, as into a vector, across every change of another
// element that leaves its list's size as it is, whether the value was read or built by hand.
// The texts are short enough to stand in the cells, which are what the references point into.
namespace {
const char* kShortDocument = R"({"a":"short","b":1,"n":{"t":"nested","u":2},"l":["item",3],"e":{"x":0}})";

JSONValue builtShortDocument() {
  return JSONObject{{"a", "short"},
                    {"b", 1},
                    {"n", JSONObject{{"t", "nested"}, {"u", 2}}},
                    {"l", JSONValue::Array{"item", 3}},
                    {"e", JSONObject{{"x", 0}}}};
}

JSONObject& objectAt(JSONValue& root, std::string_view key) { return *root.ifObject()->getValue(key)->ifObject(); }

struct HeldReference {
  const char* name;
  const JSONString& (*take)(const JSONValue& root);
  const char* text;
};
const HeldReference kHeldReferences[] = {
    {"a key", [](const JSONValue& root) -> const JSONString& { return root.ifObject()->members[0].key; }, "a"},
    {"a value", [](const JSONValue& root) -> const JSONString& { return *root.ifObject()->members[0].value.ifString(); },
     "short"},
    {"a nested text",
     [](const JSONValue& root) -> const JSONString& {
       return *root.ifObject()->getValue("n")->ifObject()->members[0].value.ifString();
     },
     "nested"},
    {"an array item",
     [](const JSONValue& root) -> const JSONString& { return *(*root.ifObject()->getValue("l")->ifArray())[0].ifString(); },
     "item"},
};

struct EditOfAnother {
  const char* name;
  void (*edit)(JSONValue& root);
  bool changes = true;
};
const EditOfAnother kEditsOfAnother[] = {
    {"replacing a member's value", [](JSONValue& root) { root.ifObject()->members[1].value = 2; }},
    {"setting a present key", [](JSONValue& root) { root.ifObject()->setValue(JSONValue("new"), "b"); }},
    {"renaming a key", [](JSONValue& root) { root.ifObject()->members[1].key = "a renamed key text"; }},
    {"a non-const lookup", [](JSONValue& root) { EXPECT_NE(root.ifObject()->getValue("b"), nullptr); }, false},
    {"replacing a nested value", [](JSONValue& root) { objectAt(root, "e").setValue(JSONValue(1), "x"); }},
    {"adding to a nested object", [](JSONValue& root) { objectAt(root, "e").setValue(JSONValue(1), "y"); }},
    {"setting at a key path", [](JSONValue& root) { root.ifObject()->setValueAtPath(KeyPath{"e", "x"}, JSONValue(5)); }},
    {"replacing a sibling in a nested object", [](JSONValue& root) { objectAt(root, "n").members[1].value = 3; }},
    {"renaming a sibling's key", [](JSONValue& root) { objectAt(root, "n").members[1].key = "v"; }},
    {"replacing a sibling array item",
     [](JSONValue& root) { (*root.ifObject()->getValue("l")->ifArray())[1] = "other"; }},
};
}  // namespace

TEST(JSONValue, ReferencesStayValidAcrossEditsOfAnotherElement) {
  for (const bool read : {true, false}) {
    for (const auto& reference : kHeldReferences) {
      for (const auto& change : kEditsOfAnother) {
        SCOPED_TRACE(std::string(read ? "read from text, " : "built by hand, ") + reference.name + ", " + change.name);
        JSONValue root = read ? JSONValue::parse(kShortDocument).value() : builtShortDocument();
        if (read) {
          ASSERT_EQ(root, builtShortDocument());
        }
        const JSONString& held = reference.take(std::as_const(root));
        const std::string_view view = held.view();
        const JSONString* address = &held;
        change.edit(root);
        EXPECT_EQ(held, reference.text);
        EXPECT_EQ(view, reference.text);
        EXPECT_EQ(root != builtShortDocument(), change.changes);
        if (!read) {
          // Built by hand, the reference is the element itself, as it now is.
          EXPECT_EQ(address, &reference.take(std::as_const(root)));
        }
      }
    }
  }
}

// The review's case: copying the list out at its first non-const access dropped the last
// reference to its document, under the reference held into it. Each document here has nothing
// else that keeps it (short texts only, no other nested list).
TEST(JSONValue, AReferenceOutlivesTheCopyOutThatTakesItsListFromTheDocument) {
  struct Case {
    const char* document;
    const JSONString& (*take)(const JSONValue& root);
    void (*edit)(JSONValue& root);
    const char* text;
  };
  const Case cases[] = {
      {R"({"a":"short","b":1})", [](const JSONValue& root) -> const JSONString& { return root.ifObject()->members[0].key; },
       [](JSONValue& root) { root.ifObject()->members[1].value = 2; }, "a"},
      {R"({"a":"short","b":1})",
       [](const JSONValue& root) -> const JSONString& { return *root.ifObject()->members[0].value.ifString(); },
       [](JSONValue& root) { EXPECT_NE(root.ifObject()->getValue("b"), nullptr); }, "short"},
      {R"({"n":{"t":"nested","u":2}})",
       [](const JSONValue& root) -> const JSONString& {
         return *root.ifObject()->members[0].value.ifObject()->members[0].value.ifString();
       },
       [](JSONValue& root) { objectAt(root, "n").members[1].key = "v"; }, "nested"},
      {R"(["item",3])", [](const JSONValue& root) -> const JSONString& { return *(*root.ifArray())[0].ifString(); },
       [](JSONValue& root) { (*root.ifArray())[1] = "other"; }, "item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    JSONValue root = JSONValue::parse(c.document).value();
    const JSONString& held = c.take(std::as_const(root));
    c.edit(root);
    EXPECT_EQ(held, c.text);
  }
}

// The one exception the header states: a list still in the document its value was read from
// is copied out at its first non-const access, and references taken before keep the items as
// they were; references taken after follow the list.
TEST(JSONValue, ReferencesTakenBeforeAListIsCopiedOutKeepItsItemsAsTheyWere) {
  JSONValue root = JSONValue::parse(kShortDocument).value();
  ASSERT_EQ(root, builtShortDocument());
  const JSONString& before = std::as_const(root).ifObject()->members[0].key;
  root.ifObject()->members[1].value = 2;  // the first non-const access: the members are copied out
  const JSONString& after = std::as_const(root).ifObject()->members[0].key;
  root.ifObject()->members[0].key = "z";
  EXPECT_EQ(before, "a");
  EXPECT_EQ(after, "z");
  // A nested list is copied out at its own first change, not its parent's.
  const JSONValue& item = (*std::as_const(root).ifObject()->getValue("l")->ifArray())[0];
  root.ifObject()->members[0].value = "changed";
  EXPECT_EQ(&item, &(*std::as_const(root).ifObject()->getValue("l")->ifArray())[0]);
  (*root.ifObject()->getValue("l")->ifArray())[0] = "changed";
  EXPECT_EQ(item, JSONValue("item"));
  EXPECT_EQ((*std::as_const(root).ifObject()->getValue("l")->ifArray())[0], JSONValue("changed"));
}

// Copies of one read document are read, copied, changed and dropped by several threads at
// once: the document's count and the lists copied out of it must hold up (run under the
// sanitizers, and ThreadSanitizer when built so).
TEST(JSONValue, CopiesOfOneDocumentAreUsedByThreadsAtOnce) {
  constexpr int kThreads = 6;
  std::vector<JSONValue> own;
  {
    const JSONValue original = JSONValue::parse(kSharedDocument).value();
    ASSERT_EQ(original, builtSharedDocument());  // the threads walk into it unchecked
    for (int t = 0; t < kThreads; ++t) own.push_back(original);
  }  // the threads' copies now hold the document alone
  std::atomic<int> failures = 0;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, mine = std::move(own[static_cast<std::size_t>(t)]), t]() mutable {
      start.arrive_and_wait();
      const JSONValue expected = builtProfile();
      for (int round = 0; round < 200; ++round) {
        const JSONValue& profile = *std::as_const(mine).ifObject()->getValue("profile");
        JSONValue copy = mine;
        JSONValue part = profile;
        JSONObject* changed = copy.ifObject()->getValue("profile")->ifObject();
        changed->getValue("tags")->ifArray()->push_back(JSONValue(round));
        changed->members[0].value = "a new name longer than a cell, of thread " + std::to_string(t);
        changed->getValue("nested")->ifObject()->members[0].key = "renamed";
        // A copy of a changed copy shares the document's texts and unchanged lists too.
        JSONValue again = copy;
        again.ifObject()->getValue("profile")->ifObject()->setValue(std::nullopt, "tags");
        if (part != expected || profile != expected || copy == mine || again == copy) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// The test program's own operator new: it counts the blocks it has handed out and not had
// back, and fails the allocation a test arms it for, so that a failure can be made to happen
// halfway through copying a list.
namespace {
std::atomic<long> jsonTestLiveBlocks = 0;
thread_local long jsonTestAllocationsBeforeFailure = -1;  // none armed

void* jsonTestAllocate(std::size_t bytes) noexcept {
  if (jsonTestAllocationsBeforeFailure >= 0 && jsonTestAllocationsBeforeFailure-- == 0) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (block) jsonTestLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void jsonTestGiveBack(void* block) noexcept {
  if (!block) return;
  jsonTestLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

// Runs `use` with the allocation after `allocations` successful ones failing; whether it got
// through, and the blocks it left behind.
template <class Use>
std::pair<bool, long> withAllocationFailing(long allocations, const Use& use) {
  const long before = jsonTestLiveBlocks;
  bool through = true;
  jsonTestAllocationsBeforeFailure = allocations;
  try {
    use();
  } catch (const std::bad_alloc&) {
    through = false;
  }
  jsonTestAllocationsBeforeFailure = -1;
  return {through, jsonTestLiveBlocks - before};
}

// What the C heap holds, in bytes (document chunks are taken from it).
std::size_t heapBytesInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}
}  // namespace

void* operator new(std::size_t bytes) {
  if (void* block = jsonTestAllocate(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return jsonTestAllocate(bytes); }
void operator delete(void* block) noexcept { jsonTestGiveBack(block); }
void operator delete(void* block, std::size_t) noexcept { jsonTestGiveBack(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { jsonTestGiveBack(block); }

// Copying a list copies the lists among its items; when an allocation fails on the way, every
// block made so far is given back and the original is as it was.
TEST(JSONValue, AFailedCopyOfAListGivesBackWhatItMade) {
  JSONValue::Array items;
  for (int i = 0; i < 6; ++i) items.push_back(JSONValue::Array{i, JSONValue::Array{"a deep text longer than a cell"}});
  const JSONValue original = items;
  // One block for the copy, and two for each item: its list and the list inside it.
  constexpr long kBlocks = 1 + 6 * 2;
  for (long failing = 0; failing < kBlocks; ++failing) {
    const auto [through, leftBehind] = withAllocationFailing(failing, [&] { JSONValue copy = original; });
    EXPECT_FALSE(through) << failing;
    EXPECT_EQ(leftBehind, 0) << failing;
  }
  std::optional<JSONValue> copy;
  EXPECT_TRUE(withAllocationFailing(kBlocks, [&] { copy = original; }).first);
  EXPECT_EQ(copy, original);

  // Copying a list out of its document fails before anything changes; the value reads on.
  JSONValue read = JSONValue::parse(kSharedDocument).value();
  ASSERT_EQ(read, builtSharedDocument());
  const auto [through, leftBehind] = withAllocationFailing(0, [&] { read.ifObject()->members[0].key = "other"; });
  EXPECT_FALSE(through);
  EXPECT_EQ(leftBehind, 0);
  EXPECT_EQ(test::pointee(std::as_const(read).ifObject()->getValue("profile")), builtProfile());
  read.ifObject()->members[0].key = "other";
  EXPECT_EQ(read.ifObject()->keys(), std::vector<std::string>{"other"});
}

// A read that fails late in a document that has filled several chunks gives them all back.
TEST(JSONValue, AFailedReadOfALongDocumentGivesBackItsChunks) {
  std::string text = "[";
  for (int i = 0; i < 200'000; ++i) text += "\"item number " + std::to_string(i) + "\",";
  text += "tru]";
  const auto failOnce = [&] {
    const auto read = JSONValue::parse(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_GE(read.error().offset, text.size() - 4);
  };
  failOnce();
  const long blocks = jsonTestLiveBlocks;
  const std::size_t heap = heapBytesInUse();
  for (int i = 0; i < 5; ++i) failOnce();
  EXPECT_EQ(jsonTestLiveBlocks, blocks);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Each read takes megabytes of chunks; the sanitizers keep their own heap, and find leaks
  // themselves.
  EXPECT_LT(heapBytesInUse(), heap + 1024 * 1024);
#else
  (void)heap;
#endif
}

// A list copied out of its document keeps the document for as long as its items stay in their
// block, so references taken into the document's items before the copy-out outlive every change
// of size that leaves the items where they are. The document holds short texts only, so nothing
// else keeps it: had the block let go of it, the heap in use would fall by the document's chunk,
// and a like document read next would take its place under the reference.
TEST(JSONValue, ReferencesTakenBeforeTheCopyOutOutliveChangesOfSizeThatKeepTheItems) {
  struct Change {
    const char* name;
    void (*change)(JSONValue::Array& items);
  };
  const Change changes[] = {
      {"erase", [](JSONValue::Array& items) { items.erase(items.begin() + 1); }},
      {"erase after the copy-out",
       [](JSONValue::Array& items) {
         items[1] = "other";
         items.erase(items.begin(), items.begin() + 2);
       }},
      {"pop_back", [](JSONValue::Array& items) { items.pop_back(); }},
      {"a shrinking resize", [](JSONValue::Array& items) { items.resize(2); }},
      {"erase_if",
       [](JSONValue::Array& items) {
         erase_if(items, [](const JSONValue& item) { return item == JSONValue("c"); });
       }},
      {"push_back within capacity",
       [](JSONValue::Array& items) {
         items.push_back("f");  // the copy-out, into a block with room to spare
         const JSONValue* block = items.data();
         items.push_back("g");
         EXPECT_EQ(items.data(), block);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    JSONValue root = JSONValue::parse(R"(["item","b","c","d","e"])").value();
    ASSERT_EQ(root, JSONValue(JSONValue::Array{"item", "b", "c", "d", "e"}));
    const JSONString& held = *std::as_const(root).ifArray()->front().ifString();
    const std::size_t heapBefore = heapBytesInUse();

    change.change(*root.ifArray());

    const std::size_t heapAfter = heapBytesInUse();
    const JSONValue next = JSONValue::parse(R"(["XXXX","y","x","w","v"])").value();
    EXPECT_NE(static_cast<const void*>(test::pointee(std::as_const(next).ifArray()).at(0).ifString()),
              static_cast<const void*>(&held));
    EXPECT_EQ(held, "item");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_GE(heapAfter, heapBefore);
#else
    (void)heapAfter;  // the sanitizers keep their own heap, and find a read of a freed one
#endif
  }
}

#include <gtest/gtest.h>

#include <functional>

#include "catalog/agents.hpp"
#include "catalog/files_write.hpp"
#include "catalog/hooks.hpp"
#include "catalog/rules.hpp"
#include "catalog/skills.hpp"
#include "settings/content_fingerprint.hpp"

using namespace qv;
using Change = FilesWrite::Change;
using Reason = FilesWrite::Reason;

namespace {

std::string fp(std::string_view text) { return contentFingerprint(text); }

JSONObject record(std::string_view text) { return *JSONObject::parse(text); }

// A managed record entry: {"version": v, "files": {key: fingerprint of text, ...}}.
JSONValue entry(std::int64_t version, std::vector<std::pair<std::string, std::string>> files) {
  JSONObject recorded;
  for (const auto& [key, text] : files) recorded.setValue(JSONValue(fp(text)), key);
  return JSONValue(JSONObject{{"version", JSONValue(version)}, {"files", JSONValue(std::move(recorded))}});
}

FilesWrite plan(const std::vector<FilesWrite::Item>& items, const JSONObject& managed, const FilesWrite::FileTexts& current,
                const FilesWrite::PathSet& replacing = {}, const FilesWrite::PathFunction& path = {}) {
  return FilesWrite::plan(items, {}, managed, current, replacing, fp, path);
}

}  // namespace

TEST(FilesWrite, AFileOfAnotherOwnerIsAskedAboutUntilReplaced) {
  const std::vector<FilesWrite::Item> items{{"new", 2, {{"agents/new.md", "T"}}}};
  const JSONObject managed{{"old", entry(1, {{"agents/old.md", "X"}})}};
  const FilesWrite::FileTexts current{{"agents/old.md", "X"}, {"agents/new.md", "mine"}};

  const auto asked = FilesWrite::plan(items, {"gone"}, managed, current, {}, fp);
  EXPECT_TRUE(asked.write.empty());
  EXPECT_EQ(asked.asked, (std::vector<FilesWrite::Asked>{{"agents/new.md", Reason::own, "T"}}));
  EXPECT_EQ(asked.remove, std::vector<std::string>{"agents/old.md"});
  EXPECT_TRUE(asked.left.empty());
  EXPECT_EQ(asked.unknown, std::vector<std::string>{"gone"});
  EXPECT_EQ(asked.managed, (JSONObject{{"new", entry(2, {})}}));

  const auto replaced = plan(items, managed, current, {"agents/new.md"});
  EXPECT_EQ(replaced.write, (std::vector<FilesWrite::Write>{{"agents/new.md", Change::replace, "T"}}));
  EXPECT_TRUE(replaced.asked.empty());
  EXPECT_EQ(replaced.managed, (JSONObject{{"new", entry(2, {{"agents/new.md", "T"}})}}));
  EXPECT_EQ(replaced.changeCount(), 2u);
}

TEST(FilesWrite, DecisionForEveryFile) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::optional<std::string> recordedText;  // the text whose fingerprint the record holds
    bool replacing;
    std::optional<Change> change;
    std::optional<Reason> reason;
    std::optional<std::string> recordedAfter;  // the text whose fingerprint the new record holds
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt, false, Change::add, {}, "want"},
      {"missing since the last write", std::nullopt, "old", false, Change::add, {}, "want"},
      {"missing, replacing", std::nullopt, std::nullopt, true, Change::add, {}, "want"},
      {"already holds the text", "want", std::nullopt, false, {}, {}, "want"},
      {"already holds the text, replacing", "want", "old", true, {}, {}, "want"},
      {"unchanged since the last write", "old", "old", false, Change::update, {}, "want"},
      {"unchanged since the last write, replacing", "old", "old", true, Change::update, {}, "want"},
      {"changed by hand", "edited", "old", false, {}, Reason::changed, "old"},
      {"changed by hand, replacing", "edited", "old", true, Change::replace, {}, "want"},
      {"never written", "mine", std::nullopt, false, {}, Reason::own, std::nullopt},
      {"never written, replacing", "mine", std::nullopt, true, Change::replace, {}, "want"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JSONObject managed;
    if (c.recordedText) managed.setValue(entry(1, {{"a.md", *c.recordedText}}), "item");
    FilesWrite::FileTexts current;
    if (c.current) current.emplace("a.md", *c.current);
    FilesWrite::PathSet replacing;
    if (c.replacing) replacing.insert("a.md");

    const auto result = plan({{"item", 3, {{"a.md", "want"}}}}, managed, current, replacing);
    if (c.change) {
      EXPECT_EQ(result.write, (std::vector<FilesWrite::Write>{{"a.md", *c.change, "want"}}));
    } else {
      EXPECT_TRUE(result.write.empty());
    }
    if (c.reason) {
      EXPECT_EQ(result.asked, (std::vector<FilesWrite::Asked>{{"a.md", *c.reason, "want"}}));
    } else {
      EXPECT_TRUE(result.asked.empty());
    }
    std::vector<std::pair<std::string, std::string>> after;
    if (c.recordedAfter) after.emplace_back("a.md", *c.recordedAfter);
    EXPECT_EQ(result.managed, (JSONObject{{"item", entry(3, after)}}));
    EXPECT_TRUE(result.remove.empty());
    EXPECT_EQ(result.hasChanges(), c.change.has_value());
  }
}

TEST(FilesWrite, FilesNoItemWantsAnyMore) {
  const JSONObject managed{
      {"dropped", entry(1, {{"d/same.md", "s"}, {"d/edited.md", "e"}, {"d/deleted.md", "x"}})},
      {"kept", entry(1, {{"k/stays.md", "a"}, {"k/shed.md", "b"}, {"k/shed-edited.md", "c"}})},
      {"mover", entry(1, {{"shared.md", "m"}})},
  };
  const FilesWrite::FileTexts current{{"d/same.md", "s"},   {"d/edited.md", "E!"}, {"k/stays.md", "a"},
                                      {"k/shed.md", "b"},   {"k/shed-edited.md", "C!"}, {"shared.md", "m"}};
  const std::vector<FilesWrite::Item> items{{"kept", 1, {{"k/stays.md", "a"}}}, {"taker", 1, {{"shared.md", "m"}}}};
  const auto result = plan(items, managed, current);
  EXPECT_TRUE(result.write.empty());
  EXPECT_TRUE(result.asked.empty());
  EXPECT_EQ(result.remove, (std::vector<std::string>{"d/same.md", "k/shed.md"}));
  EXPECT_EQ(result.left, (std::vector<std::string>{"d/edited.md", "k/shed-edited.md"}));
  EXPECT_EQ(result.managed, (JSONObject{{"kept", entry(1, {{"k/stays.md", "a"}})}, {"taker", entry(1, {{"shared.md", "m"}})}}));
  EXPECT_EQ(result.managed.keys(), (std::vector<std::string>{"kept", "taker"}));

  // No items at all: every recorded file still present is removed or left.
  const auto none = plan({}, managed, current);
  EXPECT_EQ(none.remove, (std::vector<std::string>{"d/same.md", "k/shed.md", "k/stays.md", "shared.md"}));
  EXPECT_EQ(none.left, (std::vector<std::string>{"d/edited.md", "k/shed-edited.md"}));
  EXPECT_TRUE(none.managed.isEmpty());
  EXPECT_EQ(plan({}, JSONObject(), {}), FilesWrite{});
}

TEST(FilesWrite, ANewVersionWithTheSameFilesWritesNothing) {
  const JSONObject managed{{"a", entry(1, {{"a.md", "same"}})}};
  const auto result = plan({{"a", 7, {{"a.md", "same"}}}}, managed, {{"a.md", "same"}});
  EXPECT_FALSE(result.hasChanges());
  EXPECT_EQ(result.managed, (JSONObject{{"a", entry(7, {{"a.md", "same"}})}}));
}

TEST(FilesWrite, OrderOfPlansAndRecords) {
  const std::vector<FilesWrite::Item> items{{"z", 1, {{"b.md", "1"}, {"a.md", "2"}, {"c/x.md", "3"}}}};
  const auto result = plan(items, {}, {{"b.md", "other"}});
  EXPECT_EQ(result.write, (std::vector<FilesWrite::Write>{{"a.md", Change::add, "2"}, {"c/x.md", Change::add, "3"}}));
  EXPECT_EQ(result.asked, (std::vector<FilesWrite::Asked>{{"b.md", Reason::own, "1"}}));
  // The item's recorded files are keyed in ascending key order.
  EXPECT_EQ(result.managed.getValue("z")->ifObject()->getValue("files")->ifObject()->keys(),
            (std::vector<std::string>{"a.md", "c/x.md"}));
}

TEST(FilesWrite, MalformedRecordsCountAsNeverWritten) {
  const auto managed = record(R"({"a": 5, "b": {"files": []}, "c": {"files": {"c.md": 1, "d.md": "sha256:nope"}}})");
  EXPECT_TRUE(FilesWrite::managedFiles("a", managed).empty());
  EXPECT_TRUE(FilesWrite::managedFiles("b", managed).empty());
  EXPECT_EQ(FilesWrite::managedFiles("c", managed), (std::vector<std::pair<std::string, std::string>>{{"d.md", "sha256:nope"}}));
  const auto result = plan({{"c", 1, {{"c.md", "new"}}}}, managed, {{"c.md", "old"}, {"d.md", "x"}});
  EXPECT_EQ(result.asked, (std::vector<FilesWrite::Asked>{{"c.md", Reason::own, "new"}}));
  EXPECT_EQ(result.left, std::vector<std::string>{"d.md"});
}

TEST(FilesWrite, PathsOutsideTheFolderAreNeverTouched) {
  JSONObject managed;
  // A NUL byte ends the path for the system's file calls, so "..\0/x" would climb out.
  for (const std::string& key : {std::string("../escape.md"), std::string("/etc/passwd"), std::string("a//b.md"),
                                std::string("./a.md"), std::string("a/./b.md"), std::string("a/.."), std::string(),
                                std::string("..\0/escape.md", 13)}) {
    managed.setValue(entry(1, {{key, "x"}}), std::string("item") + key);
  }
  FilesWrite::FileTexts current;
  for (const auto& member : managed.members) current.emplace(FilesWrite::managedFiles(member.key, managed)[0].first, "x");
  const auto result = plan({{"bad", 1, {{"../../outside.md", "x"}, {"good.md", "y"}}}}, managed, current);
  EXPECT_EQ(result.write, (std::vector<FilesWrite::Write>{{"good.md", Change::add, "y"}}));
  EXPECT_TRUE(result.asked.empty());
  EXPECT_TRUE(result.remove.empty());
  EXPECT_TRUE(result.left.empty());
  EXPECT_EQ(result.managed, (JSONObject{{"bad", entry(1, {{"good.md", "y"}})}}));
  EXPECT_EQ(FilesWrite::pathsToRead({{"bad", 1, {{"../x", ""}}}}, managed), std::vector<std::string>{});
  // An item name from stored data cannot lead out of the folder either.
  const FilesWrite::PathFunction inFolder = [](std::string_view name, std::string_view key) {
    return std::string(name) + "/" + std::string(key);
  };
  EXPECT_TRUE(plan({{"..", 1, {{"SKILL.md", "x"}}}}, {}, {}, {}, inFolder).write.empty());
}

TEST(FilesWrite, PathsToRead) {
  const FilesWrite::PathFunction inFolder = [](std::string_view name, std::string_view key) {
    return std::string(name) + "/" + std::string(key);
  };
  const std::vector<FilesWrite::Item> items{{"b", 1, {{"SKILL.md", ""}, {"run.sh", ""}}}};
  const JSONObject managed{{"a", entry(1, {{"SKILL.md", "x"}})}, {"b", entry(1, {{"SKILL.md", "x"}, {"old.sh", "y"}})}};
  EXPECT_EQ(FilesWrite::pathsToRead(items, managed, inFolder),
            (std::vector<std::string>{"a/SKILL.md", "b/SKILL.md", "b/old.sh", "b/run.sh"}));
  EXPECT_EQ(FilesWrite::pathsToRead(items, managed), (std::vector<std::string>{"SKILL.md", "old.sh", "run.sh"}));

  // The path function places files, while the record keeps their keys.
  const auto result = plan(items, managed, {{"b/old.sh", "y"}, {"a/SKILL.md", "x"}}, {}, inFolder);
  EXPECT_EQ(result.remove, (std::vector<std::string>{"a/SKILL.md", "b/old.sh"}));
  EXPECT_EQ(result.managed, (JSONObject{{"b", entry(1, {{"SKILL.md", ""}, {"run.sh", ""}})}}));
}

TEST(FilesWrite, TheRecordDescribesTheBytesOnDisk) {
  // The repository's text differs from the wanted one by Unicode normalisation alone.
  const std::string composed = "caf\u00e9\n", decomposed = "cafe\u0301\n";
  const std::vector<FilesWrite::Item> items{{"a", 1, {{"rules/a.md", composed}}}};
  const FilesWrite::FileTexts current{{"rules/a.md", decomposed}};
  const auto first = plan(items, {}, current);
  EXPECT_FALSE(first.hasChanges());
  EXPECT_TRUE(first.asked.empty());
  EXPECT_EQ(first.managed, (JSONObject{{"a", entry(1, {{"rules/a.md", decomposed}})}}));

  // So the file reads as unchanged later: removed once no item wants it, updated for a new text.
  EXPECT_EQ(plan({}, first.managed, current).remove, std::vector<std::string>{"rules/a.md"});
  const auto updated = plan({{"a", 2, {{"rules/a.md", "new\n"}}}}, first.managed, current);
  EXPECT_EQ(updated.write, (std::vector<FilesWrite::Write>{{"rules/a.md", Change::update, "new\n"}}));
}

// Every kind plans through its FileKind, so each keeps to its own keys of a stored record (an
// agents' record naming "settings.json" removes nothing) and removes nothing while its catalog
// cannot be read.
TEST(FileKind, RecordKeysOfOtherFoldersAndUnreadableCatalogs) {
  using Plan = std::function<FilesWrite(const JSONObject&, const FilesWrite::FileTexts&, bool loaded)>;
  using Paths = std::function<std::vector<std::string>(const JSONObject&)>;
  struct Kind {
    std::string ownKey, ownPath;
    std::vector<std::string> foreignKeys;
    Plan plan;
    Paths paths;
  };
  const std::vector<Kind> kinds{
      {"agents/a.md", "agents/a.md", {"settings.json", "hooks/a.sh", "agents/x/a.md"},
       [](const auto& m, const auto& c, bool loaded) { return Agents::planWrite({}, {}, m, c, {}, fp, loaded); },
       [](const auto& m) { return Agents::pathsToRead({}, {}, m); }},
      {"hooks/a.sh", "hooks/a.sh", {"settings.json", "agents/a.md", "hooks/a.md"},
       [](const auto& m, const auto& c, bool loaded) { return Hooks::planWrite({}, {}, m, c, {}, fp, loaded); },
       [](const auto& m) { return Hooks::pathsToRead({}, {}, m); }},
      {"rules/a.md", "rules/a.md", {"settings.json", "agents/a.md", "rules/x/a.md"},
       [](const auto& m, const auto& c, bool loaded) { return Rules::planWrite({}, {}, m, c, {}, fp, loaded); },
       [](const auto& m) { return Rules::pathsToRead({}, {}, m); }},
      // A skill's files lie in its own folder: only keys that climb out of it are foreign.
      {"SKILL.md", "a/SKILL.md", {"../settings.json", "../../settings.json"},
       [](const auto& m, const auto& c, bool loaded) { return Skills::planWrite({}, {}, m, c, {}, fp, loaded); },
       [](const auto& m) { return Skills::pathsToRead({}, {}, m); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.ownKey);
    // Each recorded file is in the repository and unchanged since it was recorded.
    std::vector<std::pair<std::string, std::string>> recorded{{kind.ownKey, "A"}};
    FilesWrite::FileTexts current{{kind.ownPath, "A"}};
    for (const std::string& key : kind.foreignKeys) {
      recorded.emplace_back(key, "F");
      current.emplace(key, "F");
      current.emplace("a/" + key, "F");
    }
    const JSONObject managed{{"a", entry(1, recorded)}};

    const FilesWrite dropped = kind.plan(managed, current, true);
    EXPECT_EQ(dropped.remove, std::vector<std::string>{kind.ownPath});
    EXPECT_TRUE(dropped.left.empty());
    EXPECT_EQ(dropped.managed, JSONObject{});
    EXPECT_FALSE(dropped.catalogUnreadable);
    EXPECT_EQ(kind.paths(managed), std::vector<std::string>{kind.ownPath});
    const JSONObject foreignOnly{{"a", entry(1, {{kind.foreignKeys.front(), "F"}})}};
    EXPECT_TRUE(kind.plan(foreignOnly, current, true).remove.empty());

    const FilesWrite unread = kind.plan(managed, current, false);
    EXPECT_TRUE(unread.remove.empty());
    EXPECT_TRUE(unread.left.empty());
    EXPECT_TRUE(unread.catalogUnreadable);
    EXPECT_EQ(unread.managed, (JSONObject{{"a", entry(1, {{kind.ownKey, "A"}})}}));
  }
}

TEST(FilesWrite, RawTexts) {
  for (const auto change : {Change::add, Change::update, Change::replace}) EXPECT_EQ(changeFromRaw(rawValue(change)), change);
  for (const auto reason : {Reason::changed, Reason::own}) EXPECT_EQ(reasonFromRaw(rawValue(reason)), reason);
  EXPECT_EQ(changeFromRaw("remove"), std::nullopt);
  EXPECT_EQ(reasonFromRaw("Own"), std::nullopt);
  const FilesWrite::Asked asked{"a", Reason::own, "t"};
  EXPECT_EQ(std::hash<FilesWrite::Asked>{}(asked), std::hash<FilesWrite::Asked>{}(FilesWrite::Asked{asked}));
}

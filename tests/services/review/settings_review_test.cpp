#include <gtest/gtest.h>

#include "core/catalog/layer_objects.hpp"
#include "review/settings_review.hpp"

using namespace qv;
using fixtures::object;

namespace {

using Layer = SettingsReview::Layer;
using S = Finding::Severity;
using P = Finding::Problem;

SettingsLayer layer(SettingsScope scope, std::string_view content, std::int64_t version = 1) {
  return {LayerTarget{scope, {}}, SettingsKind::settings, object(content), version, std::nullopt};
}

Layer repositoryLayer(std::string_view content, std::int64_t version = 1) {
  return {layer(SettingsScope::repository, content, version), LayerFile::repository};
}

struct Inputs {
  std::vector<Layer> layers;
  JSONObject override;
  JSONObject base;
  std::optional<JSONObject> statusline;
  std::optional<FilesWrite::PathSet> files;
  JSONObject previous;
  std::optional<std::string> current;

  std::expected<SettingsReview, SyncError> compute() const {
    return SettingsReview::compute(layers, override, base, statusline, Statusline::Target::repository, files,
                                   previous, current, SettingsCatalog::shared());
  }
  SettingsReview review() const {
    auto review = compute();
    EXPECT_TRUE(review.has_value());
    return review.value_or(SettingsReview{});
  }
};

std::vector<Finding> withProblem(const std::vector<Finding>& findings, P problem) {
  std::vector<Finding> out;
  for (const Finding& finding : findings) {
    if (finding.problem == problem) out.push_back(finding);
  }
  return out;
}

const char* const statusline = R"({"lines": [["model"]]})";
const char* const hookLayer = R"({"hooks": {"PostToolUse": [{"hooks": [
    {"type": "command", "command": "$CLAUDE_PROJECT_DIR/.claude/hooks/fmt.sh"}]}]}})";

}  // namespace

TEST(SettingsReview, NothingToManageWritesAnEmptyObject) {
  const SettingsReview review =
      Inputs{{{layer(SettingsScope::organization, "{}", 0), LayerFile::organization}}}.review();
  EXPECT_EQ(review.managed, JSONObject{});
  EXPECT_TRUE(review.plan.empty());
  EXPECT_TRUE(review.drift.empty());
  EXPECT_TRUE(review.findings.empty());
  EXPECT_TRUE(review.layerVersions.empty());
  EXPECT_EQ(review.result, "{}\n");
  EXPECT_FALSE(review.hasChanges());
}

TEST(SettingsReview, MergesBaseLayersAndOverrideInThatOrder) {
  Inputs inputs{{{layer(SettingsScope::organization, R"({"model": "org", "env": {"A": "1"}})"),
                  LayerFile::organization},
                 repositoryLayer(R"({"model": "repo"})")}};
  inputs.base = object(R"({"model": "base", "enabledPlugins": {"p@m": true}})");
  EXPECT_EQ(inputs.review().managed,
            object(R"({"model": "repo", "enabledPlugins": {"p@m": true}, "env": {"A": "1"}})"));
  inputs.override = object(R"({"model": "mine"})");
  const SettingsReview review = inputs.review();
  EXPECT_EQ(*review.managed.getValue("model"), JSONValue("mine"));
  // The base is a contribution of other kinds: it is never validated.
  EXPECT_TRUE(withProblem(review.findings, P::unknownKey).empty());
  EXPECT_TRUE(review.hasChanges());
}

TEST(SettingsReview, ReadsTheCurrentFileAgainstWhatWasWritten) {
  Inputs inputs{{repositoryLayer(R"({"model": "x"})")}};
  inputs.previous = object(R"({"model": "x", "cleanupPeriodDays": 9})");
  // No file: everything written is gone, and the file is written fresh.
  SettingsReview review = inputs.review();
  EXPECT_EQ(review.drift,
            (std::vector<DriftChange>{{{"model"}, DriftChange::Kind::removed, "x", std::nullopt},
                                      {{"cleanupPeriodDays"}, DriftChange::Kind::removed, 9, std::nullopt}}));
  EXPECT_EQ(review.result, "{\n  \"model\": \"x\"\n}\n");
  EXPECT_EQ(review.current, std::nullopt);

  // A file edited by hand: the written value that changed is drift, the person's key stays.
  inputs.current = "{\n  \"model\": \"y\",\n  \"cleanupPeriodDays\": 9,\n  \"own\": 1\n}\n";
  review = inputs.review();
  EXPECT_EQ(review.current, inputs.current);
  EXPECT_EQ(review.drift, (std::vector<DriftChange>{{{"model"}, DriftChange::Kind::changed, "x", JSONValue("y")}}));
  EXPECT_EQ(review.result, "{\n  \"model\": \"x\",\n  \"own\": 1\n}\n");
  ASSERT_EQ(review.plan.size(), 2u);
  EXPECT_EQ(review.plan[0].kind, PlannedChange::Kind::remove);
}

TEST(SettingsReview, AFileThatIsNotAnObjectIsUnreadable) {
  const std::pair<const char*, JSONFileError::Case> cases[] = {
      {"[]", JSONFileError::Case::notAnObject},
      {"{", JSONFileError::Case::invalidJSON},
      {R"({"a": 1, "a": 2})", JSONFileError::Case::duplicateKey},
  };
  for (const auto& [text, kind] : cases) {
    Inputs inputs{{repositoryLayer(R"({"model": "x"})")}};
    inputs.current = text;
    const auto review = inputs.compute();
    ASSERT_FALSE(review.has_value()) << text;
    EXPECT_EQ(review.error().kind, SyncError::Case::unreadableFile) << text;
    EXPECT_EQ(review.error().file.kind, kind) << text;
    // The error carries exactly what the reader says of the text.
    EXPECT_EQ(review.error(), SyncError::unreadableFile(JSONObject::parse(text).error())) << text;
  }
  // Blank is no file.
  Inputs blank{{repositoryLayer(R"({"model": "x"})")}};
  blank.current = " \n\t\r\n";
  EXPECT_EQ(blank.review().result, "{\n  \"model\": \"x\"\n}\n");
}

TEST(SettingsReview, LayerVersionsKeepTheLastStoredVersionOfEachScope) {
  const std::vector<SettingsLayer> layers{
      layer(SettingsScope::organization, "{}", 0), layer(SettingsScope::repository, R"({"model": "x"})", 2)};
  EXPECT_EQ(layerVersions(layers), (LayerVersions{{SettingsScope::repository, 2}}));
  const std::vector<SettingsLayer> twice{layer(SettingsScope::project, "{}", 3), layer(SettingsScope::project, "{}", 5),
                                         layer(SettingsScope::user, "{}", -1)};
  EXPECT_EQ(layerVersions(twice), (LayerVersions{{SettingsScope::project, 5}}));
}

TEST(SettingsReview, TheStatuslineReplacesWhatTheLayersSet) {
  Inputs inputs{{{layer(SettingsScope::organization, "{}", 0), LayerFile::organization},
                 repositoryLayer(R"({"model": "x", "statusLine": {"type": "command", "command": "mine"}})", 2)}};
  inputs.statusline = object(statusline);
  SettingsReview review = inputs.review();
  EXPECT_EQ(review.layerVersions, (LayerVersions{{SettingsScope::repository, 2}}));
  Finding replaced{{"statusLine"}, P::replacedByTheStatusline, S::warning};
  replaced.setIn = std::vector<SettingsSource>{SettingsSource::repository};
  EXPECT_EQ(withProblem(review.findings, P::replacedByTheStatusline), std::vector<Finding>{replaced});
  const JSONObject runner{{"type", "command"}, {"command", Statusline::command(Statusline::Target::repository)}};
  EXPECT_EQ(*review.managed.getValue("statusLine"), JSONValue(runner));

  // This computer's override is named as the device.
  inputs.override = object(R"({"statusLine": {"type": "command", "command": "own"}})");
  replaced.setIn = std::vector<SettingsSource>{SettingsSource::repository, SettingsSource::device};
  EXPECT_EQ(withProblem(inputs.review().findings, P::replacedByTheStatusline), std::vector<Finding>{replaced});

  // A statusline that shows nothing replaces nothing.
  inputs.override = {};
  inputs.statusline = object(R"({"lines": [], "after": ""})");
  review = inputs.review();
  EXPECT_TRUE(withProblem(review.findings, P::replacedByTheStatusline).empty());
  EXPECT_EQ(*review.managed.getValue("statusLine"), JSONValue(object(R"({"type": "command", "command": "mine"})")));
}

TEST(SettingsReview, MissingHookScriptsAreLookedForInTheLayersOnly) {
  Finding missing{{"hooks", "PostToolUse", "0", "hooks", "0", "command"}, P::scriptMissing, S::warning};
  missing.setIn = std::vector<SettingsSource>{SettingsSource::repository};
  missing.script = ".claude/hooks/fmt.sh";
  struct Case {
    const char* name;
    const char* layer;
    const char* override;
    std::optional<FilesWrite::PathSet> files;
    std::vector<Finding> expected;
  };
  const Case cases[] = {
      {"in a layer, not in the files", hookLayer, "{}", FilesWrite::PathSet{}, {missing}},
      {"in a layer, in the files", hookLayer, "{}", FilesWrite::PathSet{".claude/hooks/fmt.sh"}, {}},
      {"files not listed", hookLayer, "{}", std::nullopt, {}},
      {"only in the override", "{}", hookLayer, FilesWrite::PathSet{}, {}},
  };
  for (const Case& c : cases) {
    Inputs inputs{{repositoryLayer(c.layer)}};
    inputs.override = object(c.override);
    inputs.files = c.files;
    EXPECT_EQ(withProblem(inputs.review().findings, P::scriptMissing), c.expected) << c.name;
  }
}

TEST(SettingsReview, FindingsFollowTheLayersThenTheStatuslineThenScripts) {
  const std::string secret = R"({"env": {"API_TOKEN": "sk-ant-api03-)" + std::string(40, 'x') + R"("}})";
  Inputs inputs{{{layer(SettingsScope::user, secret), LayerFile::user},
                 {layer(SettingsScope::project, secret), LayerFile::project},
                 repositoryLayer(std::string(hookLayer).insert(1, R"("statusLine": {"command": "x"}, )"))}};
  inputs.override = object(secret);
  inputs.statusline = object(statusline);
  inputs.files = FilesWrite::PathSet{};
  const SettingsReview review = inputs.review();

  std::vector<std::pair<P, S>> seen;
  for (const Finding& finding : review.findings) {
    if (finding.problem != P::unknownKey) seen.emplace_back(finding.problem, finding.severity);
  }
  // A secret is a warning in the person's own file and an error in a repository's.
  const std::vector<std::pair<P, S>> expected{{P::looksLikeASecret, S::warning},
                                              {P::looksLikeASecret, S::error},
                                              {P::looksLikeASecret, S::warning},  // the override, as the user file
                                              {P::replacedByTheStatusline, S::warning},
                                              {P::scriptMissing, S::warning}};
  EXPECT_EQ(seen, expected);
  ASSERT_TRUE(review.firstErrorIndex().has_value());
  EXPECT_EQ(review.findings[*review.firstErrorIndex()].severity, S::error);
  EXPECT_EQ(review.findings[*review.firstErrorIndex()].problem, P::looksLikeASecret);
  EXPECT_GT(*review.firstErrorIndex(), 0u);
  EXPECT_EQ(Inputs{{repositoryLayer(R"({"model": "x"})")}}.review().firstErrorIndex(), std::nullopt);
}

TEST(SyncError, EqualityComparesTheCaseAndItsPayload) {
  Finding error{{"a"}, P::looksLikeASecret, S::error};
  EXPECT_EQ(SyncError::blocked({error}), SyncError::blocked({error}));
  EXPECT_NE(SyncError::blocked({error}), SyncError::blocked({}));
  EXPECT_EQ(SyncError::unreadableFile(JSONFileError::invalidJSON(3, "r")),
            SyncError::unreadableFile(JSONFileError::invalidJSON(3, "r")));
  EXPECT_NE(SyncError::unreadableFile(JSONFileError::invalidJSON(3, "r")),
            SyncError::unreadableFile(JSONFileError::invalidJSON(4, "r")));
  EXPECT_NE(SyncError::unreadableFile(JSONFileError::duplicateKey("a")),
            SyncError::unreadableFile(JSONFileError::duplicateKey("b")));
  EXPECT_NE(SyncError::repositoryReplaced(), SyncError::readOnlyRepository());
  EXPECT_EQ(SyncError::nothingToTake(), SyncError::nothingToTake());
  EXPECT_NE(SyncError::nothingToUndo(), SyncError::blocked({}));
}

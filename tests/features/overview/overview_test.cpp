#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overview/overview.hpp"
#include "runtime/tasks.hpp"

using namespace qv;
using Level = Overview::Level;
using Line = Overview::Line;
using Status = RepositorySyncModel::Status;

namespace {

ManagedRepository repositoryNamed(const std::string& name) {
  ManagedRepository repository;
  repository.id = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  repository.ownerLogin = "acme";
  repository.name = name;
  return repository;
}

// A line at `level` about the repository `name`; only the level and the title matter below.
Line lineAt(Level level, const std::string& name = "r") {
  return Line{repositoryNamed(name), "acme/" + name, "state", std::nullopt, level};
}

Overview overviewOf(const std::vector<Level>& levels) {
  Overview overview;
  for (std::size_t index = 0; index < levels.size(); ++index) {
    overview.lines.push_back(lineAt(levels[index], std::to_string(index)));
  }
  return overview;
}

std::vector<std::string> titles(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.title);
  return out;
}

DriftChange drift(const std::string& key) {
  return DriftChange{{key}, DriftChange::Kind::changed, JSONValue(true), JSONValue(false)};
}

}  // namespace

TEST(OverviewLevel, RawValuesOrderAndLook) {
  ASSERT_EQ(Level::allCases.size(), 6U);
  for (int raw = 0; raw < 6; ++raw) {
    const auto level = Level::fromRaw(raw);
    ASSERT_TRUE(level) << raw;
    EXPECT_EQ(level->rawValue(), raw);
    EXPECT_EQ(*level, Level::allCases[static_cast<std::size_t>(raw)]);
    EXPECT_EQ(level->needsLook(), raw >= 3) << raw;
  }
  EXPECT_EQ(Level::fromRaw(5), Level::failed);
  EXPECT_FALSE(Level::fromRaw(6));
  EXPECT_FALSE(Level::fromRaw(-1));
  EXPECT_LT(Level(Level::inSync), Level(Level::unknown));
  EXPECT_LT(Level(Level::toDecide), Level(Level::failed));
}

TEST(Overview, SummariesOverTablesOfLevels) {
  struct Case {
    std::vector<Level> levels;
    Level summary;
    std::string text;
    std::optional<std::string> rest;
  };
  using L = Level;
  const std::vector<Case> cases = {
      {{}, L::inSync, "Nothing to keep in line yet", std::nullopt},
      {{L::failed, L::toWrite}, L::failed, "2 need a look", std::nullopt},
      {{L::toWrite, L::inSync}, L::toWrite, "1 needs a look", "1 more is up to date"},
      {{L::toWrite, L::inSync, L::inSync}, L::toWrite, "1 needs a look", "2 more are up to date"},
      {{L::toWrite, L::inSync, L::unknown}, L::toWrite, "1 needs a look", "2 more ask for nothing"},
      {{L::failed, L::waiting}, L::failed, "1 needs a look", "1 more asks for nothing"},
      {{L::inSync, L::unknown, L::waiting}, L::waiting, "Not looked at yet", std::nullopt},
      {{L::inSync, L::waiting, L::inSync}, L::waiting, "1 pull request waits", std::nullopt},
      {{L::waiting, L::inSync, L::waiting}, L::waiting, "2 pull requests wait", std::nullopt},
      {{L::inSync, L::inSync}, L::inSync, "Everything is up to date", std::nullopt},
      {{L::toDecide, L::toDecide, L::toWrite, L::failed}, L::failed, "4 need a look", std::nullopt},
  };
  for (const auto& c : cases) {
    const Overview overview = overviewOf(c.levels);
    const std::string name = overview.summaryText();
    EXPECT_EQ(overview.summaryLevel(), c.summary) << name;
    EXPECT_EQ(overview.summaryText(), c.text);
    EXPECT_EQ(overview.restText(), c.rest) << name;
  }
}

TEST(Overview, LinesNeedingLookComeHighestFirstAndKeepTheirOrderWithinALevel) {
  Overview overview;
  overview.lines = {lineAt(Level::toWrite, "a"), lineAt(Level::inSync, "b"), lineAt(Level::toDecide, "c"),
                    lineAt(Level::toWrite, "d"), lineAt(Level::waiting, "e"), lineAt(Level::failed, "f"),
                    lineAt(Level::toDecide, "g")};
  EXPECT_EQ(titles(overview.linesNeedingLook()),
            (std::vector<std::string>{"acme/f", "acme/c", "acme/g", "acme/a", "acme/d"}));

  // The own line leads the lines of its level, as it leads the overview.
  Overview withOwn;
  withOwn.lines = {Line{Overview::Subject::ownSettings{}, "My settings", "1 change to write", std::nullopt,
                        Level::toWrite},
                   lineAt(Level::toWrite, "a")};
  EXPECT_EQ(titles(withOwn.linesNeedingLook()), (std::vector<std::string>{"My settings", "acme/a"}));
  EXPECT_EQ(withOwn.lines[0].id(), "own");
  EXPECT_EQ(withOwn.lines[1].id(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
}

TEST(Overview, OwnSettingsLine) {
  UserSettingsSync::Review settled;
  UserSettingsSync::Review toWrite = settled;
  toWrite.review.plan = {PlannedChange{{"model"}, PlannedChange::Kind::add},
                         PlannedChange{{"env"}, PlannedChange::Kind::add}};
  UserSettingsSync::Review both = toWrite;
  both.review.drift = {drift("a")};
  UserSettingsSync::Review statuslineDrift = settled;
  statuslineDrift.statusline = StatuslineReview{};
  statuslineDrift.statusline->configuration.drift = {drift("lines"), drift("after")};

  struct Case {
    std::string name;
    std::optional<UserSettingsSync::Review> review;
    std::optional<Notice> notice;
    std::string state;
    std::optional<std::string> reason;
    Level level;
  };
  const std::vector<Case> cases = {
      {"drift outweighs changes", both, std::nullopt, "1 change outside Quorvalent", std::nullopt, Level::toDecide},
      {"statusline drift counts", statuslineDrift, std::nullopt, "2 changes outside Quorvalent", std::nullopt,
       Level::toDecide},
      {"changes", toWrite, std::nullopt, "2 changes to write", std::nullopt, Level::toWrite},
      {"a problem beside a review does not count", settled, Notice::problem("Broken."), "Up to date", std::nullopt,
       Level::inSync},
      {"no review, a problem", std::nullopt, Notice::problem("The file is not JSON."), "Could not be read",
       "The file is not JSON.", Level::failed},
      {"no review, a success", std::nullopt, Notice::success("Written."), "Not looked at yet", std::nullopt,
       Level::unknown},
      {"nothing yet", std::nullopt, std::nullopt, "Not looked at yet", std::nullopt, Level::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Overview::ownSettingsLine(c.review, c.notice),
              (Line{Overview::Subject::ownSettings{}, "My settings", c.state, c.reason, c.level}))
        << c.name;
  }
}

TEST(Overview, RepositoryLineFollowsTheSyncModelsStatus) {
  InlineTasks tasks;
  const ManagedRepository repository = repositoryNamed("web");
  auto model = std::make_shared<RepositorySyncModel>(
      repository, Project{}, nullptr,
      [](const ManagedRepository&) -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; }, tasks);
  struct Case {
    Status status;
    std::string state;
    std::optional<std::string> reason;
    Level level;
  };
  const std::vector<Case> cases = {
      {Status::changesWaiting{1}, "1 change to write", std::nullopt, Level::toWrite},
      {Status::changesWaiting{0}, "0 changes to write", std::nullopt, Level::toWrite},
      {Status::changedOutside{2}, "2 changes outside Quorvalent", std::nullopt, Level::toDecide},
      {Status::pullRequestOpen{1234, "https://github.com/acme/web/pull/1234"}, "Pull request #1234 waits",
       std::nullopt, Level::waiting},
      {Status::failed{"GitHub is down."}, "Could not be read", "GitHub is down.", Level::failed},
      {Status::unknown{}, "Not looked at yet", std::nullopt, Level::unknown},
      {Status::inSync{}, "Up to date", std::nullopt, Level::inSync},
  };
  for (const auto& c : cases) {
    model->setStatus(c.status);
    EXPECT_EQ(Overview::repositoryLine(*model), (Line{repository, "acme/web", c.state, c.reason, c.level})) << c.state;
  }
}

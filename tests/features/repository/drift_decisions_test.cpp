#include <gtest/gtest.h>

#include "repository/drift_decisions.hpp"
#include "scripted_sync.hpp"

using namespace qv;
using qv::testing::changed;

namespace {

using Decisions = DriftDecisions<RepositoryDriftChoice>;
using enum RepositoryDriftChoice;

std::vector<RepositoryDriftChoice> choices(const Decisions& record) {
  std::vector<RepositoryDriftChoice> out;
  for (const auto& decision : record.made()) out.push_back(decision.choice);
  return out;
}

}  // namespace

TEST(DriftDecisions, AnEmptyRecordLeavesEveryChangeOpen) {
  const Decisions record;
  const std::vector<DriftChange> drift{changed("a", "2"), changed("b", "3")};
  EXPECT_FALSE(record.choice(drift.front()));
  EXPECT_EQ(record.open(drift), drift);
}

TEST(DriftDecisions, DecidingAnEqualChangeAgainKeepsOneDecisionAtTheEnd) {
  Decisions record;
  record.decide(discard, changed("a", "2"));
  record.decide(adopt, changed("b", "3"));
  // Built apart, equal by path, kind, written and found value.
  record.decide(adopt, changed("a", "2"));

  ASSERT_EQ(record.made().size(), 2u);
  EXPECT_EQ(record.made().back().change, changed("a", "2"));
  EXPECT_EQ(choices(record), (std::vector{adopt, adopt}));
  EXPECT_EQ(record.choice(changed("a", "2")), adopt);
  // The same path with another found value, or another kind of change there, is undecided.
  EXPECT_FALSE(record.choice(changed("a", "4")));
  DriftChange removed = changed("a", "2");
  removed.kind = DriftChange::Kind::removed;
  removed.found.reset();
  EXPECT_FALSE(record.choice(removed));
  EXPECT_EQ(record.open({changed("b", "3"), changed("a", "4"), changed("a", "2")}),
            std::vector<DriftChange>{changed("a", "4")});
}

TEST(DriftDecisions, PruningKeepsOnlyChangesStillReportedInTheirOrder) {
  Decisions record;
  record.decide(adopt, changed("a", "2"));
  record.decide(discard, changed("b", "3"));
  record.decide(adopt, changed("c", "4"));

  Decisions same = record;
  same.prune({changed("c", "4"), changed("b", "3"), changed("a", "2"), changed("d", "5")});
  EXPECT_EQ(same, record);

  // "a" was changed again: its old decision goes and the new value is open.
  Decisions pruned = record;
  const std::vector<DriftChange> fresh{changed("c", "4"), changed("a", "9")};
  pruned.prune(fresh);
  ASSERT_EQ(pruned.made().size(), 1u);
  EXPECT_EQ(pruned.made().front().change, changed("c", "4"));
  EXPECT_EQ(pruned.open(fresh), std::vector<DriftChange>{changed("a", "9")});

  record.decide(discard, changed("e", "1"));
  record.prune({changed("e", "1"), changed("a", "2")});
  EXPECT_EQ(choices(record), (std::vector{adopt, discard}));
  EXPECT_EQ(record.made().front().change, changed("a", "2"));

  record.prune({});
  EXPECT_EQ(record, Decisions{});
}

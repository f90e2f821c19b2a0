#include <gtest/gtest.h>

#include "checkout/checkout_plan.hpp"

using namespace qv;
using Reason = CheckoutPlan::Reason;
using Behind = CheckoutPlan::Behind;

namespace {

WorktreeState worktree(std::string path, std::optional<std::string> branch, bool clean, int behind, bool differ = false) {
  return {std::move(path), std::move(branch), clean, behind, differ};
}

}  // namespace

TEST(CheckoutPlan, UpdateByRelation) {
  const std::vector<WorktreeState> cleanOnMainBehind{worktree("/a", "main", true, 1)};
  struct Case {
    BranchRelation relation;
    std::vector<WorktreeState> worktrees;
    CheckoutPlan::Update update;
  };
  const Case cases[] = {
      {BranchRelation::same, cleanOnMainBehind, CheckoutPlan::None{Reason::upToDate}},
      {BranchRelation::ahead, cleanOnMainBehind, CheckoutPlan::None{Reason::ahead}},
      {BranchRelation::diverged, cleanOnMainBehind, CheckoutPlan::None{Reason::diverged}},
      {BranchRelation::missing, cleanOnMainBehind, CheckoutPlan::None{Reason::noBranch}},
      {BranchRelation::behind, cleanOnMainBehind, CheckoutPlan::FastForward{"/a"}},
      // The first worktree on the branch decides, clean or not.
      {BranchRelation::behind, {worktree("/a", "main", false, 1), worktree("/b", "main", true, 1)},
       CheckoutPlan::None{Reason::hasChanges}},
      {BranchRelation::behind, {worktree("/a", "feature", false, 1), worktree("/b", "main", true, 0)},
       CheckoutPlan::FastForward{"/b"}},
      // Branch names compare exactly; detached worktrees never match.
      {BranchRelation::behind, {worktree("/a", "Main", true, 3), worktree("/b", std::nullopt, true, 2)},
       CheckoutPlan::MoveBranch{}},
      {BranchRelation::behind, {}, CheckoutPlan::MoveBranch{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckoutPlan::plan("main", c.relation, c.worktrees).update, c.update) << rawValue(c.relation);
  }
}

TEST(CheckoutPlan, BehindListLeavesOutOnlyTheFastForwardedWorktree) {
  const std::vector<WorktreeState> worktrees{
      worktree("/a", "main", false, 1), worktree("/b", "main", true, 1, true), worktree("/c", "topic", true, 0)};
  const auto plan = CheckoutPlan::plan("main", BranchRelation::behind, worktrees);
  EXPECT_EQ(plan, (CheckoutPlan{CheckoutPlan::None{Reason::hasChanges},
                                {Behind{"/a", "main", 1, false}, Behind{"/b", "main", 1, true}}}));

  const auto moved = CheckoutPlan::plan("main", BranchRelation::behind, {worktree("/m", "Main", true, 3)});
  EXPECT_EQ(moved, (CheckoutPlan{CheckoutPlan::MoveBranch{}, {Behind{"/m", "Main", 3, false}}}));

  const auto forwarded = CheckoutPlan::plan(
      "main", BranchRelation::behind, {worktree("/x", std::nullopt, true, 4, true), worktree("/a", "main", true, 2)});
  EXPECT_EQ(forwarded, (CheckoutPlan{CheckoutPlan::FastForward{"/a"}, {Behind{"/x", std::nullopt, 4, true}}}));

  // Without a fast-forward every lagging worktree is listed, whatever the relation.
  const auto diverged = CheckoutPlan::plan("main", BranchRelation::diverged, {worktree("/a", "main", true, 1)});
  EXPECT_EQ(diverged, (CheckoutPlan{CheckoutPlan::None{Reason::diverged}, {Behind{"/a", "main", 1, false}}}));
  const auto same = CheckoutPlan::plan("main", BranchRelation::same, {worktree("/f", "feature", true, 5)});
  EXPECT_EQ(same.behind, (std::vector<Behind>{{"/f", "feature", 5, false}}));
}

TEST(CheckoutPlan, EqualityComparesTheBehindListInOrder) {
  const CheckoutPlan a{CheckoutPlan::MoveBranch{}, {Behind{"/a", "x", 1, false}, Behind{"/b", "y", 2, false}}};
  CheckoutPlan b{CheckoutPlan::MoveBranch{}, {a.behind[1], a.behind[0]}};
  EXPECT_NE(a, b);
  std::swap(b.behind[0], b.behind[1]);
  EXPECT_EQ(a, b);
  b.update = CheckoutPlan::None{Reason::upToDate};
  EXPECT_NE(a, b);
}

TEST(CheckoutPlan, RawTexts) {
  const std::pair<Reason, std::string_view> reasons[] = {{Reason::upToDate, "up-to-date"},
                                                         {Reason::hasChanges, "has-changes"},
                                                         {Reason::ahead, "ahead"},
                                                         {Reason::diverged, "diverged"},
                                                         {Reason::noBranch, "no-branch"}};
  for (const auto& [reason, raw] : reasons) {
    EXPECT_EQ(rawValue(reason), raw);
    EXPECT_EQ(CheckoutPlan::reasonFromRaw(raw), reason);
  }
  const std::pair<BranchRelation, std::string_view> relations[] = {{BranchRelation::same, "same"},
                                                                   {BranchRelation::behind, "behind"},
                                                                   {BranchRelation::ahead, "ahead"},
                                                                   {BranchRelation::diverged, "diverged"},
                                                                   {BranchRelation::missing, "missing"}};
  for (const auto& [relation, raw] : relations) {
    EXPECT_EQ(rawValue(relation), raw);
    EXPECT_EQ(branchRelationFromRaw(raw), relation);
  }
  for (const std::string_view other : {"up to date", "UP-TO-DATE", "", "upToDate", "no_branch"}) {
    EXPECT_EQ(CheckoutPlan::reasonFromRaw(other), std::nullopt) << other;
  }
  for (const std::string_view other : {"Missing", " same", "up-to-date"}) {
    EXPECT_EQ(branchRelationFromRaw(other), std::nullopt) << other;
  }
}

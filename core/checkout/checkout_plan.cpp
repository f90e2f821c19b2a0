/*
 * Decides a checkout plan and maps its enums to and from raw texts through fixed name tables. plan
 * first picks the update from the relation alone. Only for behind does it look for the worktree
 * that has the branch checked out. It then lists the worktrees still behind, skipping the one
 * being fast-forwarded because the update covers it.
 */
#include "checkout/checkout_plan.hpp"

#include "settings/raw_names.hpp"

namespace qv {

namespace {

constexpr RawNames<BranchRelation, 5> kRelationNames{{
    {BranchRelation::same, "same"},
    {BranchRelation::behind, "behind"},
    {BranchRelation::ahead, "ahead"},
    {BranchRelation::diverged, "diverged"},
    {BranchRelation::missing, "missing"},
}};

using Reason = CheckoutPlan::Reason;

constexpr RawNames<Reason, 5> kReasonNames{{
    {Reason::upToDate, "up-to-date"},
    {Reason::hasChanges, "has-changes"},
    {Reason::ahead, "ahead"},
    {Reason::diverged, "diverged"},
    {Reason::noBranch, "no-branch"},
}};

CheckoutPlan::Update updateFor(std::string_view branch, BranchRelation relation,
                               const std::vector<WorktreeState>& worktrees) {
  // Every relation but behind returns None with its matching reason without looking at worktrees.
  switch (relation) {
    case BranchRelation::same: return CheckoutPlan::None{Reason::upToDate};
    case BranchRelation::ahead: return CheckoutPlan::None{Reason::ahead};
    case BranchRelation::diverged: return CheckoutPlan::None{Reason::diverged};
    case BranchRelation::missing: return CheckoutPlan::None{Reason::noBranch};
    case BranchRelation::behind: break;
  }
  // The first worktree whose branch equals the name decides; a detached HEAD has no branch and
  // never matches. A dirty match returns hasChanges rather than falling through to MoveBranch.
  for (const auto& worktree : worktrees) {
    if (worktree.branch != branch) continue;
    if (worktree.isClean) return CheckoutPlan::FastForward{worktree.path};
    return CheckoutPlan::None{Reason::hasChanges};
  }
  // No worktree has the branch checked out, so moving the ref alone suffices.
  return CheckoutPlan::MoveBranch{};
}

}  // namespace

std::string_view rawValue(BranchRelation relation) { return rawName(kRelationNames, relation); }

std::optional<BranchRelation> branchRelationFromRaw(std::string_view text) { return fromRawName(kRelationNames, text); }

std::string_view rawValue(CheckoutPlan::Reason reason) { return rawName(kReasonNames, reason); }

std::optional<CheckoutPlan::Reason> CheckoutPlan::reasonFromRaw(std::string_view text) {
  return fromRawName(kReasonNames, text);
}

CheckoutPlan CheckoutPlan::plan(std::string_view branch, BranchRelation relation,
                                const std::vector<WorktreeState>& worktrees) {
  CheckoutPlan result{updateFor(branch, relation, worktrees), {}};
  // Null unless the update is a fast-forward.
  const auto* fastForward = std::get_if<FastForward>(&result.update);
  for (const auto& worktree : worktrees) {
    // Counts of 0 or below are skipped, keeping each listed count above 0. Suppose relation is
    // behind, A is on the branch, clean and 3 behind, and B is detached and 2 behind. A is
    // fast-forwarded and left out, and only B is listed, with 2.
    if (worktree.behind <= 0) continue;
    if (fastForward && worktree.path == fastForward->in) continue;
    result.behind.push_back({worktree.path, worktree.branch, worktree.behind, worktree.settingsDiffer});
  }
  return result;
}

}  // namespace qv

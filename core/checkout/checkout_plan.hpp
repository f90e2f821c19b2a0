#pragma once
// What to do with a local checkout's default branch, decided from how git says it stands
// against the remote, and which worktrees still lag behind. Pure: runs and reads nothing.
//
// Bringing a checkout up to date is only ever a fast-forward: a clean worktree on the default
// branch is fast-forwarded, a default branch no worktree has checked out is moved forward
// without touching files, and anything else is left to the person with a reason.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

// How a local branch stands against the remote-tracking branch of the same name.
enum class BranchRelation {
  same,      // neither side has commits the other lacks
  behind,    // only the remote has commits the local branch lacks
  ahead,     // only the local branch has commits the remote lacks
  diverged,  // each side has commits the other lacks
  missing,   // there is no local branch of that name
};

// "same", "behind", "ahead", "diverged", "missing".
std::string_view rawValue(BranchRelation relation);
// None for any other text; letter case and hyphens must match exactly.
std::optional<BranchRelation> branchRelationFromRaw(std::string_view text);

// One worktree of a checkout.
struct WorktreeState {
  std::string path;                   // symbolic links resolved
  std::optional<std::string> branch;  // short name; none for a detached HEAD
  bool isClean = false;               // no tracked change and no merge, rebase etc. in progress
  int behind = 0;                     // commits of the remote default branch that HEAD lacks
  bool settingsDiffer = false;        // the repository settings file differs from the remote's

  friend bool operator==(const WorktreeState&, const WorktreeState&) = default;
};

struct CheckoutPlan {
  enum class Reason {
    upToDate,    // the local default branch has what the remote has
    hasChanges,  // behind, but the worktree that has it checked out is not clean
    ahead,       // the local branch has commits the remote lacks; nothing to bring in
    diverged,    // both went their own ways; bringing them together is the person's call
    noBranch,    // no local branch of the default branch's name
  };

  // Fast-forward the worktree at `in`, which has the default branch checked out.
  struct FastForward {
    std::string in;
    friend bool operator==(const FastForward&, const FastForward&) = default;
  };
  // Change nothing, for this reason.
  struct None {
    Reason reason = Reason::upToDate;
    friend bool operator==(const None&, const None&) = default;
  };
  // Move the local default branch forward; no worktree has it checked out, so no file changes.
  struct MoveBranch {
    friend bool operator==(const MoveBranch&, const MoveBranch&) = default;
  };
  using Update = std::variant<FastForward, None, MoveBranch>;

  // A worktree still behind the remote default branch after the update; its path is its identity.
  struct Behind {
    std::string path;
    std::optional<std::string> branch;
    int behind = 0;  // always above 0
    bool settingsDiffer = false;
    friend bool operator==(const Behind&, const Behind&) = default;
  };

  Update update;
  std::vector<Behind> behind;  // in the order of the worktrees

  // The relation alone decides the update; the worktrees' counts only fill the behind list.
  // Branch names compare exactly, letter case included.
  static CheckoutPlan plan(std::string_view branch, BranchRelation relation, const std::vector<WorktreeState>& worktrees);

  // "up-to-date", "has-changes", "ahead", "diverged", "no-branch"; none for any other text.
  static std::optional<Reason> reasonFromRaw(std::string_view text);

  friend bool operator==(const CheckoutPlan&, const CheckoutPlan&) = default;
};

std::string_view rawValue(CheckoutPlan::Reason reason);

}  // namespace qv

#pragma once
// What the person chose for each value changed by hand since the system wrote it. The record only
// remembers choices; what a choice does, and when a change counts as settled, is its owning
// model's business. A change found again with another value is another change and has no
// decision, so a write waits until every change of the latest review is decided.
//
// Plain value, read and changed on the user-interface thread. Lists are short (one entry per
// hand-made change of one file), so every operation is a linear scan.

#include <algorithm>
#include <optional>
#include <vector>

#include "settings/settings_file.hpp"

namespace qv {

template <typename Choice>
class DriftDecisions {
 public:
  struct Decision {
    DriftChange change;
    Choice choice;
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  // Oldest first, at most one per change.
  const std::vector<Decision>& made() const { return made_; }

  std::optional<Choice> choice(const DriftChange& change) const {
    for (const Decision& decision : made_) {
      if (decision.change == change) return decision.choice;
    }
    return std::nullopt;
  }

  // The changes without a decision, in their given order.
  std::vector<DriftChange> open(const std::vector<DriftChange>& changes) const {
    std::vector<DriftChange> undecided;
    for (const DriftChange& change : changes) {
      if (!choice(change)) undecided.push_back(change);
    }
    return undecided;
  }

  // Deciding a change again leaves one decision for it, the newest, at the end.
  void decide(Choice choice, const DriftChange& change) {
    std::erase_if(made_, [&](const Decision& decision) { return decision.change == change; });
    made_.push_back(Decision{change, choice});
  }

  // Run with each new review's drift: a decision stays exactly while the review reports an
  // equal change.
  void prune(const std::vector<DriftChange>& keeping) {
    std::erase_if(made_, [&](const Decision& decision) {
      return std::find(keeping.begin(), keeping.end(), decision.change) == keeping.end();
    });
  }

  friend bool operator==(const DriftDecisions&, const DriftDecisions&) = default;

 private:
  std::vector<Decision> made_;
};

// What happens to a value changed by hand in a repository: taken into the repository's own
// layer, or left for the next write to replace.
enum class RepositoryDriftChoice { adopt, discard };

}  // namespace qv

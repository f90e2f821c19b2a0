#pragma once
// The failure of an operation that was stopped before it ended (a cut-short wait, a cancelled
// background task). Worded to the person like any error without words of its own.

namespace qv {

struct Cancelled {
  friend bool operator==(Cancelled, Cancelled) { return true; }
};

}  // namespace qv

#pragma once
// A group of child tasks on the user-interface thread: every child is started before the group
// is awaited (a coroutine runs from its call to its first wait), so the children run at once and
// interleave at their waits; awaiting the group resumes when the last child has ended.

#include <QCoro/QCoroTask>

#include <vector>

namespace qv {

// Callers keep `children` until the returned task ends (g++ 12 may destroy a temporary in an
// awaited call twice).
QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>>& children);

}  // namespace qv

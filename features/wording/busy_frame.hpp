#pragma once
// The busy frame of a model operation: the busy flag is up while the operation runs, the notice
// is cleared at its start (unless the caller keeps it), and a failure is worded into a problem
// notice. The model gives `setIsWorking(bool)` and `setNotice(std::optional<Notice>)`; the
// operation is a callable giving a `QCoro::Task` of a `std::expected`, whose outcome the frame
// hands back. The frame refuses nothing: with two overlapping operations the flag falls when the
// first ends.

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>

#include "wording/notice.hpp"

namespace qv {

// Callers keep `model` and `operation` alive until the returned task ends (g++ 12 may destroy a
// temporary in an awaited call twice). With `keepNotice` the notice stays unless it fails.
template <typename Model, typename Operation>
QCoro::Task<typename std::invoke_result_t<Operation&>::value_type> runBusy(Model& model, Operation& operation,
                                                                          bool keepNotice = false) {
  model.setIsWorking(true);
  if (!keepNotice) model.setNotice(std::nullopt);
  auto outcome = co_await operation();
  if (!outcome) model.setNotice(Notice::fromError(outcome.error()));
  model.setIsWorking(false);
  co_return outcome;
}

}  // namespace qv

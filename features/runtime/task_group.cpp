#include "runtime/task_group.hpp"

namespace qv {

QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>>& children) {
  // A child that has ended already is passed at once.
  for (auto& child : children) co_await child;
}

}  // namespace qv

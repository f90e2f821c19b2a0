#include "github/github_model.hpp"

namespace qv {

std::string_view rawValue(SyncStrategy strategy) {
  switch (strategy) {
    case SyncStrategy::auto_: return "auto";
    case SyncStrategy::direct: return "direct";
    case SyncStrategy::pullRequest: return "pull_request";
  }
  return "auto";
}

std::optional<SyncStrategy> syncStrategyFromRaw(std::string_view text) {
  for (SyncStrategy strategy : allSyncStrategies) {
    if (rawValue(strategy) == text) return strategy;
  }
  return std::nullopt;
}

}  // namespace qv

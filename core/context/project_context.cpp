/*
 * Counts each repository's session from its root, then finds the start-up files that two or more
 * repositories load with the same path, kind and text. The constructor reports each snapshot,
 * stores its start-up and later totals, and groups start-up items by SharedKey. It keeps the keys
 * in first-seen order, so ties keep input order through the stable sorts. Inputs without a
 * snapshot are only listed as unread.
 */
#include "context/project_context.hpp"

#include <algorithm>
#include <unordered_map>

#include "context/session_context.hpp"

// Folds the three part hashes in a fixed order with a constant and shifts, so equal keys give
// equal hashes and reordered parts usually give different ones.
std::size_t std::hash<qv::SharedKey>::operator()(const qv::SharedKey& key) const noexcept {
  std::size_t seed = 0;
  const auto mix = [&seed](std::string_view part) {
    seed ^= std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(key.path);
  mix(qv::rawValue(key.kind));
  mix(key.text);
  return seed;
}

namespace qv {

// Joins kind, path and the sharing names with spaces; for names {a, b} the id ends in "path a b".
std::string ProjectContext::Shared::id() const {
  std::string id(rawValue(kind));
  id += ' ';
  id += path;
  id += ' ';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) id += ' ';
    id += names[i];
  }
  return id;
}

ProjectContext::ProjectContext(const std::vector<Input>& snapshots) {
  struct Sharing {
    std::int64_t tokens;
    std::vector<std::string> names;
  };
  std::vector<SharedKey> keysInOrder;
  std::unordered_map<SharedKey, Sharing> sharing;

  for (const Input& input : snapshots) {
    if (!input.snapshot) {
      unread.push_back(input.name);
      continue;
    }
    ContextReport report = SessionContext::report(*input.snapshot, "");
    for (const ContextItem& item : report.startup) {
      const auto text = input.snapshot->texts.find(item.path);
      // An item with no text in the snapshot cannot be compared across repositories, so it is
      // skipped.
      if (text == input.snapshot->texts.end()) continue;
      SharedKey key{item.path, item.kind, text->second};
      auto found = sharing.find(key);
      if (found == sharing.end()) {
        keysInOrder.push_back(key);
        // The token count is taken from the first repository that loads the key.
        found = sharing.emplace(std::move(key), Sharing{item.tokens, {}}).first;
      }
      std::vector<std::string>& names = found->second.names;
      // A repository that loads the same key twice is named once, because within one input's loop
      // its name is the last one added.
      if (names.empty() || names.back() != input.name) names.push_back(input.name);
    }
    const std::int64_t startup = report.startupTokens();
    const std::int64_t later = sumOfTokens(report.later);
    repositories.push_back({input.name, startup, later, std::move(report)});
  }

  // The sort is stable, so repositories with equal start-up cost keep input order.
  std::ranges::stable_sort(repositories, std::greater<>{}, &Repository::startup);
  for (const SharedKey& key : keysInOrder) {
    Sharing& entry = sharing.at(key);
    // Keys loaded by a single repository are dropped. The names are moved out because the map is
    // not used again.
    if (entry.names.size() > 1) shared.push_back({key.path, key.kind, entry.tokens, std::move(entry.names)});
  }
  // Largest total (tokens times repositories) comes first, with ties ordered by path; e.g. 200
  // tokens shared by 3 (600) come before 250 shared by 2 (500).
  std::ranges::stable_sort(shared, [](const Shared& a, const Shared& b) {
    if (a.totalTokens() != b.totalTokens()) return a.totalTokens() > b.totalTokens();
    return a.path < b.path;
  });
}

std::int64_t ProjectContext::startupTokens() const {
  std::int64_t sum = 0;
  for (const Repository& repository : repositories) sum += repository.startup;
  return sum;
}

}  // namespace qv

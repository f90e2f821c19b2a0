#include "overview/overview.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "wording/wording.hpp"

namespace qv {

namespace {

constexpr std::string_view couldNotBeRead = "Could not be read";
constexpr std::string_view notLookedAt = "Not looked at yet";
constexpr std::string_view upToDate = "Up to date";

std::string changes(std::size_t n, std::string_view tail) {
  return Wording::count(static_cast<std::int64_t>(n), "change", tail);
}

}  // namespace

std::optional<Overview::Level> Overview::Level::fromRaw(int raw) {
  if (raw < inSync || raw > failed) return std::nullopt;
  return Level(static_cast<Case>(raw));
}

std::string Overview::Line::id() const {
  const ManagedRepository* repository = subject.repository();
  if (repository == nullptr) return "own";
  std::string text = repository->id.text();
  for (char& character : text) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  return text;
}

Overview::Line Overview::ownSettingsLine(const std::optional<UserSettingsSync::Review>& review,
                                         const std::optional<Notice>& notice) {
  Line line{Subject::ownSettings{}, "My settings", std::string(notLookedAt), std::nullopt, Level::unknown};
  if (review) {
    if (const std::size_t drift = review->allDrift().size(); drift > 0) {
      line.state = changes(drift, "outside Quorvalent");
      line.level = Level::toDecide;
    } else if (review->hasChanges()) {
      line.state = changes(review->changeCount(), "to write");
      line.level = Level::toWrite;
    } else {
      line.state = upToDate;
      line.level = Level::inSync;
    }
  } else if (notice && notice->kind == Notice::Kind::problem) {
    // A notice beside a review says nothing about the file itself.
    line.state = couldNotBeRead;
    line.reason = notice->text;
    line.level = Level::failed;
  }
  return line;
}

Overview::Line Overview::repositoryLine(const RepositorySyncModel& model) {
  using Status = RepositorySyncModel::Status;
  Line line{model.repository(), model.repository().fullName(), std::string(notLookedAt), std::nullopt,
            Level::unknown};
  const Status& status = model.status();
  if (const auto* waiting = std::get_if<Status::changesWaiting>(&status.value)) {
    line.state = changes(waiting->count, "to write");
    line.level = Level::toWrite;
  } else if (const auto* outside = std::get_if<Status::changedOutside>(&status.value)) {
    line.state = changes(outside->count, "outside Quorvalent");
    line.level = Level::toDecide;
  } else if (const auto* open = std::get_if<Status::pullRequestOpen>(&status.value)) {
    line.state = "Pull request #" + std::to_string(open->number) + " waits";
    line.level = Level::waiting;
  } else if (const auto* failed = std::get_if<Status::failed>(&status.value)) {
    line.state = couldNotBeRead;
    line.reason = failed->text;
    line.level = Level::failed;
  } else if (status.is<Status::inSync>()) {
    line.state = upToDate;
    line.level = Level::inSync;
  }
  return line;
}

Overview::Level Overview::summaryLevel() const {
  Level highest = Level::inSync;
  for (const auto& line : lines) highest = std::max(highest.value, line.level.value);
  return highest;
}

std::vector<Overview::Line> Overview::linesNeedingLook() const {
  std::vector<Line> needing;
  std::ranges::copy_if(lines, std::back_inserter(needing), [](const Line& line) { return line.level.needsLook(); });
  std::ranges::stable_sort(needing, [](const Line& a, const Line& b) { return a.level > b.level; });
  return needing;
}

std::string Overview::summaryText() const {
  if (lines.empty()) return "Nothing to keep in line yet";
  const auto needing = std::ranges::count_if(lines, [](const Line& line) { return line.level.needsLook(); });
  if (needing == 1) return "1 needs a look";
  if (needing >= 2) return std::to_string(needing) + " need a look";
  const auto at = [this](Level level) {
    return std::ranges::count_if(lines, [level](const Line& line) { return line.level == level; });
  };
  if (at(Level::unknown) > 0) return std::string(notLookedAt);
  const auto waiting = at(Level::waiting);
  if (waiting == 0) return "Everything is up to date";
  return Wording::count(waiting, "pull request", "waits", "wait");
}

std::optional<std::string> Overview::restText() const {
  std::size_t rest = 0;
  std::size_t inSync = 0;
  for (const auto& line : lines) {
    if (line.level.needsLook()) continue;
    ++rest;
    if (line.level == Level::inSync) ++inSync;
  }
  if (rest == 0 || rest == lines.size()) return std::nullopt;
  if (inSync == rest) return rest == 1 ? "1 more is up to date" : std::to_string(rest) + " more are up to date";
  return rest == 1 ? "1 more asks for nothing" : std::to_string(rest) + " more ask for nothing";
}

}  // namespace qv

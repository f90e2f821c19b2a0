#pragma once
// Everything the person keeps in line, one short line per subject: their own settings file on
// this computer and each managed repository. The system tray item shows the summary of the lines
// (their highest level and one sentence), the lines that need a look and a sentence about the
// rest; pages show single lines with a badge chosen by the level.
//
// Lines and overviews are plain values, made again whenever they are needed. The two line
// functions read models that live on the user-interface thread; the rest is pure.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/account_records.hpp"
#include "repository/repository_sync_model.hpp"
#include "usersettings/user_settings_model.hpp"
#include "wording/notice.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

struct Overview {
  // How much a line asks of the person, ordered from nothing to do up to a failed read; every
  // summary ranks lines by it.
  struct Level {
    enum Case : int { inSync = 0, unknown = 1, waiting = 2, toWrite = 3, toDecide = 4, failed = 5 };

    Case value = inSync;

    constexpr Level(Case level) : value(level) {}  // NOLINT: each case is a level
    constexpr operator Case() const { return value; }  // NOLINT: compared and switched on as its case

    static constexpr std::array<Case, 6> allCases = {inSync, unknown, waiting, toWrite, toDecide, failed};
    // None outside 0 to 5.
    static std::optional<Level> fromRaw(int raw);
    constexpr int rawValue() const { return value; }
    // Something to write, to decide or a failure.
    constexpr bool needsLook() const { return value >= toWrite; }
  };

  // What a line is about: a managed repository, or the person's own settings file.
  struct Subject {
    struct ownSettings {
      friend bool operator==(const ownSettings&, const ownSettings&) = default;
    };
    std::variant<ManagedRepository, ownSettings> value;

    Subject(ManagedRepository repository) : value(std::move(repository)) {}  // NOLINT: a repository's subject
    Subject(ownSettings own) : value(own) {}                                 // NOLINT: the own settings
    const ManagedRepository* repository() const { return std::get_if<ManagedRepository>(&value); }

    friend bool operator==(const Subject&, const Subject&) = default;
  };

  struct Line {
    Subject subject;
    std::string title;
    std::string state;
    std::optional<std::string> reason;  // the failure, on lines that could not be read only
    Level level = Level::unknown;

    // "own", or the repository's id in upper case.
    std::string id() const;

    friend bool operator==(const Line&, const Line&) = default;
  };

  std::vector<Line> lines;

  // The line of the person's own settings: drift first, then changes to write; without a review,
  // a problem notice as the reason it could not be read.
  static Line ownSettingsLine(const std::optional<UserSettingsSync::Review>& review,
                              const std::optional<Notice>& notice);
  // The same, read from the own settings model.
  static Line ownSettingsLine(const UserSettingsModel& model) { return ownSettingsLine(model.review(), model.notice()); }
  static Line repositoryLine(const RepositorySyncModel& model);

  // The highest level; `inSync` without lines.
  Level summaryLevel() const;
  // Lines to write, to decide or that failed: highest level first, each level in overview order.
  std::vector<Line> linesNeedingLook() const;
  std::string summaryText() const;
  // About the lines that need no look, when some do; none otherwise.
  std::optional<std::string> restText() const;

  friend bool operator==(const Overview&, const Overview&) = default;
};

}  // namespace qv

template <>
struct std::hash<qv::Overview::Level> {
  std::size_t operator()(qv::Overview::Level level) const noexcept { return std::hash<int>()(level.rawValue()); }
};

#include <unistd.h>

#include <utility>

#include "catalog/statusline.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The paths of the files, one a line.
std::optional<std::string> pathLines(const std::vector<fs::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::string lines;
  for (const fs::path& path : paths) {
    if (!lines.empty()) lines += '\n';
    lines += path.string();
  }
  return lines;
}

}  // namespace

UserSyncResult<std::optional<WriteReceipt>> UserSettingsSync::writeReviewedFile(const SettingsReview& review,
                                                                                const fs::path& path,
                                                                                SettingsKind kind) const {
  const auto resolved = resolvedFile(path);
  if (!resolved) return std::unexpected(resolved.error());
  const ManagedFile record{*resolved, kind, review.managed, review.layerVersions, now()};

  if (!review.current || *review.current != review.result) {
    auto receipt = files.write(review.result, path, review.current);
    if (!receipt) return userSyncFailure(std::move(receipt.error()));
    if (auto recorded = device.recordWrite(*receipt, record); !recorded) {
      return userSyncFailure(std::move(recorded.error()));
    }
    return std::optional<WriteReceipt>(std::move(*receipt));
  }
  // The text stays; only the record takes the new managed values, provided the file still
  // holds what the review read.
  const auto text = files.read(path);
  if (!text) return userSyncFailure(text.error());
  if (*text != review.current) return userSyncFailure(SettingsFileStoreError::changedSinceRead());
  if (auto saved = device.saveManagedFile(record); !saved) return userSyncFailure(std::move(saved.error()));
  return std::optional<WriteReceipt>();
}

UserSyncResult<std::optional<WriteReceipt>> UserSettingsSync::write(const Review& review) const {
  std::vector<WriteReceipt> receipts;
  const auto keep = [&receipts](auto written) -> UserSyncResult<void> {
    if (!written) return std::unexpected(std::move(written.error()));
    if (*written) receipts.push_back(std::move(**written));
    return {};
  };
  // A file without managed values: its receipt has no record before it.
  const auto writeFile = [this](const std::string& text, const fs::path& path,
                                const std::optional<std::string>& current,
                                std::optional<std::uint32_t> mode) -> UserSyncResult<std::optional<WriteReceipt>> {
    auto receipt = files.write(text, path, current, mode);
    if (!receipt) return userSyncFailure(std::move(receipt.error()));
    if (auto recorded = device.recordReceipt(*receipt, std::nullopt); !recorded) {
      return userSyncFailure(std::move(recorded.error()));
    }
    return std::optional<WriteReceipt>(std::move(*receipt));
  };

  const fs::path folder = review.statuslineFolder();
  const StatuslineReview* statusline = review.statusline ? &*review.statusline : nullptr;
  if (statusline && statusline->removals.empty()) {
    if (const auto runner = statusline->runnerToWrite()) {
      // The runner is started through "sh", so it keeps the permissions a new file gets.
      if (auto kept = keep(writeFile(*runner, review.statuslineScriptFile(), statusline->runner, std::nullopt));
          !kept) {
        return std::unexpected(std::move(kept.error()));
      }
    }
    for (const StatuslineReview::FileChange& change : statusline->files) {
      const auto mode = change.current ? std::nullopt : std::optional<std::uint32_t>(scriptMode);
      if (auto kept = keep(writeFile(change.text, folder / change.name, change.current, mode)); !kept) {
        return std::unexpected(std::move(kept.error()));
      }
    }
    if (auto kept = keep(writeReviewedFile(statusline->configuration, review.statuslineConfigurationFile(),
                                           SettingsKind::statusline));
        !kept) {
      return std::unexpected(std::move(kept.error()));
    }
  }

  if (auto kept = keep(writeReviewedFile(review.review, file, SettingsKind::settings)); !kept) {
    return std::unexpected(std::move(kept.error()));
  }

  if (statusline && !statusline->removals.empty()) {
    for (const StatuslineReview::Removal& removal : statusline->removals) {
      const fs::path path = folder / removal.name;
      std::optional<fs::path> recorded;  // only statusline.json has a record
      std::optional<ManagedFile> before;
      if (removal.name == Statusline::configurationName) {
        auto resolved = resolvedFile(path);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        auto record = device.managedFile(*resolved, SettingsKind::statusline);
        if (!record) return userSyncFailure(std::move(record.error()));
        before = std::move(*record);
        if (before) recorded = std::move(*resolved);
      }
      auto receipt = files.remove(path, removal.current);
      if (!receipt) return userSyncFailure(std::move(receipt.error()));
      if (auto stored = device.recordReceipt(*receipt, before); !stored) {
        return userSyncFailure(std::move(stored.error()));
      }
      if (recorded) {
        if (auto removed = device.removeManagedFile(*recorded); !removed) {
          return userSyncFailure(std::move(removed.error()));
        }
      }
      receipts.push_back(std::move(*receipt));
    }
    // Removes the folder only when it is empty; anything still in it keeps it. The store's lock
    // files of the removed files go first: they guard files that are gone.
    if (statusline->left.empty()) {
      for (const StatuslineReview::Removal& removal : statusline->removals) {
        ::unlink(SettingsFileStore::lockFile(folder / removal.name).c_str());
      }
      ::rmdir(folder.c_str());
    }
  }

  if (receipts.empty()) return std::optional<WriteReceipt>();
  std::vector<fs::path> newestFirst;
  for (auto receipt = receipts.rbegin(); receipt != receipts.rend(); ++receipt) newestFirst.push_back(receipt->file);
  if (auto stored = device.setPreference(lastWritePreference, pathLines(newestFirst)); !stored) {
    return userSyncFailure(std::move(stored.error()));
  }
  return std::optional<WriteReceipt>(std::move(receipts.back()));
}

UserSyncResult<std::vector<fs::path>> UserSettingsSync::lastWriteFiles() const {
  auto stored = device.preference(lastWritePreference);
  if (!stored) return userSyncFailure(std::move(stored.error()));
  if (!*stored) {
    auto resolved = resolvedFile(file);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return std::vector<fs::path>{std::move(*resolved)};
  }
  std::vector<fs::path> paths;
  std::string_view rest = **stored;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) paths.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return paths;
}

UserSyncResult<std::optional<WriteReceipt>> UserSettingsSync::lastWrite() const {
  const auto paths = lastWriteFiles();
  if (!paths) return std::unexpected(paths.error());
  for (const fs::path& path : *paths) {
    if (auto receipt = device.lastReceipt(path); receipt && *receipt) return std::move(*receipt);
  }
  return std::optional<WriteReceipt>();
}

UserSyncResult<void> UserSettingsSync::undoLastWrite() const {
  const auto paths = lastWriteFiles();
  if (!paths) return std::unexpected(paths.error());
  std::vector<WriteReceipt> receipts;
  for (const fs::path& path : *paths) {
    auto receipt = device.lastReceipt(path);
    if (!receipt) return userSyncFailure(std::move(receipt.error()));
    if (*receipt) receipts.push_back(std::move(**receipt));
  }
  if (receipts.empty()) return userSyncFailure(SyncError::nothingToUndo());

  // Nothing is undone unless every file still holds what its write left there.
  for (const WriteReceipt& receipt : receipts) {
    const auto text = files.read(receipt.file);
    if (!text) return userSyncFailure(text.error());
    if (*text != receipt.written) return userSyncFailure(SettingsFileStoreError::changedSinceWrite());
  }

  const auto settingsFile = resolvedFile(file);
  if (!settingsFile) return std::unexpected(settingsFile.error());
  for (std::size_t index = 0; index < receipts.size(); ++index) {
    const WriteReceipt& receipt = receipts[index];
    if (auto undone = files.undo(receipt); !undone) return userSyncFailure(std::move(undone.error()));
    const SettingsKind kind = receipt.file == *settingsFile ? SettingsKind::settings : SettingsKind::statusline;
    if (auto undone = device.undoWrite(receipt.file, kind); !undone) return userSyncFailure(std::move(undone.error()));
    // What is left of the last write, so that a retry never undoes this file a second time.
    std::vector<fs::path> left;
    for (std::size_t later = index + 1; later < receipts.size(); ++later) left.push_back(receipts[later].file);
    if (auto stored = device.setPreference(lastWritePreference, pathLines(left)); !stored) {
      return userSyncFailure(std::move(stored.error()));
    }
  }
  return {};
}

}  // namespace qv

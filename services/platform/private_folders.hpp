#pragma once
// Folders that only the running user can read or change: made with mode 0700 whatever the
// umask, and checked before work is trusted to them.

#include <expected>
#include <filesystem>
#include <system_error>

namespace qv {

// A folder that could not be made, and where making stopped.
struct FolderFailure {
  std::error_code error;
  std::filesystem::path path;
  friend bool operator==(const FolderFailure&, const FolderFailure&) = default;
};

// Makes the new folder `folder` with mode 0700; its missing parents are made as the umask
// allows. Fails when the folder exists already, so a folder made here belongs to this call alone.
std::expected<void, std::error_code> makePrivateFolder(const std::filesystem::path& folder);

// Makes `folder` and every missing folder above it with mode 0700; existing folders keep their
// modes. Fails when a part cannot be made or the path is not a folder at the end.
std::expected<void, FolderFailure> createPrivateFolders(const std::filesystem::path& folder);

// Whether no one but the running user (and root) can move, replace or add to what lies in
// `folder`, or change where its path leads: every folder the path passes through, links
// followed, belongs to the user or root and is writable by neither group nor others, unless it
// is sticky (as /tmp is), where others may add entries of their own but never move or remove the
// user's; and every link on the way belongs to the user or root. The path as given then keeps
// leading to the folder that was checked. False when that cannot be read.
bool isChangeableOnlyByTheUser(const std::filesystem::path& folder);

}  // namespace qv

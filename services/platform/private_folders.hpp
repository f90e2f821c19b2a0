#pragma once
// Folders that only the running user can read or change: made with mode 0700 whatever the
// umask, and checked before work is trusted to them.

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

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

// The users in a group, by user id: each whose primary group it is and each it lists as a
// member. None when the group, or a user it lists, cannot be found.
using GroupMembers = std::function<std::optional<std::vector<uid_t>>(gid_t group)>;

// The members as the system's user and group databases give them.
GroupMembers systemGroupMembers();

// What a folder's access ACL lets others write. Where a folder has one, the group bits of its
// mode are the ACL's mask, the most any entry under it may have, not its group's permissions.
struct AccessList {
  bool unreadable = false;            // it could not be read, so it may name anyone
  bool owningGroupMayWrite = false;   // the folder's group, under the mask
  std::vector<uid_t> users;           // named users who may write, under the mask
  std::vector<gid_t> groups;          // named groups that may write, under the mask
  friend bool operator==(const AccessList&, const AccessList&) = default;
};

// The access ACL of the folder at `folder`, links followed; none where it has no entries beyond
// its mode or its file system keeps no ACLs.
std::optional<AccessList> accessListOf(const std::filesystem::path& folder);

// Whether a user other than `user` (and root, who can change anything anyway) can add, move or
// remove entries in the folder `folder` describes: its owner is someone else, who can give
// themselves any mode; others may write to it; or its group may and someone else is in that
// group. A group no one is in is not the user's either: programs that run as that group (such
// as a mail spool's) can write there. A sticky folder is no exception: others may still add to
// it. Where the folder has an access ACL (`acl`), its named users and groups that may write
// count too, and one that cannot be read counts as another user's. Groups are read from
// `members` only where the mode lets them write.
bool anotherUserCanWriteInto(const struct stat& folder, const std::optional<AccessList>& acl, uid_t user,
                             const GroupMembers& members);

// The same for the folder at `path`, whose status is `folder`, with its own access ACL, for the
// running user. The ACL is read only where the mode's group bits let
// someone write: where they do not, its mask lets no entry write.
bool anotherUserCanWriteInto(const std::filesystem::path& path, const struct stat& folder,
                             const GroupMembers& members = systemGroupMembers());

// Whether no one but the running user (and root) can move, replace or add to what lies in
// `folder`, or change where its path leads: every folder the path passes through, links
// followed, belongs to the user or root and no other user can write to it (see
// `anotherUserCanWriteInto`), unless it is sticky (as /tmp is), where others may add entries of
// their own but never move or remove the user's; and every link on the way belongs to the user
// or root. The path as given then keeps leading to the folder that was checked. False when that
// cannot be read.
bool isChangeableOnlyByTheUser(const std::filesystem::path& folder,
                               const GroupMembers& members = systemGroupMembers());

}  // namespace qv

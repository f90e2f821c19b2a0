#pragma once
// Gives a folder an access ACL, as `setfacl --set` would. The folder's owner may name any user or
// group in it, so these tests need no root.

#include <sys/acl.h>

#include <filesystem>
#include <memory>
#include <string>

namespace qv::test {

// Gives `path` the access ACL written as `text` ("u::rwx,g::r-x,o::---,u:65534:rwx,m::rwx"); its
// mask becomes the group bits of the path's mode. False where that fails.
inline bool giveAccessList(const std::filesystem::path& path, const std::string& text) {
  const std::unique_ptr<void, int (*)(void*)> acl(::acl_from_text(text.c_str()), ::acl_free);
  return acl && ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, static_cast<acl_t>(acl.get())) == 0;
}

}  // namespace qv::test

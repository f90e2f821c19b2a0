#pragma once
// Which repository files a statusline layer of an organization, a project or a repository
// reaches, and the statusline configuration each of them gets: the merge of the statusline
// layers of its organization, its project and the repository itself, in that order. The editor
// of a settings layer names these files where the managed statusline takes the place of a
// "statusLine" value the layer sets.
//
// A plain value holding the backend; it keeps no state. Reads overlap in two places only (a
// project's repositories with its layer; the organization's layer with the project's), and a
// failure of either is handed on once the other has been cancelled and has ended. Everything
// else is read one after another; any failure ends the whole operation with no partial list.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "json/json_value.hpp"

namespace qv {

// One file a layer reaches.
struct ReachedFile {
  std::string name;       // "owner/name" of a repository; the person's own file has a name of its own
  JSONObject statusline;  // the merged statusline configuration the file gets

  // Statusline objects compare without regard to member order.
  friend bool operator==(const ReachedFile&, const ReachedFile&) = default;
};

struct StatuslineReach {
  std::shared_ptr<Backend> backend;

  // Every repository of every project of the organization: grouped by project in the backend's
  // order, repositories in the backend's order within each. The organization's layer is read
  // once, also when it has no projects.
  BackendResult<std::vector<ReachedFile>> files(const Organization& organization) const;
  // Every repository of the project.
  BackendResult<std::vector<ReachedFile>> files(const Project& project) const;
  // The one repository; `project` is the one that holds it (not checked).
  BackendResult<ReachedFile> files(const ManagedRepository& repository, const Project& project) const;

  // The project's repositories under the organization's statusline content.
  BackendResult<std::vector<ReachedFile>> projectFiles(const Project& project,
                                                       const JSONObject& organizationContent) const;
  // The repository's file under the contents of the layers above it, organization first.
  BackendResult<ReachedFile> reachedFile(const ManagedRepository& repository, std::span<const JSONObject> above) const;
};

}  // namespace qv

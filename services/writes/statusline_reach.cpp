#include "writes/statusline_reach.hpp"

#include <stop_token>
#include <utility>

#include "catalog/statusline.hpp"
#include "platform/read_group.hpp"
#include "settings/layer_merge.hpp"

namespace qv {

namespace {

// The content of the target's statusline layer; a target without one contributes an empty object.
BackendResult<JSONObject> readContent(Backend& backend, const LayerTarget& target) {
  auto layer = backend.readSettings(target, SettingsKind::statusline);
  if (!layer) return std::unexpected(std::move(layer.error()));
  return std::move(layer->content);
}

}  // namespace

BackendResult<ReachedFile> StatuslineReach::reachedFile(const ManagedRepository& repository,
                                                        std::span<const JSONObject> above) const {
  auto own = readContent(*backend, LayerTarget::repository(repository.id));
  if (!own) return std::unexpected(std::move(own.error()));
  std::vector<JSONObject> contents(above.begin(), above.end());
  contents.push_back(std::move(*own));
  return ReachedFile{repository.ownerLogin + "/" + repository.name, Layers::merge(contents, Statusline::mergeRules())};
}

BackendResult<std::vector<ReachedFile>> StatuslineReach::projectFiles(const Project& project,
                                                                      const JSONObject& organizationContent) const {
  ReadGroup<BackendError> group;
  const auto repositories =
      group.start([backend = backend, id = project.id](std::stop_token) { return backend->listRepositories(id); });
  // The project's layer is read while the repositories are listed, and waited for first.
  auto projectContent = readContent(*backend, LayerTarget::project(project.id));
  if (!projectContent) return std::unexpected(std::move(projectContent.error()));
  auto listed = group.await(repositories);
  if (!listed) return std::unexpected(std::move(listed.error()));

  const JSONObject above[] = {organizationContent, *projectContent};
  std::vector<ReachedFile> files;
  files.reserve(listed->size());
  for (const ManagedRepository& repository : *listed) {
    auto file = reachedFile(repository, above);
    if (!file) return std::unexpected(std::move(file.error()));
    files.push_back(std::move(*file));
  }
  return files;
}

BackendResult<std::vector<ReachedFile>> StatuslineReach::files(const Organization& organization) const {
  auto projects = backend->listProjects(organization.id);
  if (!projects) return std::unexpected(std::move(projects.error()));
  // Read once for all projects, and also when there are none.
  auto organizationContent = readContent(*backend, LayerTarget::organization(organization.id));
  if (!organizationContent) return std::unexpected(std::move(organizationContent.error()));
  std::vector<ReachedFile> files;
  for (const Project& project : *projects) {
    auto projectFiles = this->projectFiles(project, *organizationContent);
    if (!projectFiles) return std::unexpected(std::move(projectFiles.error()));
    std::move(projectFiles->begin(), projectFiles->end(), std::back_inserter(files));
  }
  return files;
}

BackendResult<std::vector<ReachedFile>> StatuslineReach::files(const Project& project) const {
  auto organizationContent = readContent(*backend, LayerTarget::organization(project.organizationId));
  if (!organizationContent) return std::unexpected(std::move(organizationContent.error()));
  return projectFiles(project, *organizationContent);
}

BackendResult<ReachedFile> StatuslineReach::files(const ManagedRepository& repository, const Project& project) const {
  ReadGroup<BackendError> group;
  const auto read = [this](LayerTarget target) {
    return [backend = backend, target](std::stop_token) { return readContent(*backend, target); };
  };
  const auto organization = group.start(read(LayerTarget::organization(project.organizationId)));
  const auto projectLayer = group.start(read(LayerTarget::project(project.id)));
  auto organizationContent = group.await(organization);
  if (!organizationContent) return std::unexpected(std::move(organizationContent.error()));
  auto projectContent = group.await(projectLayer);
  if (!projectContent) return std::unexpected(std::move(projectContent.error()));
  const JSONObject above[] = {std::move(*organizationContent), std::move(*projectContent)};
  return reachedFile(repository, above);
}

}  // namespace qv

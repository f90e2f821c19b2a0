#pragma once
// Where the person is in the main window: the place shown, the repository open inside a project,
// the tab of each kind of page and the sheet that is up. One instance exists per run, made before
// anything else by the start-up object; the window's views and the tray menu move the window
// through it. Nothing is kept between runs: every launch starts at My settings.
//
// Each setter stores and emits `changed()` only when the new value differs (two empty optionals
// are equal), so a view that redraws on it redraws only on a real change. Lives on the
// user-interface thread only.

#include <optional>
#include <utility>

#include "backend/uuid.hpp"
#include "runtime/observable_model.hpp"
#include "shell/navigation_values.hpp"

namespace qv {

class Navigation final : public ObservableModel {
  Q_OBJECT

 public:
  using ObservableModel::ObservableModel;

  const std::optional<Destination>& destination() const { return destination_; }
  const std::optional<UUID>& repository() const { return repository_; }  // none shows the project itself
  MySettingsTab mySettingsTab() const { return mySettingsTab_; }
  MySettingsShown mySettingsShown() const { return mySettingsShown_; }
  OrganizationTab organizationTab() const { return organizationTab_; }
  ProjectTab projectTab() const { return projectTab_; }
  RepositoryTab repositoryTab() const { return repositoryTab_; }
  const std::optional<Sheet>& sheet() const { return sheet_; }

  void setDestination(std::optional<Destination> destination) { set(destination_, std::move(destination)); }
  void setRepository(std::optional<UUID> repository) { set(repository_, repository); }
  void setMySettingsTab(MySettingsTab tab) { set(mySettingsTab_, tab); }
  void setMySettingsShown(MySettingsShown shown) { set(mySettingsShown_, shown); }
  void setOrganizationTab(OrganizationTab tab) { set(organizationTab_, tab); }
  void setProjectTab(ProjectTab tab) { set(projectTab_, tab); }
  void setRepositoryTab(RepositoryTab tab) { set(repositoryTab_, tab); }
  void setSheet(std::optional<Sheet> sheet) { set(sheet_, std::move(sheet)); }

  // Opens a place. Another place than the one shown closes the open repository first; showing
  // the place already shown keeps it.
  void show(const Destination& destination);

  // The two sides of the yes/no binding through which a view presents one particular sheet:
  // whether that sheet is up, and putting it up or taking it down. Taking it down clears `sheet`
  // only while it is still that sheet; another sheet set meanwhile stays.
  bool isPresented(const Sheet& sheet) const { return sheet_ == sheet; }
  void setPresented(const Sheet& sheet, bool presented);

 private:
  std::optional<Destination> destination_ = Destination::mySettings();
  std::optional<UUID> repository_;
  MySettingsTab mySettingsTab_ = MySettingsTab::settings;
  MySettingsShown mySettingsShown_ = MySettingsShown::devices;
  OrganizationTab organizationTab_ = OrganizationTab::settings;
  ProjectTab projectTab_ = ProjectTab::repositories;
  RepositoryTab repositoryTab_ = RepositoryTab::review;
  std::optional<Sheet> sheet_;
};

}  // namespace qv

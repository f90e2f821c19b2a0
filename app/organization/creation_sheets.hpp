#pragma once
// The sheets in which a person with a workspace creates a further organization or a project.
// Each shows the workspace's notice, creates through the workspace and, once the record
// exists, hands it to `created` and closes. Closing while a creation runs (Cancel or Escape)
// stops nothing: the creation goes on and `created` still runs with its record; a sheet closes
// only itself, and only while it is still there.

#include <functional>
#include <memory>

#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/sheet_frame.hpp"
#include "organization/name_and_slug_fields.hpp"
#include "organization/organization_form.hpp"
#include "workspace/workspace_model.hpp"

namespace qv {

class NewOrganizationSheet : public SheetFrame {
  Q_OBJECT

 public:
  // `created` must not hold the sheet.
  NewOrganizationSheet(std::shared_ptr<WorkspaceModel> workspace, OrganizationForm::Created created,
                       QWidget* parent = nullptr);

  NoticeBanner* noticeBanner() const { return notice_; }
  OrganizationForm* form() const { return form_; }

 private:
  // `content` is the frame's content, filled here.
  NewOrganizationSheet(std::shared_ptr<WorkspaceModel> workspace, OrganizationForm::Created created,
                       QWidget* parent, QWidget* content);

  NoticeBanner* notice_;
  OrganizationForm* form_;
};

class NewProjectSheet : public SheetFrame {
  Q_OBJECT

 public:
  using Created = std::function<void(const Project&)>;

  // `created` must not hold the sheet.
  NewProjectSheet(std::shared_ptr<WorkspaceModel> workspace, Organization organization, Created created,
                  QWidget* parent = nullptr);

  NoticeBanner* noticeBanner() const { return notice_; }
  NameAndSlugFields* fields() const { return fields_; }
  ActionButton* submitButton() const { return submit_; }
  bool canSubmit() const;
  void submit();

 private:
  // `content` is the frame's content, filled here.
  NewProjectSheet(std::shared_ptr<WorkspaceModel> workspace, Organization organization, Created created,
                  QWidget* parent, QWidget* content);
  void render();

  std::shared_ptr<WorkspaceModel> workspace_;
  Organization organization_;
  Created created_;
  NoticeBanner* notice_;
  NameAndSlugFields* fields_;
  ActionButton* submit_;
};

}  // namespace qv

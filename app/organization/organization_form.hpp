#pragma once
// The form that creates an organization: its name and short name, and one button. It can be
// submitted while the workspace is not working, the name holds more than white space and the
// short name passes the name rule; Return in either field and the button submit alike. The
// name goes to the workspace as typed. The form never clears its fields: after a refusal the
// workspace's notice says why and the texts stay for another try.

#include <QWidget>

#include <functional>
#include <memory>

#include "kit/buttons.hpp"
#include "organization/name_and_slug_fields.hpp"
#include "workspace/workspace_model.hpp"

namespace qv {

// Whether a new organization or project may be submitted with these texts.
bool canCreate(const WorkspaceModel& workspace, const std::string& name, const std::string& slug);

class OrganizationForm : public QWidget {
  Q_OBJECT

 public:
  using Created = std::function<void(const Organization&)>;

  // `created` runs with the new organization once it exists, also when the form is gone by
  // then; it must not hold the form.
  OrganizationForm(std::shared_ptr<WorkspaceModel> workspace, const QString& action, Created created,
                   QWidget* parent = nullptr);

  NameAndSlugFields* fields() const { return fields_; }
  ActionButton* submitButton() const { return submit_; }
  bool canSubmit() const;
  void submit();

 private:
  void render();

  std::shared_ptr<WorkspaceModel> workspace_;
  Created created_;
  NameAndSlugFields* fields_;
  ActionButton* submit_;
};

}  // namespace qv

#include "organization/organization_form.hpp"

#include <QVBoxLayout>

#include "kit/loading_task.hpp"
#include "kit/submit_on_return.hpp"
#include "kit/tokens.hpp"
#include "settings/name_rules.hpp"
#include "text/unicode_text.hpp"

namespace qv {

bool canCreate(const WorkspaceModel& workspace, const std::string& name, const std::string& slug) {
  return !workspace.isWorking() && !text::trimWhitespaceAndNewlines(name).empty() && NameRule::isValid(slug);
}

OrganizationForm::OrganizationForm(std::shared_ptr<WorkspaceModel> workspace, const QString& action, Created created,
                                   QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)), created_(std::move(created)) {
  fields_ = new NameAndSlugFields(QStringLiteral("Name of the organization"),
                                  QStringLiteral("Lower case letters, digits and hyphens. Unique among all "
                                                 "organizations."),
                                  {}, {}, this);
  submit_ = new ActionButton(action, {ActionButtonStyle::Kind::primary, true, false}, this);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(Tokens::Space::l));
  stack->addWidget(fields_);
  stack->addWidget(submit_);

  connect(fields_, &NameAndSlugFields::edited, this, [this] { render(); });
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  submitOnReturn(*this, [this] { submit(); });
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

bool OrganizationForm::canSubmit() const { return canCreate(*workspace_, fields_->name(), fields_->slug()); }

void OrganizationForm::submit() {
  if (!canSubmit()) return;
  awaitInNewTask([workspace = workspace_, created = created_, name = fields_->name(),
                  slug = fields_->slug()]() -> QCoro::Task<void> {
    auto creation = workspace->createOrganization(name, slug);
    const std::optional<Organization> organization = co_await creation;
    if (organization && created) created(*organization);
  });
}

void OrganizationForm::render() { submit_->setEnabled(canSubmit()); }

}  // namespace qv

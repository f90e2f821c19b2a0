/*
 * Builds the two sheets that create an organization or a project through the workspace model. Each
 * sheet lays its notice banner and form in one column of a shared width and shows the workspace's
 * notice again on each change of the model. On success the caller's optional created callback runs
 * first, then the sheet closes itself through a QPointer, so a result arriving after the sheet is
 * gone still reaches the callback and touches no destroyed widget.
 */
#include "organization/creation_sheets.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "kit/loading_task.hpp"
#include "kit/submit_on_return.hpp"
#include "kit/tokens.hpp"

namespace qv {
namespace {

// Both sheets share this width.
constexpr int sheetWidth = 384;

// The sheet's parts, one under the other.
QVBoxLayout* column(QWidget* content) {
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(Tokens::Space::l));
  return stack;
}

// Closes `sheet` when it is still there.
void dismiss(const QPointer<SheetFrame>& sheet) {
  // The QPointer turns null once the sheet is destroyed, so a late result closes nothing.
  if (sheet) sheet->accept();
}

}  // namespace

// Delegates with a fresh content widget, which SheetFrame receives and the other constructor
// fills.
NewOrganizationSheet::NewOrganizationSheet(std::shared_ptr<WorkspaceModel> workspace, OrganizationForm::Created created,
                                           QWidget* parent)
    : NewOrganizationSheet(std::move(workspace), std::move(created), parent, new QWidget) {}

NewOrganizationSheet::NewOrganizationSheet(std::shared_ptr<WorkspaceModel> workspace, OrganizationForm::Created created,
                                           QWidget* parent, QWidget* content)
    : SheetFrame(QStringLiteral("New organization"),
                 QStringLiteral("An organization holds projects, and a project holds repositories."), sheetWidth, content,
                 parent) {
  notice_ = new NoticeBanner(content);
  form_ = new OrganizationForm(workspace, QStringLiteral("Create organization"),
                               [created = std::move(created), sheet = QPointer<SheetFrame>(this)](const Organization& made) {
                                 if (created) created(made);
                                 dismiss(sheet);
                               },
                               content);
  auto* stack = column(content);
  stack->addWidget(notice_);
  stack->addWidget(form_);
  // Return presses the form's own submit button.
  setDefaultButton(form_->submitButton());
  // Set now and again on each change, so a failure reported by the workspace shows above the form.
  connect(workspace.get(), &ObservableModel::changed, this,
          [this, model = workspace.get()] { notice_->setNotice(model->notice()); });
  notice_->setNotice(workspace->notice());
}

NewProjectSheet::NewProjectSheet(std::shared_ptr<WorkspaceModel> workspace, Organization organization, Created created,
                                 QWidget* parent)
    : NewProjectSheet(std::move(workspace), std::move(organization), std::move(created), parent, new QWidget) {}

NewProjectSheet::NewProjectSheet(std::shared_ptr<WorkspaceModel> workspace, Organization organization, Created created,
                                 QWidget* parent, QWidget* content)
    : SheetFrame(QStringLiteral("New project in ") + QString::fromStdString(organization.name),
                 QStringLiteral("A project groups repositories that share settings."), sheetWidth, content, parent),
      workspace_(std::move(workspace)),
      organization_(std::move(organization)),
      created_(std::move(created)) {
  notice_ = new NoticeBanner(content);
  fields_ = new NameAndSlugFields(QStringLiteral("Name of the project"),
                                  QStringLiteral("Lower case letters, digits and hyphens. Unique in the organization."),
                                  {}, {}, content);
  submit_ = new ActionButton(QStringLiteral("Create project"), {ActionButtonStyle::Kind::primary, true, false}, content);
  auto* stack = column(content);
  stack->addWidget(notice_);
  stack->addWidget(fields_);
  stack->addWidget(submit_);
  setDefaultButton(submit_);
  // Each edit and each workspace change re-runs render, keeping the button's state in step with
  // canCreate.
  connect(fields_, &NameAndSlugFields::edited, this, [this] { render(); });
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  // Return goes through submit, whose check makes Return with unusable fields do nothing.
  submitOnReturn(*this, [this] { submit(); });
  connect(workspace_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

bool NewProjectSheet::canSubmit() const { return canCreate(*workspace_, fields_->name(), fields_->slug()); }

void NewProjectSheet::submit() {
  if (!canSubmit()) return;
  // Captures copies and a QPointer, so the task can end after the sheet is closed or destroyed;
  // name and slug are read at submission, not when creation finishes.
  awaitInNewTask([workspace = workspace_, organization = organization_, created = created_,
                  sheet = QPointer<SheetFrame>(this), name = fields_->name(),
                  slug = fields_->slug()]() -> QCoro::Task<void> {
    auto creation = workspace->createProject(name, slug, organization);
    const std::optional<Project> project = co_await creation;
    // No project means the creation failed; the sheet stays open and its render shows whatever
    // notice the workspace then holds.
    if (!project) co_return;
    if (created) created(*project);
    dismiss(sheet);
  });
}

void NewProjectSheet::render() {
  notice_->setNotice(workspace_->notice());
  submit_->setEnabled(canSubmit());
}

}  // namespace qv

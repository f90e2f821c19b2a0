#include "organization/organization_settings_page.hpp"

#include <QStringList>

#include <utility>

#include "catalog/agents_page.hpp"
#include "catalog/hooks_page.hpp"
#include "catalog/mcp_page.hpp"
#include "catalog/plugins_page.hpp"
#include "catalog/rules_page.hpp"
#include "catalog/skills_page.hpp"
#include "editor/layer_editor_view.hpp"
#include "kit/tokens.hpp"
#include "members/invite_views.hpp"
#include "statusline/statusline_editor.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QStringList tabTitles() {
  QStringList titles;
  for (OrganizationTab tab : all<OrganizationTab>()) titles << qt(title(tab));
  return titles;
}

}  // namespace

OrganizationSettingsPage::OrganizationSettingsPage(Organization organization, std::shared_ptr<AppModel> app,
                                                   Navigation& navigation, QWidget* parent)
    : QWidget(parent),
      organization_(std::move(organization)),
      app_(std::move(app)),
      navigation_(navigation),
      redraw_(new QueuedRender(this, [this] { render(); })),
      stack_(new QVBoxLayout(this)),
      badgeSlot_(new QHBoxLayout),
      tabs_(new SegmentedControl(tabTitles())),
      tabRoom_(new TabRoom) {
  pageBackground(*this);
  const int inset = px(Tokens::Space::xl);
  stack_->setContentsMargins(inset, inset, inset, inset);
  stack_->setSpacing(px(Tokens::Space::l));

  auto* badgeArea = new QWidget;
  badgeArea->setLayout(badgeSlot_);
  badgeSlot_->setContentsMargins(0, 0, 0, 0);
  header_ = new PageHeader(QString(), QStringLiteral("Shared by every repository of the organization."), badgeArea);
  stack_->addWidget(header_);

  // The tabs keep their natural width, however wide the page; they wrap where it is narrower.
  tabs_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  stack_->addWidget(tabs_, 0, Qt::AlignLeft);
  connect(tabs_, &SegmentedControl::currentChanged, this, [this](int index) {
    navigation_.setOrganizationTab(all<OrganizationTab>().at(static_cast<std::size_t>(index)));
  });

  stack_->addWidget(tabRoom_, 1);

  connect(&navigation_, &ObservableModel::changed, redraw_, &QueuedRender::request);
  connect(app_.get(), &ObservableModel::changed, this, &OrganizationSettingsPage::followWorkspace);
  followWorkspace();
  setOrganization(organization_);
  renderNow();
}

void OrganizationSettingsPage::setOrganization(Organization organization) {
  organization_ = std::move(organization);
  const QString name = qt(organization_.name);
  setWindowTitle(name);
  header_->setTitle(QStringLiteral("Settings of ") + name);
  redraw_->request();
}

void OrganizationSettingsPage::followWorkspace() {
  workspace_.follow(app_->workspace(), redraw_, [redraw = redraw_] { redraw->request(); });
  redraw_->request();
}

void OrganizationSettingsPage::renderNow() { redraw_->now(); }

void OrganizationSettingsPage::render() {
  const LayerTarget target = LayerTarget::organization(organization_.id);

  const auto role = app_->workspace()->roleInOrganization(organization_.id);
  if (role != badgeRole_ || (role && badge_ == nullptr)) {
    badgeRole_ = role;
    delete badge_;
    badge_ = nullptr;
    if (role) {
      badge_ = new Badge(QStringLiteral("You are ") + roleTitle(*role).toLower(), Tone::neutral);
      badgeSlot_->addWidget(badge_);
    }
  }

  const OrganizationTab tab = navigation_.organizationTab();
  tabs_->setCurrentIndex(static_cast<int>(tab));
  // Only a known viewer is refused; without a role the backend decides on a save.
  const Shown shown{organization_.id, tab, app_->role(target) != MemberRole::viewer};
  if (shown_ == shown) return;
  shown_ = shown;
  delete editor_;
  editor_ = makeEditor(tab, shown.canEdit);
  tabRoom_->tabs()->addWidget(editor_);
  tabRoom_->tabs()->setCurrentWidget(editor_);
}

QWidget* OrganizationSettingsPage::makeEditor(OrganizationTab tab, bool canEdit) {
  const LayerTarget target = LayerTarget::organization(organization_.id);
  const QString reach = QStringLiteral("every repository of ") + qt(organization_.name);
  // An organization's layer has no layer below it.
  switch (tab) {
    case OrganizationTab::settings:
      return new LayerEditorView(app_->layerEditorModel(target), canEdit, navigation_);
    case OrganizationTab::statusline:
      return new StatuslineEditor(app_->statuslineBuilderModel(target), canEdit, navigation_);
    case OrganizationTab::skills: return new SkillsPage(app_->skillsModel(target, {}), canEdit, reach);
    case OrganizationTab::agents: return new AgentsPage(app_->agentsModel(target, {}), canEdit, reach);
    case OrganizationTab::hooks: return new HooksPage(app_->hooksModel(target, {}), canEdit, reach);
    case OrganizationTab::rules: return new RulesPage(app_->rulesModel(target, {}), canEdit, reach);
    case OrganizationTab::mcp: return new McpPage(app_->mcpModel(target, {}), canEdit, reach);
    case OrganizationTab::plugins: break;
  }
  return new PluginsPage(app_->pluginsModel(target, {}), canEdit, reach, false);
}

}  // namespace qv

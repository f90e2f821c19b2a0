/*
 * Builds a project's page: a header with an add button, a tab picker, a second picker for the
 * Settings and Statusline tabs, and a stacked area whose tab contents are made on first visit and
 * then cached. Every change of the navigation, the application model, the workspace or the
 * project's sync models calls render. It starts the load once per project and drops the cached
 * contents when the edit permission flips. It also sets both pickers without echoing their signals
 * and refreshes the Repositories tab and the settings banner wherever those were made. Buttons
 * only set the navigation's sheet, and the presenters made in the constructor raise and lower the
 * dialogs.
 */
#include "project/project_page.hpp"

#include <QSignalBlocker>

#include <algorithm>

#include "catalog/agents_page.hpp"
#include "catalog/hooks_page.hpp"
#include "catalog/mcp_page.hpp"
#include "catalog/plugins_page.hpp"
#include "catalog/rules_page.hpp"
#include "catalog/skills_page.hpp"
#include "ci/ci_config_sheet.hpp"
#include "ci/ci_write_sheet.hpp"
#include "ci/github_page.hpp"
#include "context/project_context_page.hpp"
#include "editor/layer_editor_view.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/sheet_frame.hpp"
#include "kit/tab_order.hpp"
#include "kit/tokens.hpp"
#include "project/add_repository_sheet.hpp"
#include "project/project_parts.hpp"
#include "project/repositories_comparison_view.hpp"
#include "project/write_all_sheet.hpp"
#include "runtime/task_group.hpp"
#include "runtime/task_handle.hpp"
#include "statusline/statusline_editor.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

using ProjectParts::column;
using ProjectParts::qtext;

// The widest a reading column grows; on a wider page the trailing stretch in readingColumn takes
// the rest.
constexpr int columnWidth = 704;

// A picker sized to its content, one segment per title; it wraps where the page is narrower.
SegmentedControl* picker(const std::vector<QString>& titles, QWidget* parent) {
  auto* picker = new SegmentedControl(QStringList(titles.begin(), titles.end()), parent);
  // Maximum horizontally: the picker never grows past its size hint, so it is not stretched across
  // the page.
  picker->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  return picker;
}

// A vertically scrolling column at most 704 wide, at the leading edge of the whole width.
QScrollArea* readingColumn(QVBoxLayout*& stack) {
  auto* inner = new QWidget;
  inner->setMaximumWidth(columnWidth);
  // `stack` is an out-parameter: the caller receives the column's layout to fill, while the scroll
  // area is what it adds to the page.
  stack = column(inner, static_cast<int>(Tokens::Space::l));
  auto* outer = new QWidget;
  auto* line = new QHBoxLayout(outer);
  line->setContentsMargins(0, 0, 0, 0);
  // Stretch 1 against the trailing stretch 0 lets the column take the free width up to 704, and
  // only the remainder goes to the stretch.
  line->addWidget(inner, 1, Qt::AlignTop);
  line->addStretch(0);
  pageBackground(*outer);
  auto* area = new QScrollArea;
  area->setWidget(outer);
  // Resizable, so the outer widget follows the viewport's width and the column can shrink below
  // 704 on a narrow page.
  area->setWidgetResizable(true);
  scrollTabVertically(*area);
  return area;
}

}  // namespace

QString ProjectPage::title(Shown shown) {
  // These titles are also the shown bar's segments: index 0 is repositories and 1 is layer, the
  // same mapping the constructor's handler uses.
  return shown == Shown::repositories ? QStringLiteral("In the repositories") : QStringLiteral("Of the project");
}

ProjectPage::ProjectPage(Project project, Shown shown, std::shared_ptr<AppModel> app, Navigation& navigation,
                         OpenAddress open, QWidget* parent)
    : QWidget(parent),
      project_(std::move(project)),
      shown_(shown),
      app_(std::move(app)),
      navigation_(navigation),
      open_(std::move(open)) {
  setWindowTitle(qtext(project_.name));
  pageBackground(*this);
  auto* page = column(this, static_cast<int>(Tokens::Space::l));
  const int margin = static_cast<int>(Tokens::Space::xl);
  page->setContentsMargins(margin, margin, margin, margin);

  addRepositories_ = new ActionButton(QStringLiteral("Add repositories"), {ActionButtonStyle::Kind::primary, false, false});
  addRepositories_->setSymbol("plus");
  // The click only names the sheet in the navigation; the presenter made in presentSheets opens
  // the dialog.
  connect(addRepositories_, &QPushButton::clicked, this, [this] { showSheet(Sheet::addRepositories(project_.id)); });
  header_ = new PageHeader(qtext(project_.name), subtitle(), addRepositories_, this);

  std::vector<QString> tabTitles;
  for (ProjectTab tab : all<ProjectTab>()) tabTitles.push_back(QString::fromUtf8(qv::title(tab).data()));
  tabs_ = picker(tabTitles, this);
  tabs_->setAccessibleName(QString());
  shownBar_ = picker({title(Shown::repositories), title(Shown::layer)}, this);
  // The index counts into all<ProjectTab>() in the same order as the titles above; setting the
  // navigation fires its change signal, and render then shows the tab.
  connect(tabs_, &SegmentedControl::currentChanged, this,
          [this](int index) { navigation_.setProjectTab(all<ProjectTab>()[static_cast<std::size_t>(index)]); });
  connect(shownBar_, &SegmentedControl::currentChanged, this, [this](int index) {
    // shown_ is the page's own state rather than the navigation's, so nothing else triggers a
    // redraw and render is called directly.
    shown_ = index == 0 ? Shown::repositories : Shown::layer;
    render();
  });

  auto* tabRoom = new TabRoom(this);
  stack_ = tabRoom->tabs();
  page->addWidget(header_);
  page->addWidget(tabs_, 0, Qt::AlignLeft);
  page->addWidget(shownBar_, 0, Qt::AlignLeft);
  page->addWidget(tabRoom, 1);

  connect(&navigation_, &ObservableModel::changed, this, [this] { render(); });
  connect(app_.get(), &ObservableModel::changed, this, [this] { render(); });
  // The presenters are set up before the first render, so a sheet the navigation already names is
  // raised with the page.
  presentSheets();
  // The first render picks the starting tab's content and starts the load.
  render();
}

QString ProjectPage::subtitle() const {
  // With no organization found for the project the subtitle falls back to "A project.".
  if (const auto organization = app_->workspace()->organizationOfProject(project_)) {
    return QStringLiteral("A project of ") + qtext(organization->name) + QStringLiteral(".");
  }
  return QStringLiteral("A project.");
}

bool ProjectPage::canEdit() const {
  const auto role = app_->role(LayerTarget::project(project_.id));
  // An empty role (none on record) counts as editable; only viewer is refused.
  return !role || *role != MemberRole::viewer;
}

std::optional<std::vector<ManagedRepository>> ProjectPage::repositories() const {
  const auto& all = app_->workspace()->repositories();
  const auto found = all.find(project_.id);
  // nullopt means the workspace holds no list for the project yet, which differs from a loaded
  // empty list: the Repositories tab shows progress for the first and the empty card for the
  // second.
  if (found == all.end()) return std::nullopt;
  return found->second;
}

// Static and taking shared pointers by value, so the coroutine keeps the models alive rather than
// the page.
QCoro::Task<void> ProjectPage::load(std::shared_ptr<AppModel> app, std::shared_ptr<WorkspaceModel> workspace,
                                    Project project) {
  auto loading = workspace->loadRepositories(project);
  co_await loading;
  // The reviews start only after the load has finished, so refreshAll finds the project's list; if
  // the load left none, refreshAll returns at once.
  auto reviewing = refreshAll(std::move(app), std::move(project));
  co_await reviewing;
}

QCoro::Task<void> ProjectPage::refreshAll(std::shared_ptr<AppModel> app, Project project) {
  const auto& all = app->workspace()->repositories();
  const auto found = all.find(project.id);
  if (found == all.end()) co_return;
  // A copy of the list, not a reference into the workspace's map.
  const std::vector<ManagedRepository> listed = found->second;
  std::vector<QCoro::Task<void>> reviews;
  reviews.reserve(listed.size());
  // All refreshes are started before any is awaited, so they run side by side; with no
  // repositories awaitAll gets an empty vector.
  for (const ManagedRepository& repository : listed) reviews.push_back(app->repositorySyncModel(repository, project)->refresh());
  co_await awaitAll(reviews);
}

void ProjectPage::render() {
  // Rebound on every render, so a replaced workspace model or a changed set of sync models is
  // followed from then on.
  workspace_.follow(app_->workspace(), this, [this] { render(); });
  followed_.follow(app_->repositorySyncModels(project_)(), this, [this] { render(); });
  // The load runs when the page is shown and again for another project; a tab change does not.
  loadingTask(*this, project_.id, [app = app_, workspace = workspace_.model(), project = project_]() -> QCoro::Task<void> {
    auto loading = load(app, workspace, project);
    co_await loading;
  });

  const bool edit = canEdit();
  // Only a flip from an earlier render counts; on the first render drawnCanEdit_ is empty and
  // nothing is deleted.
  if (drawnCanEdit_ && *drawnCanEdit_ != edit) {
    // The embedded pages take whether the person may edit when they are made.
    for (auto& [tab, content] : tabContents_) delete content;
    for (auto& [key, content] : layerContents_) delete content;
    tabContents_.clear();
    layerContents_.clear();
    // These point into the deleted contents; nulling them keeps the two render steps at the end
    // from touching freed widgets and lets tabContent make fresh ones.
    repositoriesColumn_ = nullptr;
    repositoriesNotice_ = nullptr;
    repositoriesProgress_ = nullptr;
    rows_ = nullptr;
    lookAgain_ = nullptr;
    settingsColumn_ = nullptr;
  }
  drawnCanEdit_ = edit;
  // Redrawn each time, so a change of the project's organization reaches the header.
  if (header_->subtitleView() != nullptr) header_->subtitleView()->setText(subtitle());

  const ProjectTab tab = navigation_.projectTab();
  {
    // Blocked so that setting the index does not fire currentChanged, which would write the tab
    // back into the navigation.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(static_cast<int>(tab));
  }
  // The header's add button appears only on the Repositories tab and only for someone who may
  // edit.
  addRepositories_->setVisible(tab == ProjectTab::repositories && edit);
  const bool picksShown = tab == ProjectTab::settings || tab == ProjectTab::statusline;
  shownBar_->setVisible(picksShown);
  {
    const QSignalBlocker quiet(shownBar_);
    shownBar_->setCurrentIndex(shown_ == Shown::repositories ? 0 : 1);
  }
  // tabContent makes the content on the first visit and returns the cached widget afterwards.
  stack_->setCurrentWidget(tabContent(tab));
  // Each part is refreshed whenever it was made, even while another tab is current, so it is up to
  // date when shown again.
  if (repositoriesColumn_ != nullptr) renderRepositoriesTab();
  if (settingsColumn_ != nullptr) renderInRepositories();
}

QWidget* ProjectPage::content() const { return stack_->currentWidget(); }

QWidget* ProjectPage::tabContent(ProjectTab tab) {
  const bool picksShown = tab == ProjectTab::settings || tab == ProjectTab::statusline;
  if (picksShown) {
    // Keyed by tab and shown_, so each of the two views of Settings and Statusline is made once
    // and kept; switching the shown bar back finds the earlier widget.
    const auto key = std::make_pair(tab, shown_);
    auto found = layerContents_.find(key);
    if (found != layerContents_.end()) return found->second;
    const SettingsKind kind = tab == ProjectTab::settings ? SettingsKind::settings : SettingsKind::statusline;
    QWidget* made = shown_ == Shown::layer ? makeLayer(kind) : makeInRepositories(kind);
    addTabContent(made);
    layerContents_.emplace(key, made);
    return made;
  }
  auto found = tabContents_.find(tab);
  if (found != tabContents_.end()) return found->second;
  QWidget* made = nullptr;
  switch (tab) {
    case ProjectTab::repositories: made = makeRepositoriesTab(); break;
    case ProjectTab::gitHub:
      // The GitHub page and the others take canEdit() at construction; this is why render drops
      // the cache when the permission changes.
      made = new GitHubPage(app_->projectCIModel(project_), canEdit(), navigation_, open_, app_->workspace().get());
      break;
    case ProjectTab::context: made = new ProjectContextPage(app_->projectContextModel(project_), navigation_); break;
    // Every other tab is a catalog page.
    default: made = makeCatalogPage(tab); break;
  }
  addTabContent(made);
  tabContents_.emplace(tab, made);
  return made;
}

void ProjectPage::addTabContent(QWidget* content) {
  stack_->addWidget(content);
  // A tab's content is made when first shown, its banners and loaded parts later still: the
  // keyboard meets them as they stand, top to bottom, right after the strips above them.
  keepInLayoutOrder(*content, *shownBar_->segment(shownBar_->count() - 1));
}

QWidget* ProjectPage::makeRepositoriesTab() {
  // Sets repositoriesColumn_, which is how render knows this tab was made and must be refreshed.
  QScrollArea* area = readingColumn(repositoriesColumn_);
  repositoriesNotice_ = new NoticeBanner;
  repositoriesProgress_ = new BusyIndicator;
  // Rows makes one RepositoryRow per entry; a row's activation opens that repository through the
  // navigation by its id.
  rows_ = new Rows<Entry>({}, [this](const Entry& entry) {
    auto* row = new RepositoryRow(entry.repository, app_->repositorySyncModel(entry.repository, project_));
    connect(row, &RepositoryRow::activated, this, [this, id = entry.id] { navigation_.setRepository(id); });
    return row;
  });
  lookAgain_ = makeLookAgain();
  repositoriesColumn_->addWidget(repositoriesNotice_);
  repositoriesColumn_->addWidget(repositoriesProgress_, 0, Qt::AlignLeft);
  // The empty state and the write banner come and go at index 2.
  repositoriesColumn_->addWidget(rows_);
  repositoriesColumn_->addWidget(lookAgain_, 0, Qt::AlignLeft);
  repositoriesColumn_->addStretch(1);
  return area;
}

void ProjectPage::renderRepositoriesTab() {
  const auto listed = repositories();
  const bool edit = canEdit();
  repositoriesNotice_->setNotice(workspace_->notice());
  // The busy indicator shows only while the list has not loaded.
  repositoriesProgress_->setVisible(!listed);

  // Only a loaded, empty list counts as empty; while loading neither the card nor the rows show.
  const bool isEmpty = listed && listed->empty();
  if (!isEmpty && emptyCard_) {
    delete emptyCard_;
    // The pointers into the deleted card are cleared so the accessors report no empty state.
    empty_ = nullptr;
    emptyButton_ = nullptr;
  }
  if (isEmpty && !emptyCard_) {
    // A viewer gets no button and a different text.
    emptyButton_ = nullptr;
    if (edit) {
      emptyButton_ = new ActionButton(QStringLiteral("Add repositories"), {ActionButtonStyle::Kind::secondary, false, false});
      connect(emptyButton_, &QPushButton::clicked, this, [this] { showSheet(Sheet::addRepositories(project_.id)); });
    }
    empty_ = new EmptyState("shippingbox", QStringLiteral("No repositories yet"),
                            edit ? QStringLiteral("Add the repositories whose Claude Code settings this project keeps in "
                                                  "line.")
                                 : QStringLiteral("An editor of the project can add repositories."),
                            emptyButton_);
    emptyCard_ = card(empty_, Tokens::Space::l);
    repositoriesColumn_->insertWidget(2, emptyCard_);
  }

  // Zero unless the list is loaded, non-empty and the person may edit, so the banner never shows
  // beside the empty card.
  const std::size_t count = listed && !listed->empty() && edit ? repositoriesWithChanges() : 0;
  // Rebuilt only when the count changes or the banner's presence disagrees with it; for example, a
  // count staying at 3 with the banner present keeps it, while 3 to 2 replaces it.
  if (count != writeBannerCount_ || (count > 0) != !writeBanner_.isNull()) {
    delete writeBanner_;
    writeBanner_ = makeWriteBanner(count);
    if (writeBanner_) repositoriesColumn_->insertWidget(2, writeBanner_);
    writeBannerCount_ = count;
  }

  std::vector<Entry> entries;
  // value_or an empty list, so while loading the rows are cleared.
  for (const ManagedRepository& repository : listed.value_or(std::vector<ManagedRepository>{})) {
    entries.push_back({repository.id, repository});
  }
  rows_->setItems(entries);
  // A kept row shows the record as the workspace holds it now, with the model held for it.
  const auto views = rows_->rowViews();
  // Rows and entries are paired by position; the bound on both sizes keeps a shorter list of row
  // views from being overrun.
  for (std::size_t index = 0; index < views.size() && index < entries.size(); ++index) {
    if (auto* row = qobject_cast<RepositoryRow*>(views[index])) {
      row->setRepository(entries[index].repository, app_->repositorySyncModel(entries[index].repository, project_));
    }
  }
  const bool hasRepositories = listed && !listed->empty();
  // Rows and the look-again button are hidden while loading and when the list is empty.
  rows_->setVisible(hasRepositories);
  lookAgain_->setVisible(hasRepositories);
}

std::size_t ProjectPage::repositoriesWithChanges() const {
  std::size_t count = 0;
  // repositorySyncModels returns something callable; the call yields the current models of the
  // project.
  for (const auto& model : app_->repositorySyncModels(project_)()) {
    // Counted as if nothing were chosen to be written over; not reviewed yet counts not.
    if (model->review() && model->review()->hasChanges()) ++count;
  }
  return count;
}

Banner* ProjectPage::makeWriteBanner(std::size_t count) {
  if (count == 0) return nullptr;
  auto* write = new ActionButton(QStringLiteral("Review and write to all"), {ActionButtonStyle::Kind::primary, false, false});
  connect(write, &QPushButton::clicked, this, [this] { showSheet(Sheet::writeAll(project_.id)); });
  // Wording::count gets the singular and plural phrasings and chooses between them by count.
  const std::string text = Wording::count(static_cast<std::int64_t>(count), "repository has", "changes to write",
                                          std::nullopt, "repositories have") + ".";
  return new Banner(qtext(text), Tone::accent, write);
}

ActionButton* ProjectPage::makeLookAgain() {
  auto* button = new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false});
  button->setToolTip(QStringLiteral("Reads the file of every repository on GitHub again"));
  // Captures the app and project by value, not the page, so the refresh runs on even if the page
  // is destroyed; the stop token is not used.
  connect(button, &QPushButton::clicked, this, [app = app_, project = project_] {
    TaskHandle::start([app, project](std::stop_token) { return refreshAll(app, project); });
  });
  return button;
}

QWidget* ProjectPage::makeInRepositories(SettingsKind kind) {
  QVBoxLayout* stack = nullptr;
  QScrollArea* area = readingColumn(stack);
  stack->setSpacing(static_cast<int>(Tokens::Space::m));
  // Only the Settings view keeps a banner column; its banner state is reset so
  // renderInRepositories inserts a fresh banner into the new column.
  if (kind == SettingsKind::settings) {
    settingsColumn_ = stack;
    settingsBanner_ = nullptr;
    settingsBannerCount_ = 0;
  }
  // canEdit() is fixed when the view is made.
  stack->addWidget(new RepositoriesComparisonView(app_->comparisonModel(project_), kind, canEdit()));
  stack->addWidget(makeLookAgain(), 0, Qt::AlignLeft);
  stack->addStretch(1);
  return area;
}

void ProjectPage::renderInRepositories() {
  const std::size_t count = canEdit() ? repositoriesWithChanges() : 0;
  if (count == settingsBannerCount_ && (count > 0) == !settingsBanner_.isNull()) return;
  delete settingsBanner_;
  settingsBanner_ = makeWriteBanner(count);
  // Inserted at 0, above the comparison view.
  if (settingsBanner_) settingsColumn_->insertWidget(0, settingsBanner_);
  settingsBannerCount_ = count;
}

QWidget* ProjectPage::makeLayer(SettingsKind kind) {
  // The project's own layers, saved by their editors; the page adds no save of its own.
  const LayerTarget target = LayerTarget::project(project_.id);
  if (kind == SettingsKind::settings) return new LayerEditorView(app_->layerEditorModel(target), canEdit(), navigation_);
  return new StatuslineEditor(app_->statuslineBuilderModel(target), canEdit(), navigation_);
}

QWidget* ProjectPage::makeCatalogPage(ProjectTab tab) {
  const LayerTarget target = LayerTarget::project(project_.id);
  // The organization's layer lies beneath the project's, passed to every catalog model.
  const std::vector<LayerTarget> lower = {LayerTarget::organization(project_.organizationId)};
  const bool edit = canEdit();
  const QString reach = QStringLiteral("every repository of ") + qtext(project_.name);
  switch (tab) {
    case ProjectTab::skills: return new SkillsPage(app_->skillsModel(target, lower), edit, reach);
    case ProjectTab::agents: return new AgentsPage(app_->agentsModel(target, lower), edit, reach);
    case ProjectTab::hooks: return new HooksPage(app_->hooksModel(target, lower), edit, reach);
    case ProjectTab::rules: return new RulesPage(app_->rulesModel(target, lower), edit, reach);
    case ProjectTab::mcp: return new McpPage(app_->mcpModel(target, lower), edit, reach);
    case ProjectTab::plugins:
    // Plugins and any tab not listed above fall to the plugins page.
    default: return new PluginsPage(app_->pluginsModel(target, lower), edit, reach, false, {});
  }
}

void ProjectPage::showSheet(const Sheet& sheet) { navigation_.setSheet(sheet); }

void ProjectPage::presentSheets() {
  const UUID id = project_.id;
  presenters_.push_back(SheetPresenter::forValue(*this, navigation_, Sheet::addRepositories(id), [this] {
    return new AddRepositorySheet(project_, app_, navigation_, open_);
  }));
  presenters_.push_back(SheetPresenter::forValue(*this, navigation_, Sheet::writeAll(id),
                                                 [this] { return new WriteAllSheet(project_, app_); }));
  presenters_.push_back(SheetPresenter::forValue(*this, navigation_, Sheet::ciWrite(id), [this] {
    return new CIWriteSheet(app_->projectCIModel(project_));
  }));
  // The CI configuration of any repository: up while the navigation names one, taken down only
  // while it still does.
  Navigation& navigation = navigation_;
  presenters_.push_back(new SheetPresenter(
      *this, navigation,
      [&navigation]() -> std::optional<Sheet> {
        const auto& sheet = navigation.sheet();
        if (sheet && sheet->kind == Sheet::Case::ciConfig) return sheet;
        return std::nullopt;
      },
      [this](const Sheet& sheet) -> QDialog* {
        const auto listed = repositories().value_or(std::vector<ManagedRepository>{});
        const auto ours = std::ranges::find(listed, sheet.id, &ManagedRepository::id);
        // An id that is not among the project's repositories gets an empty frame instead of a
        // configuration sheet.
        if (ours == listed.end()) return new SheetFrame(QString(), std::nullopt, ProjectParts::sheetWidth, nullptr);
        return new CIConfigSheet(app_->ciConfigModel(*ours, project_));
      },
      [&navigation](const Sheet&) {
        const auto& sheet = navigation.sheet();
        if (sheet && sheet->kind == Sheet::Case::ciConfig) navigation.setSheet(std::nullopt);
      }));
}

ActionButton* ProjectPage::addRepositoriesButton() const {
  // Visibility relative to the page, so the answer does not depend on whether the page itself is
  // on screen; const_cast because isVisibleTo takes a non-const pointer.
  return addRepositories_->isVisibleTo(const_cast<ProjectPage*>(this)) ? addRepositories_ : nullptr;
}

std::vector<RepositoryRow*> ProjectPage::rows() const {
  std::vector<RepositoryRow*> shown;
  // Empty before the tab is made and while the rows are hidden (loading or no repositories).
  if (rows_ == nullptr || !rows_->isVisibleTo(const_cast<ProjectPage*>(this))) return shown;
  for (QWidget* view : rows_->rowViews()) {
    if (auto* row = qobject_cast<RepositoryRow*>(view)) shown.push_back(row);
  }
  return shown;
}

QDialog* ProjectPage::sheet() const {
  // Returns the first presenter's open dialog.
  for (SheetPresenter* presenter : presenters_) {
    if (presenter->sheet() != nullptr) return presenter->sheet();
  }
  return nullptr;
}

}  // namespace qv

/*
 * Shows one managed repository: a back link with its shortcuts, a header with state badge and
 * languages line, the tabs, and a tab room that shows either the scrolling review or one editor or
 * catalog page. Changes of the app, the navigation, the current sync model and the workspace
 * request a queued render. render() takes the sync model the app gives for the current record,
 * follows it, starts its refresh keyed by the record, then redraws header, review and tab. The tab
 * page is kept between renders and made anew only when its tab, model or edit right changes; a
 * save from a tab page refreshes the review only after the layer was stored.
 */
#include "repository/repository_page.hpp"

#include <QHBoxLayout>
#include <QKeySequence>

#include "catalog/agents_page.hpp"
#include "catalog/hooks_page.hpp"
#include "catalog/mcp_page.hpp"
#include "catalog/plugins_page.hpp"
#include "catalog/rules_page.hpp"
#include "catalog/skills_page.hpp"
#include "context/context_page.hpp"
#include "editor/layer_editor_view.hpp"
#include "kit/language_summary.hpp"
#include "kit/loading_task.hpp"
#include "kit/notices.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"
#include "overview/overview.hpp"
#include "repository/repository_row.hpp"
#include "review/review_texts.hpp"
#include "statusline/statusline_editor.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

// Truncates toward zero, so 7.9 gives 7 pixels.
int px(double length) { return static_cast<int>(length); }

// The review's column is at most this wide, at the leading edge.
constexpr int reviewWidth = 704;
// Passed to every catalog page as the words naming where its settings apply.
const QString reach = QStringLiteral("this repository");

// Saves the layer, and reviews the repository again only when a layer was stored. Parameters,
// not captures: the coroutine keeps its own copies of both models.
QCoro::Task<void> saveThenReview(std::shared_ptr<LayerEditorModel> editor, std::shared_ptr<RepositorySyncModel> sync) {
  auto saving = editor->save();
  const bool saved = co_await saving;
  // A failed or refused save leaves the review as it is; no refresh runs.
  if (!saved) co_return;
  auto refreshing = sync->refresh();
  co_await refreshing;
}

// Each call of the action starts a new coroutine with its own copies of both shared pointers.
SaveAction saveAction(std::shared_ptr<LayerEditorModel> editor, std::shared_ptr<RepositorySyncModel> sync) {
  return [editor = std::move(editor), sync = std::move(sync)] { return saveThenReview(editor, sync); };
}

// Titles follow all<RepositoryTab>() order, which is how tab indexes map to tabs in the
// constructor and in render.
QStringList tabTitles() {
  QStringList titles;
  for (RepositoryTab tab : all<RepositoryTab>()) titles << toQt(title(tab));
  return titles;
}

// Keeps only the names, in the order found.
std::vector<std::string> names(const std::vector<SkillsDetection::Found>& found) {
  std::vector<std::string> out;
  for (const auto& each : found) out.push_back(each.name);
  return out;
}

}  // namespace

RepositoryPage::RepositoryPage(std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
                               ManagedRepository repository, Project project, QWidget* parent)
    : QWidget(parent),
      app_(std::move(app)),
      navigation_(navigation),
      open_(std::move(open)),
      repository_(std::move(repository)),
      project_(std::move(project)),
      model_(app_->repositorySyncModel(repository_, project_)),
      render_(new QueuedRender(this, [this] { render(); })),
      back_(new TextLinkButton(toQt(project_.name))),
      badgeSlot_(new QWidget),
      languages_(plainTextLabel({}, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText)),
      tabs_(new SegmentedControl(tabTitles())),
      tabRoom_(new TabRoom),
      content_(tabRoom_->tabs()),
      reviewScroll_(new QScrollArea),
      review_(new RepositoryReview(app_, navigation_, open_, model_, mayEdit())) {
  // Outer column: back link, header, languages line, tabs, then the tab room taking the remaining
  // height.
  pageBackground(*this);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(px(Tokens::Space::xl), px(Tokens::Space::xl), px(Tokens::Space::xl), px(Tokens::Space::xl));
  stack->setSpacing(px(Tokens::Space::l));

  back_->setSymbol("chevron.left");
  back_->setAccessibleName(QStringLiteral("Back to ") + toQt(project_.name));
  connect(back_, &QPushButton::clicked, this, &RepositoryPage::back);
  // Both shortcuts act across the window and call back, which does nothing unless the page is
  // shown.
  for (const QKeySequence& keys : {QKeySequence(QStringLiteral("Ctrl+[")), QKeySequence(QKeySequence::Back)}) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &RepositoryPage::back);
  }
  stack->addWidget(back_, 0, Qt::AlignLeft);

  // A bare horizontal layout in the slot, so renderHeader can add the badge to it.
  new QHBoxLayout(badgeSlot_);
  badgeSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  header_ = new PageHeader(toQt(repository_.fullName()), subtitle(repository_, project_), badgeSlot_);
  stack->addWidget(header_);

  // The languages line: the code symbol (a picture only) beside the text.
  languages_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  languagesRow_ = new QWidget;
  auto* languagesLine = new QHBoxLayout(languagesRow_);
  languagesLine->setContentsMargins(0, 0, 0, 0);
  languagesLine->setSpacing(px(Tokens::Space::xs));
  auto* symbol = new QLabel;
  // The symbol's side equals the label font's line height, so it matches the text.
  const int side = QFontMetrics(languages_->font()).height();
  Symbols::show(*symbol, "chevron.left.forwardslash.chevron.right", Tokens::Colors::secondaryText, side);
  languagesLine->addWidget(symbol);
  languagesLine->addWidget(languages_, 1);
  stack->addWidget(languagesRow_);

  // The tabs keep their natural width, however wide the page; they wrap where it is narrower.
  tabs_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  // Picking a tab writes it to navigation, whose change then requests a render that shows it.
  tabs_->setCurrentIndex(static_cast<int>(navigation_.repositoryTab()));
  connect(tabs_, &SegmentedControl::currentChanged, this,
          [this](int index) { navigation_.setRepositoryTab(all<RepositoryTab>().at(static_cast<std::size_t>(index))); });
  stack->addWidget(tabs_, 0, Qt::AlignLeft);

  // The review's column keeps to its greatest width at the leading edge; the rest shows the page.
  auto* area = new QWidget;
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(0, 0, 0, 0);
  // The review stretches up to 704 pixels; the trailing stretch takes any width beyond that.
  review_->setMaximumWidth(reviewWidth);
  row->addWidget(review_, 1, Qt::AlignTop);
  row->addStretch(0);
  reviewScroll_->setWidget(area);
  reviewScroll_->setWidgetResizable(true);
  scrollTabVertically(*reviewScroll_);
  pageBackground(*reviewScroll_->viewport());
  // The area paints nothing, so the viewport's page background shows through.
  area->setAutoFillBackground(false);
  // The stack is laid into the page before it takes the review: a widget put into a stack that no
  // widget holds yet is shown as a window of its own, which takes the focus from the main window.
  stack->addWidget(tabRoom_, 1);
  content_->addWidget(reviewScroll_);

  connect(app_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  connect(&navigation_, &ObservableModel::changed, render_, &QueuedRender::request);
  shown_.model = model_;
  // A synchronous first render, so the page is filled before it is first shown.
  render_->now();
}

// A private repository on branch main of project Web gives "Private repository of Web. Its file is
// .claude/settings.json on main."
QString RepositoryPage::subtitle(const ManagedRepository& repository, const Project& project) {
  return (repository.isPrivate ? QStringLiteral("Private") : QStringLiteral("Public")) +
         QStringLiteral(" repository of ") + toQt(project.name) +
         QStringLiteral(". Its file is .claude/settings.json on ") + toQt(repository.defaultBranch) +
         QLatin1Char('.');
}

bool RepositoryPage::mayEdit() const {
  // No role on record counts as an editor: the backend refuses what the person may not do.
  return app_->role(LayerTarget::project(project_.id)) != MemberRole::viewer;
}

void RepositoryPage::setRepository(ManagedRepository repository) {
  // An equal record needs no redraw.
  if (repository == repository_) return;
  repository_ = std::move(repository);
  render_->now();
}

void RepositoryPage::showEvent(QShowEvent* event) {
  // Shown again after another page, this one sets the window title back to its repository.
  window()->setWindowTitle(toQt(repository_.fullName()));
  QWidget::showEvent(event);
}

void RepositoryPage::back() {
  if (isVisible()) navigation_.setRepository(std::nullopt);
}

// Reads the current record and the current sync model.
Languages::ByteCounts RepositoryPage::languages() const { return shownLanguages(repository_, *model_); }

QWidget* RepositoryPage::tabContent() const { return content_->currentWidget(); }

void RepositoryPage::render() {
  // The models of now: a changed record gives a new sync model.
  auto model = app_->repositorySyncModel(repository_, project_);
  // A changed model swaps the connection; the null-connection test also catches the first render,
  // when model_ already equals the app's model but nothing follows it yet.
  if (model != model_ || !followingModel_) {
    disconnect(followingModel_);
    model_ = std::move(model);
    followingModel_ = connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  }
  workspace_.follow(app_->workspace(), render_, [render = render_] { render->request(); });
  // Keyed by the whole record: another record reviews its own new model.
  loadingTask(*this, repository_, [model = model_]() -> QCoro::Task<void> { return model->refresh(); });

  // A hidden page leaves the window title to the page that is shown.
  if (isVisible()) window()->setWindowTitle(toQt(repository_.fullName()));
  renderHeader(*model_);
  review_->set(model_, mayEdit());
  {
    // Blocked so that setting the index from navigation does not write the same tab back to
    // navigation.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(static_cast<int>(navigation_.repositoryTab()));
  }
  renderTab();
}

void RepositoryPage::renderHeader(const RepositorySyncModel& model) {
  header_->setTitle(toQt(repository_.fullName()));
  if (header_->subtitleView() != nullptr) header_->subtitleView()->setText(subtitle(repository_, project_));
  const Overview::Line line = Overview::repositoryLine(model);
  // The badge is replaced only when its line differs; the old one is deleted first.
  if (badge_ == nullptr || !(badge_->line() == line)) {
    delete badge_;
    badge_ = new StateBadge(line);
    badgeSlot_->layout()->addWidget(badge_);
  }
  const std::optional<std::string> summary = languageSummaryText(languages());
  // The languages row hides when there is no summary text.
  languagesRow_->setVisible(summary.has_value());
  if (summary) {
    languages_->setText(toQt(*summary));
    languages_->setAccessibleName(QStringLiteral("Languages: ") + toQt(*summary));
  }
}

void RepositoryPage::renderTab() {
  const RepositoryTab tab = navigation_.repositoryTab();
  const bool edit = mayEdit();
  // The review's scroll area was added in the constructor and is never removed.
  if (tab == RepositoryTab::review) {
    content_->setCurrentWidget(reviewScroll_);
  } else if (shown_.view == nullptr || shown_.tab != tab || shown_.model != model_ || shown_.mayEdit != edit) {
    if (shown_.view != nullptr) {
      content_->removeWidget(shown_.view);
      // deleteLater defers deletion to the event loop instead of deleting the widget in the middle
      // of this render.
      shown_.view->deleteLater();
    }
    // shown_ records what the view was made from, for the comparison above.
    shown_ = {tab, makeTab(tab), model_, edit};
    content_->addWidget(shown_.view);
    content_->setCurrentWidget(shown_.view);
  } else {
    content_->setCurrentWidget(shown_.view);
  }
  // What the review found reaches a catalog page shown, without making it anew.
  if (tab == RepositoryTab::review || shown_.view == nullptr) return;
  // With no review yet, the pages get an empty list.
  const std::vector<SkillsDetection::Found> found =
      model_->review() ? model_->review()->found : std::vector<SkillsDetection::Found>{};
  QWidget* page = shown_.view;
  // The page's kind decides the call; the skills page takes the full findings, the others their
  // names only, and plugins also the languages.
  if (auto* skills = dynamic_cast<SkillsPage*>(page)) skills->setFound(found);
  if (auto* agents = dynamic_cast<AgentsPage*>(page)) agents->setFound(names(found));
  if (auto* hooks = dynamic_cast<HooksPage*>(page)) hooks->setFound(names(found));
  if (auto* rules = dynamic_cast<RulesPage*>(page)) rules->setFound(names(found));
  if (auto* mcp = dynamic_cast<McpPage*>(page)) mcp->setFound(names(found));
  if (auto* plugins = dynamic_cast<PluginsPage*>(page)) {
    plugins->setFound(names(found));
    plugins->setLanguages(languages());
  }
}

QWidget* RepositoryPage::makeTab(RepositoryTab tab) {
  const LayerTarget target = LayerTarget::repository(repository_.id);
  // The organization and project layers, in that order, are passed as what the repository
  // inherits.
  const std::vector<LayerTarget> inherited{LayerTarget::organization(project_.organizationId),
                                           LayerTarget::project(project_.id)};
  const bool edit = mayEdit();
  const std::vector<SkillsDetection::Found> found =
      model_->review() ? model_->review()->found : std::vector<SkillsDetection::Found>{};
  switch (tab) {
    // renderTab never asks for the review tab, so it only reaches the plain widget below.
    case RepositoryTab::review: break;
    case RepositoryTab::settings: {
      auto model = app_->layerEditorModel(target);
      return new LayerEditorView(model, edit, navigation_, saveAction(model, model_));
    }
    case RepositoryTab::statusline: {
      auto model = app_->statuslineBuilderModel(target);
      return new StatuslineEditor(model, edit, navigation_, saveAction(model->editor(), model_));
    }
    case RepositoryTab::skills: {
      auto model = app_->skillsModel(target, inherited);
      return new SkillsPage(model, edit, reach, found, saveAction(model->editor(), model_));
    }
    case RepositoryTab::agents: {
      auto model = app_->agentsModel(target, inherited);
      return new AgentsPage(model, edit, reach, names(found), saveAction(model->editor(), model_));
    }
    case RepositoryTab::hooks: {
      auto model = app_->hooksModel(target, inherited);
      return new HooksPage(model, edit, reach, names(found), saveAction(model->editor(), model_));
    }
    case RepositoryTab::rules: {
      auto model = app_->rulesModel(target, inherited);
      return new RulesPage(model, edit, reach, names(found), saveAction(model->editor(), model_));
    }
    case RepositoryTab::mcp: {
      auto model = app_->mcpModel(target, inherited);
      return new McpPage(model, edit, reach, names(found), saveAction(model->editor(), model_));
    }
    case RepositoryTab::plugins: {
      auto model = app_->pluginsModel(target, inherited);
      return new PluginsPage(model, edit, reach, true, languages(), names(found),
                             saveAction(model->editor(), model_));
    }
    // The context page takes the repository record and has no save action.
    case RepositoryTab::context: return new ContextPage(app_->contextModel(repository_));
  }
  return new QWidget;
}

}  // namespace qv

/*
 * Builds the GitHub tab's CI content: a scroll area around one `CISection`, which lists a
 * `CIRepositoryRow` for each repository of the project, plus banners for writing all and for
 * repositories without configuration. Each row redraws from its repository model's `changed`. The
 * section redraws from the project model, from the optional repositories source and from every
 * followed repository model. Redraws rebuild a part only when its input differs from what was last
 * drawn, then retire the old widget. `RunBadge` shows a workflow run and opens its web address by
 * mouse or keyboard.
 */
#include "ci/github_page.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <string>
#include <utility>

#include "ci/ci_templates.hpp"
#include "ci/ci_view_parts.hpp"
#include "kit/buttons.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "repository/state_badge.hpp"
#include "runtime/task_handle.hpp"
#include "wording/wording.hpp"

namespace qv {

using namespace CIViewParts;

namespace {

// As in the write sheet, the version falls back to the shared templates' version when the model
// has none.
QString noteText(const ProjectCIModel& model) {
  const std::string version = model.templatesVersion().value_or(CITemplates::shared().version);
  return QStringLiteral("The CI and CD of packages/ci, written from each repository's .github/ci.json. ") +
         QStringLiteral("This app writes packages/ci ") + qtext(version) + QStringLiteral(", ") +
         QStringLiteral("always as a pull request from quorvalent/ci.");
}

}  // namespace

// RunBadge

RunBadge::RunBadge(const CIRepositoryModel::Run& run, OpenAddress open, QWidget* parent)
    : Badge(qtext(run.title + ": " + run.stateText()), StateBadge::toneOf(run.stateKind()), std::nullopt, parent),
      open_(std::move(open)) {
  // `address_` is set only when the run exists and `webAddress` yields a value. Without one the
  // badge stays plain: no hand cursor, no tooltip, no focus stop, and every mouse and key event
  // goes to `Badge`.
  if (run.run) address_ = webAddress(run.run->htmlUrl);
  if (!address_) return;
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Opens the run on GitHub"));
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(text());
  setAccessibleDescription(toolTip());
}

void RunBadge::mouseReleaseEvent(QMouseEvent* event) {
  // Opens only on a left-button release inside the badge, so a press dragged off the badge and
  // released elsewhere opens nothing.
  if (address_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    open_(*address_);
    return;
  }
  Badge::mouseReleaseEvent(event);
}

void RunBadge::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Return, Enter and Space open the run; every other key goes on to `Badge`.
  if (address_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    open_(*address_);
    return;
  }
  Badge::keyPressEvent(event);
}

// CIRepositoryRow

CIRepositoryRow::CIRepositoryRow(std::shared_ptr<CIRepositoryModel> model, bool canEdit, std::function<void()> edit,
                                 OpenAddress open, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), open_(std::move(open)), stack_(column(this, 8)) {
  auto* header = new QWidget;
  header_ = line(header, 12);
  auto* texts = new QWidget;
  QVBoxLayout* textStack = column(texts, 2);
  name_ = plainTextLabel(qtext(model_->repository().fullName()), Tokens::font(Tokens::FontSize::body, QFont::Medium),
                         Tokens::Colors::text, true);
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detail_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
  textStack->addWidget(name_);
  textStack->addWidget(detail_);
  header_->addWidget(texts, 1, Qt::AlignTop);
  header_->addSpacing(8);
  progress_ = new BusyIndicator;
  header_->addWidget(progress_, 0, Qt::AlignTop);
  if (canEdit) {
    edit_ = new ActionButton(QStringLiteral("Edit ci.json"), {ActionButtonStyle::Kind::secondary, false, true});
    edit_->setToolTip(QStringLiteral("Opens .github/ci.json of the repository as a form"));
    connect(edit_, &QPushButton::clicked, this, std::move(edit));
    header_->addWidget(edit_, 0, Qt::AlignTop);
  }
  stack_->addWidget(header);

  changed_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::warning, true);
  stack_->addWidget(changed_);
  pullRequest_ = new TextLinkButton({});
  pullRequest_->setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
  pullRequest_->setCursor(Qt::PointingHandCursor);
  // The address is read at click time, and `render` resets it on every redraw, so a click never
  // opens an address the model no longer shows.
  connect(pullRequest_, &QPushButton::clicked, this, [this] {
    if (pullRequestAddress_) open_(*pullRequestAddress_);
  });
  stack_->addWidget(pullRequest_, 0, Qt::AlignLeft);
  notice_ = new NoticeBanner;
  stack_->addWidget(notice_);

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

QString CIRepositoryRow::detailText(const CIRepositoryModel& model) {
  const std::optional<bool> hasConfig = model.hasConfig();
  // Cases are tried in this order: unread, no config, config but nothing recorded, behind the
  // templates, current. A recorded 1.4.0 with templates at 1.5.0 reads "packages/ci 1.4.0, 1.5.0
  // available".
  if (!hasConfig) return QStringLiteral("Not read yet");
  if (!*hasConfig) return QStringLiteral("No CI from Quorvalent: there is no .github/ci.json.");
  const std::optional<std::string> recorded = model.recordedVersion();
  if (!recorded) return QStringLiteral("Has .github/ci.json; Quorvalent has not written its files yet.");
  if (model.isBehindTemplates()) {
    return qtext("packages/ci " + *recorded + ", " + model.templatesVersion() + " available");
  }
  return qtext("packages/ci " + *recorded);
}

void CIRepositoryRow::render() {
  const CIRepositoryModel& model = *model_;
  detail_->setText(detailText(model));
  progress_->setVisible(model.isWorking());

  const auto [statusText, level] = model.statusText();
  // The row is a stop of the keyboard's: it is said by its repository and state.
  setAccessibleName(qtext(model.repository().fullName()) + QStringLiteral(": ") + qtext(statusText));
  // A new badge replaces the old only when the text or tone changed. It goes in right after the
  // progress indicator before the old one is retired, so the header keeps its order.
  if (status_ == nullptr || status_->text() != qtext(statusText) || status_->tone() != StateBadge::toneOf(level)) {
    auto* badge = new Badge(qtext(statusText), StateBadge::toneOf(level));
    header_->insertWidget(header_->indexOf(progress_) + 1, badge, 0, Qt::AlignTop);
    retire(status_);
    status_ = badge;
  }
  // `hasConfig() == true` is false both for an unread repository and for one without ci.json, so
  // the button shows only once a config is known to exist.
  if (edit_ != nullptr) edit_->setVisible(model.hasConfig() == true);

  renderRuns(model.runs());

  const std::vector<CIPlanEntry> changed = model.changedOutside();
  changed_->setVisible(!changed.empty());
  if (!changed.empty()) {
    std::string paths;
    // The paths are joined with ", ", for example "a.yml, b.yml", and follow the counted sentence.
    for (const CIPlanEntry& entry : changed) paths += (paths.empty() ? "" : ", ") + entry.path;
    changed_->setText(qtext(Wording::count(static_cast<std::int64_t>(changed.size()), "file was",
                                           "changed outside Quorvalent", std::nullopt, "files were") +
                            ": " + paths));
  }

  const CIRepositoryModel::Status status = model.status();
  // Problems show only while the status is `doesNotRender` and a review exists; in every other
  // case the empty list clears them.
  renderProblems(status.is<CIRepositoryModel::Status::doesNotRender>() && model.review() ? model.review()->problems
                                                                                         : std::vector<std::string>{});

  // Only a web address becomes a link; any other address GitHub gave leaves the link out.
  pullRequestAddress_.reset();
  if (const auto* open = std::get_if<CIRepositoryModel::Status::pullRequestOpen>(&status.value)) {
    pullRequestAddress_ = webAddress(open->url);
    pullRequest_->setText(QStringLiteral("Pull request #") + QString::number(open->number) +
                          QStringLiteral(" on GitHub"));
  }
  pullRequest_->setVisible(pullRequestAddress_.has_value());
  notice_->setNotice(model.notice());
}

void CIRepositoryRow::renderRuns(std::vector<CIRepositoryModel::Run> runs) {
  // Unchanged runs skip the redraw when a line is shown or there are no runs. A list whose entries
  // all lack a run draws no line, so it comes through here again on each render and again draws
  // nothing.
  if (runs == drawnRuns_ && (runLine_ != nullptr || runs.empty())) return;
  retire(runLine_);
  runLine_ = nullptr;
  runs_.clear();
  drawnRuns_ = std::move(runs);
  // The line is drawn once any run has a run. Then every entry gets a badge, and those without an
  // address stay plain.
  const bool anyRun = std::ranges::any_of(drawnRuns_, [](const auto& run) { return run.run.has_value(); });
  if (!anyRun) return;
  runLine_ = new QWidget;
  QHBoxLayout* badges = line(runLine_, 4);
  for (const CIRepositoryModel::Run& run : drawnRuns_) {
    auto* badge = new RunBadge(run, open_);
    badges->addWidget(badge, 0, Qt::AlignVCenter);
    runs_.push_back(badge);
  }
  badges->addStretch(1);
  // Index 1 puts the run line directly under the header.
  stack_->insertWidget(1, runLine_);
}

void CIRepositoryRow::renderProblems(const std::vector<std::string>& problems) {
  if (problems == drawnProblems_) return;
  drawnProblems_ = problems;
  retire(problemStack_);
  problemStack_ = nullptr;
  problems_.clear();
  if (problems.empty()) return;
  problemStack_ = new QWidget;
  QVBoxLayout* stack = column(problemStack_, 2);
  for (const std::string& problem : problems) {
    QLabel* view = plainTextLabel(qtext(problem), Tokens::font(Tokens::FontSize::caption), Tokens::Colors::danger, true);
    stack->addWidget(view);
    problems_.push_back(view);
  }
  // Placed just above the pull request link, which is below the changed-files line.
  stack_->insertWidget(stack_->indexOf(pullRequest_), problemStack_);
}

// CISection

CISection::CISection(std::shared_ptr<ProjectCIModel> model, bool canEdit, Navigation& navigation, OpenAddress open,
                     ObservableModel* repositoriesSource, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      canEdit_(canEdit),
      navigation_(navigation),
      open_(std::move(open)) {
  auto* trailing = new QWidget;
  QHBoxLayout* actions = line(trailing, 8);
  progress_ = new BusyIndicator;
  actions->addWidget(progress_, 0, Qt::AlignVCenter);
  lookAgain_ = new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false});
  lookAgain_->setToolTip(QStringLiteral("Reads .github of every repository on GitHub again"));
  actions->addWidget(lookAgain_, 0, Qt::AlignVCenter);

  auto* content = new QWidget;
  content_ = column(content, 16);
  notice_ = new NoticeBanner;
  content_->addWidget(notice_);
  listProgress_ = new BusyIndicator;
  content_->addWidget(listProgress_, 0, Qt::AlignLeft);

  section_ = new PageSection(QStringLiteral("CI"), noteText(*model_), trailing, content);
  column(this, 0)->addWidget(section_);

  connect(lookAgain_, &QPushButton::clicked, this, [this] {
    TaskHandle::start([model = model_](std::stop_token) { return model->refreshRepositories(); });
  });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  if (repositoriesSource != nullptr) {
    connect(repositoriesSource, &ObservableModel::changed, this, [this] { render(); });
  }
  render();
}

std::vector<CIRepositoryRow*> CISection::repositoryRows() const {
  std::vector<CIRepositoryRow*> rows;
  if (rows_ == nullptr) return rows;
  for (QWidget* view : rows_->rowViews()) rows.push_back(static_cast<CIRepositoryRow*>(view));
  return rows;
}

void CISection::render() {
  const ProjectCIModel& model = *model_;
  const auto models = model.repositories();
  // The key is the list of repository ids, or empty while the repositories are unknown, so adding,
  // removing or reordering repositories gives a new key.
  std::optional<std::vector<UUID>> key;
  if (models) {
    key.emplace();
    for (const auto& repository : *models) key->push_back(repository->repository().id);
  }
  // Shown, and again whenever the project's repositories change: a repository never read has
  // them all read again; coming back to a tab whose repositories were all read reads nothing.
  loadingTask(*this, key, [model = model_]() -> QCoro::Task<void> {
    const auto repositories = model->repositories();
    if (!repositories || repositories->empty()) co_return;
    if (std::ranges::all_of(*repositories, [](const auto& repository) { return repository->snapshot().has_value(); })) {
      co_return;
    }
    co_await model->refreshRepositories();
  });

  followed_.follow(models.value_or(std::vector<std::shared_ptr<CIRepositoryModel>>{}), this,
                   [this] { render(); });
  section_->noteView()->setText(noteText(model));
  progress_->setVisible(model.isWorking());
  setEnabledHoldingFocus(*lookAgain_, !model.isWorking());
  notice_->setNotice(model.notice());
  // This indicator shows only while the repositories are unknown; a known empty list shows the
  // empty state instead.
  listProgress_->setVisible(!models);
  renderList(models.value_or(std::vector<std::shared_ptr<CIRepositoryModel>>{}));
  // `renderList` leaves the rows alone for an empty list, so they are retired here when there are
  // no repositories or none are known yet.
  if (!models || models->empty()) {
    if (rows_ != nullptr) retire(rows_);
    rows_ = nullptr;
  }
  if (models && models->empty()) {
    // The empty state is built once and kept while the list stays empty; an unknown or non-empty
    // list retires it.
    if (emptyCard_ == nullptr) {
      empty_ = new EmptyState("shippingbox", QStringLiteral("No repositories yet"),
                              QStringLiteral("Add repositories on the Repositories tab; their CI shows here."));
      emptyCard_ = card(empty_, 16);
      content_->addWidget(emptyCard_);
    }
  } else if (emptyCard_ != nullptr) {
    retire(emptyCard_);
    emptyCard_ = nullptr;
    empty_ = nullptr;
  }
}

void CISection::renderList(const std::vector<std::shared_ptr<CIRepositoryModel>>& models) {
  // The count is 0 when editing is not allowed or there are no repositories, and a count of 0
  // removes the banner.
  const std::size_t toWrite = canEdit_ && !models.empty() ? model_->repositoriesToWrite().size() : 0;
  // The banner is rebuilt only when the count changes. Going from 2 to 3 replaces it with new
  // text; going from 3 to 0 removes it.
  if (toWrite != bannerCount_) {
    retire(writeBanner_);
    writeBanner_ = nullptr;
    writeAll_ = nullptr;
    bannerCount_ = toWrite;
    if (toWrite > 0) {
      writeAll_ = new ActionButton(QStringLiteral("Review and write to all"), {});
      connect(writeAll_, &QPushButton::clicked, this,
              [this] { navigation_.setSheet(Sheet::ciWrite(model_->project().id)); });
      writeBanner_ = new Banner(qtext(Wording::count(static_cast<std::int64_t>(toWrite), "repository has", "CI to write",
                                                     std::nullopt, "repositories have") +
                                      "."),
                                Tone::accent, writeAll_);
      // The banner sits directly after the list indicator, above the rows.
      content_->insertWidget(content_->indexOf(listProgress_) + 1, writeBanner_);
    }
  }

  if (!models.empty()) {
    std::vector<Entry> entries;
    for (const auto& repository : models) entries.push_back({repository.get(), repository});
    if (rows_ == nullptr) {
      // The rows widget is created once and later fed by `setItems`. Each row's edit action opens
      // the config sheet for that row's repository id.
      rows_ = new Rows<Entry>({}, [this](const Entry& entry) {
        const UUID id = entry.model->repository().id;
        return new CIRepositoryRow(
            entry.model, canEdit_, [this, id] { navigation_.setSheet(Sheet::ciConfig(id)); }, open_);
      });
      // Most rows hold no control: each is a stop, so that the keyboard brings every one into view.
      rows_->setRowsAsStops();
      // Rows go after the write banner when one exists, else after the list indicator. A banner
      // added later also goes right after the indicator, so it still lands above the rows.
      const int after = content_->indexOf(writeBanner_ != nullptr ? static_cast<QWidget*>(writeBanner_) : listProgress_);
      content_->insertWidget(after + 1, rows_);
    }
    rows_->setItems(std::move(entries));
  }

  // The config banner is appended at the end of the content, below the rows. It is built once and
  // kept while any repository lacks a config.
  const bool withoutConfig = !models.empty() && !model_->repositoriesWithoutConfig().empty();
  if (withoutConfig && configBanner_ == nullptr) {
    configBanner_ = new Banner(QStringLiteral("To start CI from Quorvalent in a repository, run `/qvt-ci-config` in a "
                                              "Claude Code session there. It writes `.github/ci.json`; then write its "
                                              "files from here."),
                               Tone::accent);
    content_->addWidget(configBanner_);
  } else if (!withoutConfig && configBanner_ != nullptr) {
    retire(configBanner_);
    configBanner_ = nullptr;
  }
}

// GitHubPage

GitHubPage::GitHubPage(std::shared_ptr<ProjectCIModel> model, bool canEdit, Navigation& navigation, OpenAddress open,
                       ObservableModel* repositoriesSource, QWidget* parent)
    : QScrollArea(parent) {
  scrollTabVertically(*this);
  setWidgetResizable(true);
  auto* inside = new QWidget;
  QHBoxLayout* row = line(inside, 0);
  // The page keeps an xl margin on every side of the section.
  const int margin = static_cast<int>(Tokens::Space::xl);
  row->setContentsMargins(margin, margin, margin, margin);
  section_ = new CISection(std::move(model), canEdit, navigation, std::move(open), repositoriesSource);
  // Both the section and its holder are capped at `maximumWidth`. The holder takes stretch 1 and
  // the trailing stretch takes 0, so past that width the extra space goes to the stretch and the
  // section stays at the leading edge.
  section_->setMaximumWidth(CISection::maximumWidth);
  auto* held = new QWidget;
  QVBoxLayout* stack = column(held, 0);
  stack->addWidget(section_);
  stack->addStretch(1);  // a short list stays at the top
  held->setMaximumWidth(CISection::maximumWidth);
  row->addWidget(held, 1);
  row->addStretch(0);
  setWidget(inside);
  pageBackground(*viewport());
  pageBackground(*inside);
}

}  // namespace qv

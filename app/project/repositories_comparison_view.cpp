/*
 * Shows, in a scrolling centred column, what a project's repositories hold in their settings or
 * statusline files, grouped by the repositories that share a value. render runs on every change of
 * the model or of the followed repository models and starts the model's load once per project. It
 * rebuilds the body only when the derived Shown snapshot differs from the one last drawn;
 * otherwise it only passes the working flag to the existing cards. The new body is swapped in
 * below the notice and the reading line, which stay in place.
 */
#include "project/repositories_comparison_view.hpp"

#include <QHBoxLayout>
#include <QStringList>

#include "kit/content_swap.hpp"
#include "kit/loading_task.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"
#include "project/project_parts.hpp"
#include "runtime/task_handle.hpp"

namespace qv {

namespace {

constexpr int columnWidth = 704;

// For example, names "web" and "api" become "web, api".
QString joined(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << QString::fromStdString(name);
  return list.join(QStringLiteral(", "));
}

QLabel* secondaryLine(const QString& text) {
  return plainTextLabel(text, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText,
                        true);
}

}  // namespace

RepositoriesComparisonView::RepositoriesComparisonView(std::shared_ptr<RepositoriesComparisonModel> model,
                                                       SettingsKind kind, bool canEdit, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), kind_(kind), canEdit_(canEdit) {
  setWidgetResizable(true);
  scrollVertically(*this);
  auto* page = new QWidget;
  pageBackground(*page);
  auto* centring = new QHBoxLayout(page);
  const int margin = static_cast<int>(Tokens::Space::xl);
  centring->setContentsMargins(margin, margin, margin, margin);
  auto* content = new QWidget;
  content->setMaximumWidth(columnWidth);
  // Centred: the column takes the width up to its maximum, the two sides share the rest.
  centring->addStretch(1);
  centring->addWidget(content, 1000);
  centring->addStretch(1);
  column_ = ProjectParts::column(content, static_cast<int>(Tokens::Space::xl));

  notice_ = new NoticeBanner;
  column_->addWidget(notice_);
  reading_ = new QWidget;
  auto* line = new QHBoxLayout(reading_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(new BusyIndicator, 0, Qt::AlignVCenter);
  readingText_ = secondaryLine(QStringLiteral("Reading the repositories on GitHub."));
  line->addWidget(readingText_, 1, Qt::AlignVCenter);
  column_->addWidget(reading_);
  // The stretch keeps the notice and reading line at the top when the column is short.
  column_->addStretch(1);
  setWidget(page);

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

RepositoriesComparisonView::Shown RepositoriesComparisonView::shown() const {
  const RepositoriesComparisonModel& model = *model_;
  Shown shown;
  shown.notRead = model.unreadRepositories();
  shown.isReading = model.isReading();
  // The number of repositories read, the total that each group card counts against.
  shown.of = static_cast<int>(model.readRepositories().size());
  // For any other kind, compared and statusLine stay empty and rebuild adds no sections.
  if (kind_ == SettingsKind::settings) {
    shown.compared = model.settingsDifferences();
  } else if (kind_ == SettingsKind::statusline) {
    shown.compared = model.statuslineDifferences();
    shown.statusLine = model.statusLineSettingDifferences();
  }
  return shown;
}

void RepositoriesComparisonView::render() {
  // The layers load when the view is first shown and again for another project.
  loadingTask(*this, model_->project().id, [model = model_]() -> QCoro::Task<void> { co_await model->load(); });
  followed_.follow(model_->repositories(), this, [this] { render(); });

  notice_->setNotice(model_->notice());
  const Shown now = shown();
  reading_->setVisible(now.isReading);
  // Working also while the model is busy with something other than reading, such as a take into
  // the project.
  const bool working = model_->isWorking() || now.isReading;
  // The body is rebuilt only when the snapshot changes, so an unchanged redraw keeps the existing
  // widgets.
  if (drawn_ != now) {
    rebuild(now, working);
    drawn_ = now;
  }
  // Applied on every render, also without a rebuild.
  for (ComparisonGroupCard* card : cards_) card->setWorking(working);
}

PageSection* RepositoriesComparisonView::section(const QString& file, const RepositoryComparison& comparison, int of,
                                                 bool takes, bool working) {
  auto* cards = new QWidget;
  auto* stack = ProjectParts::column(cards, static_cast<int>(Tokens::Space::l));
  ComparisonTake take;
  // Left empty when `takes` is false.
  if (takes) {
    take = [model = model_](std::vector<RepositoryComparison::Entry> entries) {
      // The task holds the model and a copy of the entries, not the view.
      TaskHandle::start([model, entries = std::move(entries)](std::stop_token) -> QCoro::Task<void> {
        co_await model->takeIntoProject(entries);
      });
    };
  }
  for (const RepositoryComparison::Group& group : comparison.groups) {
    auto* card = new ComparisonGroupCard(group, of, ComparisonWording::repositories(), take, working);
    // Collected so that render can set the working flag on every card.
    cards_.push_back(card);
    stack->addWidget(card);
  }
  auto* made = new PageSection(QStringLiteral("What the repositories have"),
                               QStringLiteral("In ") + file +
                                   QStringLiteral(" on the default branch, grouped by the repositories that have "
                                                  "the same. Those in the most repositories come first."),
                               nullptr, cards);
  sections_.push_back(made);
  return made;
}

void RepositoriesComparisonView::rebuild(const Shown& shown, bool working) {
  // Cleared so that only widgets of the new body stay referenced.
  notRead_ = nullptr;
  leftOut_ = nullptr;
  none_ = nullptr;
  sections_.clear();
  cards_.clear();

  auto* body = new QWidget;
  auto* stack = ProjectParts::column(body, static_cast<int>(Tokens::Space::xl));
  if (!shown.notRead.empty()) {
    notRead_ = new Banner(QStringLiteral("Not read, and left out: ") + joined(shown.notRead) +
                              QStringLiteral(". Connect a GitHub account that reaches them."),
                          Tone::warning);
    stack->addWidget(notRead_);
  }
  // `unread` lists the repositories whose file is not a JSON object.
  if (shown.compared && !shown.compared->unread.empty()) {
    leftOut_ = new Banner(QStringLiteral("Left out, because the file is not a JSON object: ") +
                              joined(shown.compared->unread) + QStringLiteral("."),
                          Tone::warning);
    stack->addWidget(leftOut_);
  }
  if (kind_ == SettingsKind::settings) {
    if (shown.compared && !shown.compared->groups.empty()) {
      // canEdit_ decides whether the settings groups offer a take into the project.
      stack->addWidget(section(QStringLiteral(".claude/settings.json"), *shown.compared, shown.of, canEdit_, working));
    }
  } else if (kind_ == SettingsKind::statusline && shown.compared && shown.statusLine) {
    // Statusline values are never taken from here.
    if (!shown.compared->groups.empty()) {
      stack->addWidget(
          section(QStringLiteral(".claude/quorvalent/statusline.json"), *shown.compared, shown.of, false, working));
    }
    if (!shown.statusLine->groups.empty()) {
      stack->addWidget(
          section(QStringLiteral("statusLine in .claude/settings.json"), *shown.statusLine, shown.of, false, working));
    }
    // The "none" line waits until reading has ended, so it does not show while repositories are
    // still being read.
    if (shown.compared->groups.empty() && shown.statusLine->groups.empty() && !shown.isReading) {
      none_ = secondaryLine(QStringLiteral("None of the repositories has a statusline."));
      stack->addWidget(none_);
    }
  }
  // A redraw while reviews arrive keeps the place the person scrolled to.
  swapContent(*this, *column_, *reading_, body_, body);
}

}  // namespace qv

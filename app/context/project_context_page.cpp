#include "context/project_context_page.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <map>

#include "context/context_pieces.hpp"
#include "context/context_wording.hpp"
#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/loading_task.hpp"
#include "kit/text_width.hpp"
#include "runtime/task_handle.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

using ContextPieces::column;
using ContextPieces::pathLabel;

QString qtext(const std::string& value) { return QString::fromStdString(value); }

QFont nameFont() {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  return font;
}

// Entries of the lists of rows, each known by its name or path.
struct RepositoryEntry {
  std::string id;
  ProjectContext::Repository repository;
  double share = 0;
};
struct SharedEntry {
  std::string id;
  ProjectContext::Shared item;
};
struct UnreadEntry {
  std::string id;
  std::optional<std::string> notice;
};

// The sum and a second figure stacked at the trailing end of a row.
QVBoxLayout* figures(QLabel* first, QWidget* second) {
  auto* stack = new QVBoxLayout;
  stack->setSpacing(2);
  stack->addWidget(first, 0, Qt::AlignRight);
  stack->addWidget(second, 0, Qt::AlignRight);
  stack->addStretch(1);
  return stack;
}

}  // namespace

// ProjectContextSummary

ProjectContextSummary::ProjectContextSummary(const ProjectContext& summary, QWidget* parent)
    : Card(new QWidget, 16, parent) {
  auto* stack = column(content(), 12);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  total_ = plainTextLabel(ContextWording::number(summary.startupTokens()),
                          Tokens::font(Tokens::FontSize::display, QFont::DemiBold), Tokens::Colors::text, false);
  const auto count = static_cast<std::int64_t>(summary.repositories.size());
  over_ = plainTextLabel(QStringLiteral("tokens at session start, added up over ") +
                         qtext(Wording::count(count, "repository", {}, std::nullopt, "repositories")),
                         Tokens::font(Tokens::FontSize::body), Tokens::Colors::secondaryText, true);
  first->addWidget(total_, 0, Qt::AlignBaseline);
  first->addWidget(over_, 1, Qt::AlignBaseline);
  stack->addLayout(first);
  if (summary.repositories.size() >= 2) {
    const ProjectContext::Repository& largest = summary.repositories.front();
    largest_ = plainTextLabel(qtext(largest.name) + QStringLiteral(" is the largest, with ") +
                              ContextWording::number(largest.startup) + QStringLiteral(" tokens in every request."),
                              Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
    stack->addWidget(largest_);
  }
}

// NameLink

NameLink::NameLink(const QString& name, QWidget* parent) : QPushButton(name, parent) {
  setFont(nameFont());
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
  Tokens::followLook(*this, [this] { update(); });
}

QSize NameLink::sizeHint() const { return {textWidth(font(), text()), QFontMetrics(font()).height()}; }

QSize NameLink::minimumSizeHint() const {
  return {std::min(sizeHint().width(), textWidth(font(), QStringLiteral("\u2026"))), QFontMetrics(font()).height()};
}

QString NameLink::shownText() const {
  return fittedText(font(), text(), width(), Qt::ElideMiddle);
}

void NameLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(isEnabled() ? 1.0 : 0.5);
  QFont shown = font();
  shown.setUnderline(isDown());
  painter.setFont(shown);
  painter.setPen(Tokens::Colors::text.current());
  const QString text = shownText();
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  if (showsKeyboardFocus(*this)) {
    paintLinkFocus(painter, QRect(0, 0, std::min(width(), textWidth(shown, text)), height()),
                   Tokens::Colors::accent.current());
  }
}

// RepositoryContextRow

RepositoryContextRow::RepositoryContextRow(const ProjectContext::Repository& repository, double share,
                                           std::function<void()> open, QWidget* parent)
    : QWidget(parent) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  name_ = new NameLink(qtext(repository.name), this);
  name_->setToolTip(QStringLiteral("Opens the Context tab of ") + qtext(repository.name));
  connect(name_, &QPushButton::clicked, this, std::move(open));
  QString detail = qtext(Wording::count(static_cast<std::int64_t>(repository.report.startup.size()), "file")) +
                   QStringLiteral(" at session start");
  if (repository.later >= 1) {
    detail += QStringLiteral(", ") + ContextWording::number(repository.later) + QStringLiteral(" tokens later");
  }
  detail_ = plainTextLabel(detail, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true, this);
  texts->addWidget(name_, 0, Qt::AlignLeft);
  texts->addWidget(detail_);
  line->addLayout(texts, 1);
  tokens_ = plainTextLabel(ContextWording::number(repository.startup),
                           ContextWording::figureFont(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text, false, this);
  share_ = ContextPieces::shareBar(share, QStringLiteral(" percent of the sum"), this);
  line->addLayout(figures(tokens_, share_));
}

// SharedRow

SharedRow::SharedRow(const ProjectContext::Shared& item, QWidget* parent) : QWidget(parent) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  path_ = pathLabel(item.path, this);
  QStringList names;
  for (const std::string& name : item.names) names << qtext(name);
  detail_ = plainTextLabel(ContextWording::kindLabel(item.kind) + QStringLiteral(" in ") + names.join(QStringLiteral(", ")),
                           Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true, this);
  texts->addWidget(path_);
  texts->addWidget(detail_);
  line->addLayout(texts, 1);
  total_ = plainTextLabel(ContextWording::number(item.totalTokens()),
                          ContextWording::figureFont(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text, false, this);
  copies_ = plainTextLabel(ContextWording::number(item.tokens) + QStringLiteral(" \u00D7 ") +
                           ContextWording::number(static_cast<std::int64_t>(item.names.size())),
                           ContextWording::figureFont(Tokens::FontSize::caption, QFont::Normal), Tokens::Colors::secondaryText,
                           false, this);
  line->addLayout(figures(total_, copies_));
}

// UnreadName

UnreadName::UnreadName(const std::string& name, const std::optional<std::string>& notice, QWidget* parent)
    : QWidget(parent), name_(pathLabel(name, this)) {
  reason_ = plainTextLabel(notice ? qtext(*notice) : QStringLiteral("Not read yet."), Tokens::font(Tokens::FontSize::caption),
                           Tokens::Colors::secondaryText, true, this);
  auto* stack = column(this, 2);
  stack->addWidget(name_);
  stack->addWidget(reason_);
}

// ProjectContextPage

ProjectContextPage::ProjectContextPage(std::shared_ptr<ProjectContextModel> model, Navigation& navigation,
                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)), navigation_(navigation), content_(new QVBoxLayout) {
  pageBackground(*this);
  auto* stack = column(this, 16);
  const int margin = static_cast<int>(Tokens::Space::xl);
  stack->setContentsMargins(margin, margin, margin, margin);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header_ = plainTextLabel(QStringLiteral("What Claude Code loads from the default branch of each repository, for a session "
                                 "started at its root, estimated in tokens."),
                           Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
  header->addWidget(header_, 1, Qt::AlignTop);
  header->addSpacing(8);
  progress_ = new BusyIndicator;
  header->addWidget(progress_, 0, Qt::AlignVCenter);
  lookAgain_ = new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false});
  lookAgain_->setToolTip(QStringLiteral("Reads the default branch of every repository on GitHub again"));
  header->addWidget(lookAgain_, 0, Qt::AlignVCenter);
  stack->addLayout(header);
  stack->addLayout(content_.layout(), 1);

  connect(lookAgain_, &QPushButton::clicked, this, [this] { readDetached(true); });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

void ProjectContextPage::readDetached(bool again) {
  TaskHandle::start([model = model_, again](std::stop_token) { return model->readAll(again); });
}

void ProjectContextPage::open(const std::string& name) {
  const auto byName = model_->contextModelsByRepository();
  const auto found = byName.find(name);
  if (found == byName.end()) return;
  if (navigation_.repositoryTab() != RepositoryTab::context) navigation_.setRepositoryTab(RepositoryTab::context);
  navigation_.setRepository(found->second->repository().id);
}

void ProjectContextPage::render() {
  const ProjectContextModel& model = *model_;
  // The load runs when the page is first shown and again whenever the project's repositories
  // change; a read runs only for repositories not read yet.
  loadingTask(*this, model.repositoryIDs(), [model = model_]() -> QCoro::Task<void> { co_await model->readAll(false); });

  progress_->setVisible(model.isWorking());
  setEnabledHoldingFocus(*lookAgain_, !model.isWorking());
  const std::optional<ProjectContext>& summary = model.summary();
  if (summary && (!model.isWorking() || !summary->repositories.empty())) {
    renderSummary(*summary);
    content_.show(summaryArea_, summaryArea_);
    read_ = nullptr;
  } else if (model.isWorking() || !model.repositoryIDs()) {
    const QString reading = model.reading() ? QStringLiteral("Reading ") + qtext(model.reading()->fullName()) +
                                                  QStringLiteral(" on GitHub")
                                            : QStringLiteral("Reading the repositories on GitHub");
    content_.showReading(reading, summaryArea_);
    read_ = nullptr;
  } else if (ActionButton* read = content_.showNotRead(
                 QStringLiteral("Read them"),
                 QStringLiteral("Quorvalent reads the default branch of every repository on GitHub and counts what "
                                "Claude loads from it."),
                 summaryArea_)) {
    connect(read, &QPushButton::clicked, this, [this] { readDetached(false); });
    read_ = read;
  }
}

void ProjectContextPage::renderSummary(const ProjectContext& summary) {
  if (summaryArea_ == nullptr) summaryArea_ = ContextPieces::reportArea(summaryColumn_);
  if (drawn_ == summary) return;
  drawn_ = summary;
  QWidget* const old[] = {summary_, repositories_, shared_, unread_};

  summary_ = new ProjectContextSummary(summary);
  QWidget* rows = nullptr;
  if (summary.repositories.empty()) {
    rows = card(plainTextLabel(QStringLiteral("No repository of the project was read."), Tokens::font(Tokens::FontSize::body),
                               Tokens::Colors::secondaryText, true),
                16);
  } else {
    std::vector<RepositoryEntry> entries;
    for (const ProjectContext::Repository& repository : summary.repositories) {
      entries.push_back({repository.name, repository, model_->share(repository)});
    }
    rows = new Rows<RepositoryEntry>(std::move(entries), [this](const RepositoryEntry& entry) {
      return new RepositoryContextRow(entry.repository, entry.share, [this, name = entry.id] { open(name); });
    });
  }
  repositories_ = new PageSection(QStringLiteral("Repositories"),
                                  QStringLiteral("At session start, biggest first, and what loads later. A repository "
                                                 "opens its own Context tab, with every file."),
                                  nullptr, rows);
  shared_ = nullptr;
  if (!summary.shared.empty()) {
    std::vector<SharedEntry> entries;
    for (const ProjectContext::Shared& item : summary.shared) entries.push_back({item.id(), item});
    shared_ = new PageSection(
        QStringLiteral("In several repositories"),
        QStringLiteral("The same file with the same text, loaded at session start by each. Biggest in all first: "
                       "this is where one place for it pays most."),
        nullptr,
        new Rows<SharedEntry>(std::move(entries), [](const SharedEntry& entry) { return new SharedRow(entry.item); }));
  }
  unread_ = nullptr;
  if (!summary.unread.empty()) {
    std::vector<UnreadEntry> entries;
    for (const std::string& name : summary.unread) entries.push_back({name, model_->noticeFor(name)});
    unread_ = new PageSection(QStringLiteral("Not read"), QStringLiteral("Left out of the sum."), nullptr,
                              new Rows<UnreadEntry>(std::move(entries), [](const UnreadEntry& entry) {
                                return new UnreadName(entry.id, entry.notice);
                              }));
  }
  ContextPieces::replaceInColumn(*summaryColumn_, {old[0], old[1], old[2], old[3]},
                                 {summary_, repositories_, shared_, unread_});
}

}  // namespace qv

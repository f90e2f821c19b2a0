#include "context/context_page.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "context/context_wording.hpp"
#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/loading_task.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/tab_order.hpp"
#include "kit/tokens.hpp"
#include "runtime/task_handle.hpp"

namespace qv {

namespace {

using ContextPieces::column;
using ContextPieces::pathLabel;
using ContextPieces::readStop;

QString qtext(const std::string& value) { return QString::fromStdString(value); }

// One item of a list of rows, known by the item's identity.
struct ItemEntry {
  std::string id;
  ContextItem item;
  std::optional<double> share;
};

QWidget* itemRows(const std::vector<ContextItem>& items, const ContextModel* model) {
  std::vector<ItemEntry> entries;
  for (const ContextItem& item : items) {
    entries.push_back({item.id(), item, model != nullptr ? std::optional(model->share(item)) : std::nullopt});
  }
  return new Rows<ItemEntry>(std::move(entries),
                             [](const ItemEntry& entry) { return new ItemRow(entry.item, entry.share); });
}

}  // namespace

// ContextSummary

ContextSummary::ContextSummary(const ContextModel& model, const ContextReport& report, QWidget* parent)
    : Card(new QWidget, 16, parent) {
  auto* stack = column(content(), 12);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  total_ = plainTextLabel(ContextWording::number(report.startupTokens()),
                          Tokens::font(Tokens::FontSize::display, QFont::DemiBold), Tokens::Colors::text, false);
  first->addWidget(total_, 0, Qt::AlignBaseline);
  first->addWidget(plainTextLabel(QStringLiteral("tokens at session start, from the repository"), Tokens::font(Tokens::FontSize::body),
                                  Tokens::Colors::secondaryText, true),
                   1, Qt::AlignBaseline);
  stack->addLayout(first);

  const auto byKind = model.startupTokensByKind();
  if (!byKind.empty()) {
    badges_ = new QWidget;
    auto* line = new QHBoxLayout(badges_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (const auto& [kind, tokens] : byKind) {
      line->addWidget(new Badge(ContextWording::kindLabel(kind) + QLatin1Char(' ') + ContextWording::number(tokens),
                                Tone::neutral));
    }
    line->addStretch(1);
    stack->addWidget(badges_);
  }
  files_ = plainTextLabel(ContextWording::fileCount(report.root.fileCount) + QStringLiteral(", ") +
                          ContextWording::tokensOfBytes(report.root.bytes) +
                          QStringLiteral(" tokens if Claude read every one."),
                          Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
  stack->addWidget(files_);
}

// ItemRow

ItemRow::ItemRow(const ContextItem& item, std::optional<double> share, QWidget* parent) : QWidget(parent) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  path_ = pathLabel(item.path, this);
  detail_ = plainTextLabel(ContextWording::itemDetail(item), Tokens::font(Tokens::FontSize::caption),
                           Tokens::Colors::secondaryText, true, this);
  texts->addWidget(path_);
  texts->addWidget(detail_);
  line->addLayout(texts, 1);
  if (item.isCut) {
    cut_ = new Badge(QStringLiteral("Cut"), Tone::warning, std::nullopt, this);
    cut_->setToolTip(QStringLiteral("Its description is longer than 1,536 characters and is cut"));
    line->addWidget(cut_, 0, Qt::AlignTop);
  }
  auto* figures = new QVBoxLayout;
  figures->setSpacing(2);
  tokens_ = plainTextLabel(ContextWording::number(item.tokens), ContextWording::figureFont(Tokens::FontSize::body, QFont::Medium),
                           Tokens::Colors::text, false, this);
  figures->addWidget(tokens_, 0, Qt::AlignRight);
  if (share) {
    share_ = ContextPieces::shareBar(*share, QStringLiteral(" percent of the session start"), this);
    figures->addWidget(share_, 0, Qt::AlignRight);
  }
  figures->addStretch(1);
  line->addLayout(figures);
}

// NotCounted

NotCounted::NotCounted(const std::vector<ContextNote>& notes, QWidget* parent) : QWidget(parent) {
  auto* inside = new QWidget;
  auto* stack = column(inside, 8);
  fixed_ = plainTextLabel(QStringLiteral("Its own system prompt and tools, your ~/.claude/CLAUDE.md and ~/.claude/rules, auto "
                                "memory, the names of MCP tools, skills of plugins, and what a SessionStart hook "
                                "prints. Run /context in a session to see them."),
                          Tokens::font(Tokens::FontSize::body), Tokens::Colors::secondaryText, true);
  stack->addWidget(fixed_);
  if (!notes.empty()) {
    divider_ = new RowDivider;
    stack->addWidget(divider_);
    for (const ContextNote& note : notes) {
      auto* entry = new QWidget;
      auto* lines = column(entry, 2);
      QLabel* path = pathLabel(note.path, entry);
      QLabel* reason = plainTextLabel(ContextWording::reasonText(note), Tokens::font(Tokens::FontSize::caption),
                             Tokens::Colors::secondaryText, true, entry);
      lines->addWidget(path);
      lines->addWidget(reason);
      stack->addWidget(entry);
      notes_.emplace_back(path, reason);
    }
  }
  QWidget* notesCard = card(inside, 16);
  auto* section = new PageSection(QStringLiteral("Not counted"),
                                  QStringLiteral("Claude Code loads more than the repository holds. That part differs "
                                                 "per person and is not the repository's to change."),
                                  nullptr, notesCard);
  readStop(*notesCard, *section);
  column(this, 0)->addWidget(section);
}

// ContextPage

ContextPage::ContextPage(std::shared_ptr<ContextModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), content_(new QVBoxLayout) {
  pageBackground(*this);
  auto* stack = column(this, 16);
  const int margin = static_cast<int>(Tokens::Space::xl);
  stack->setContentsMargins(margin, margin, margin, margin);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  subtitle_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
  header->addWidget(subtitle_, 1, Qt::AlignTop);
  header->addSpacing(8);
  auto* controls = new QHBoxLayout;
  controls->setSpacing(8);
  progress_ = new BusyIndicator;
  controls->addWidget(progress_, 0, Qt::AlignVCenter);
  pickerBox_ = new QWidget;
  auto* pickerLine = new QHBoxLayout(pickerBox_);
  pickerLine->setContentsMargins(0, 0, 0, 0);
  pickerLine->setSpacing(6);
  pickerLine->addWidget(plainTextLabel(QStringLiteral("Session starts in"), Tokens::font(Tokens::FontSize::label),
                                       Tokens::Colors::secondaryText, false));
  picker_ = new QComboBox;
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  picker_->setAccessibleName(QStringLiteral("Session starts in"));
  picker_->setToolTip(QStringLiteral("The folder Claude Code is started in"));
  pickerLine->addWidget(picker_);
  controls->addWidget(pickerBox_, 0, Qt::AlignVCenter);
  lookAgain_ = new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false});
  lookAgain_->setToolTip(QStringLiteral("Reads the default branch on GitHub again"));
  controls->addWidget(lookAgain_, 0, Qt::AlignVCenter);
  header->addLayout(controls);
  stack->addLayout(header);

  notice_ = new NoticeBanner;
  stack->addWidget(notice_);
  truncated_ = new Banner(QStringLiteral("GitHub listed part of the files only: the repository has more than it lists "
                                         "at once. Folders and files that were not listed are not counted."),
                          Tone::warning);
  stack->addWidget(truncated_);
  stack->addLayout(content_.layout(), 1);

  connect(lookAgain_, &QPushButton::clicked, this, [this] { readDetached(); });
  connect(picker_, &QComboBox::activated, this, [this](int position) {
    // The model is the one to say what the start is; the picker follows it on the next draw.
    const std::string folder = picker_->itemData(position).toString().toStdString();
    model_->chooseStart(folder);
  });
  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });

  // A report read before is shown as it is; only a model that has none reads on showing.
  loadingTask(*this, model_->repository(), [model = model_]() -> QCoro::Task<void> {
    if (model->report()) co_return;
    co_await model->read();
  });
  render();
}

void ContextPage::readDetached() {
  TaskHandle::start([model = model_](std::stop_token) { return model->read(); });
}

void ContextPage::render() {
  const ContextModel& model = *model_;
  const std::optional<RepositoryContext>& context = model.context();
  if (context) {
    subtitle_->setText(QStringLiteral("What Claude Code loads from ") + qtext(context->branch) + QStringLiteral(" at ") +
                       qtext(context->commit).left(7) +
                       QStringLiteral(", estimated in tokens: bytes divided by four."));
  } else {
    subtitle_->setText(QStringLiteral("What Claude Code loads from ") + qtext(model.repository().defaultBranch) +
                       QStringLiteral(", estimated in tokens."));
  }
  progress_->setVisible(model.isWorking());
  setEnabledHoldingFocus(*lookAgain_, !model.isWorking());

  const std::optional<ContextReport>& report = model.report();
  const bool picks = report && report->starts.size() >= 2;
  pickerBox_->setVisible(picks);
  if (picks) {
    const QSignalBlocker quiet(picker_);
    QStringList folders;
    for (const std::string& start : report->starts) folders << qtext(start);
    QStringList listed;
    for (int position = 0; position < picker_->count(); ++position) listed << picker_->itemData(position).toString();
    if (listed != folders) {
      picker_->clear();
      for (const std::string& start : report->starts) picker_->addItem(ContextWording::startPlace(start), qtext(start));
    }
    picker_->setCurrentIndex(picker_->findData(qtext(model.start())));
  }

  notice_->setNotice(model.notice());
  truncated_->setVisible(context && context->isTruncated);

  if (report) {
    renderReport(*report);
    content_.show(reportArea_, reportArea_);
    read_ = nullptr;
  } else if (model.isWorking()) {
    const QString reading = QStringLiteral("Reading ") + qtext(model.repository().defaultBranch) + QStringLiteral(" on GitHub");
    content_.showReading(reading, reportArea_);
    read_ = nullptr;
  } else if (ActionButton* read = content_.showNotRead(
                 QStringLiteral("Read it"),
                 QStringLiteral("Quorvalent reads the default branch on GitHub and counts what Claude loads from it."),
                 reportArea_)) {
    connect(read, &QPushButton::clicked, this, [this] { readDetached(); });
    read_ = read;
  }
}

void ContextPage::renderReport(const ContextReport& report) {
  if (reportArea_ == nullptr) {
    reportArea_ = ContextPieces::reportArea(reportColumn_);
    tree_ = new FolderTree([model = model_](const std::string& folder) { model->chooseStart(folder); });
    auto* treeSection = new PageSection(QStringLiteral("Folders and files"),
                                        QStringLiteral("What reading each costs, biggest first. A folder says what "
                                                       "loads when Claude works in it."),
                                        nullptr, tree_);
    readStop(*tree_, *treeSection);
    reportColumn_->insertWidget(0, treeSection);
  }
  if (drawn_ == report) return;
  drawn_ = report;

  QWidget* const old[] = {summary_, startupSection_, laterSection_, notCounted_};
  summary_ = new ContextSummary(*model_, report);
  QWidget* startup = nullptr;
  const std::vector<ContextItem> startupItems = model_->startupItems();
  if (startupItems.empty()) {
    startup = card(plainTextLabel(QStringLiteral("Nothing in the repository loads at session start."),
                                  Tokens::font(Tokens::FontSize::body), Tokens::Colors::secondaryText, true),
                   16);
  } else {
    startup = itemRows(startupItems, model_.get());
  }
  startupSection_ = new PageSection(QStringLiteral("At session start"),
                                    QStringLiteral("In every request of every session started in ") +
                                        ContextWording::startPlace(model_->start()) +
                                        QStringLiteral(". Biggest first: this is where making it smaller pays most."),
                                    nullptr, startup);
  if (startupItems.empty()) readStop(*startup, *startupSection_);
  const std::vector<ContextItem> laterItems = model_->laterItems();
  laterSection_ = laterItems.empty()
                      ? nullptr
                      : new PageSection(QStringLiteral("Later"),
                                        QStringLiteral("Loads once Claude works in a folder, reads a matching file or "
                                                       "uses a skill, and stays for the rest of the session."),
                                        nullptr, itemRows(laterItems, nullptr));
  notCounted_ = new NotCounted(report.notes);
  ContextPieces::replaceInColumn(*reportColumn_, {old[0], old[1], old[2], old[3]},
                                 {summary_, startupSection_, laterSection_, notCounted_});
  tree_->setReport(report.root, report.starts);
  // The tree was made before the parts above it: Tab meets the report top to bottom.
  chainAfter(*reportArea_, controlsInLayoutOrder(*reportArea_->widget()));
}

}  // namespace qv

/*
 * Builds the two review cards for a repository's own settings file: a list of the file's keys to
 * tick and take into the repository's settings, and the statusline command the file starts. Each
 * card builds its views once; render() then only sets ticks, titles and enabled states from the
 * stored inputs. set() takes the review's new inputs on every redraw, and the key list rebuilds
 * its rows only when the reading or the file differs. Actions run through a RunningActions whose
 * changed signal calls render, so the buttons wait while one runs and come back when it ends.
 */
#include "repository/own_keys.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"
#include "wording/wording.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

// Truncates toward zero, so a token of 7.9 gives 7 pixels.
int px(double length) { return static_cast<int>(length); }

}  // namespace

// ---- RepositoryOwnKeys ----

RepositoryOwnKeys::RepositoryOwnKeys(std::shared_ptr<RepositorySyncModel> model, RepositoryReading reading,
                                     JSONObject file, bool isWorking, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      reading_(std::move(reading)),
      file_(std::move(file)),
      isWorking_(isWorking),
      running_(new RunningActions(this)),
      takeIn_(new ActionButton(takeInTitle(0), {ActionButtonStyle::Kind::secondary, false, false})),
      choose_(new TextLinkButton(QStringLiteral("Choose all"))) {
  // The content column holds the rows widget, then the action row, and sits inside a card under
  // the section's title and explanation.
  auto* content = new QWidget;
  auto* column = ReviewParts::column(content, Tokens::Space::s);
  auto* rows = new QWidget;
  rows_ = ReviewParts::column(rows, Tokens::Space::s);
  column->addWidget(rows);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, px(Tokens::Space::xs), 0, 0);
  actions->setSpacing(px(Tokens::Space::s));
  actions->addWidget(takeIn_, 0, Qt::AlignVCenter);
  actions->addWidget(choose_, 0, Qt::AlignVCenter);
  actions->addStretch(1);
  column->addLayout(actions);

  auto* stack = ReviewParts::column(this, 0);
  stack->addWidget(new PageSection(QStringLiteral("In the file, not in Quorvalent"),
                                   QStringLiteral("Someone committed these settings to the file. Take them into the "
                                                  "settings of the repository to keep them as they are. The file is "
                                                  "not touched by that."),
                                   nullptr, card(content, Tokens::Space::l)));

  connect(takeIn_, &QPushButton::clicked, this, &RepositoryOwnKeys::takeIn);
  // Toggles between all and none. chosen_ only ever holds keys the reading lists, because set
  // drops the others, so equal sizes mean every key is ticked. With no keys at all, 0 equals 0 and
  // the click just clears.
  connect(choose_, &QPushButton::clicked, this, [this] {
    if (chosen_.size() == reading_.keys.size()) {
      chosen_.clear();
    } else {
      for (const auto& key : reading_.keys) chosen_.insert(key.key);
    }
    render();
  });
  // Without this, "Take" would stay disabled after an adoption ends, because nothing else calls
  // render then.
  connect(running_, &RunningActions::changed, this, &RepositoryOwnKeys::render);
  buildRows();
  render();
}

// With no ticks the title carries no count; any other number goes through Wording::count for the
// counted phrase.
QString RepositoryOwnKeys::takeInTitle(std::size_t chosen) {
  if (chosen == 0) return QStringLiteral("Take into the repository's settings");
  return QStringLiteral("Take ") +
         toQt(Wording::count(static_cast<std::int64_t>(chosen), "setting", "into the repository's settings"));
}

void RepositoryOwnKeys::set(std::shared_ptr<RepositorySyncModel> model, RepositoryReading reading, JSONObject file,
                            bool isWorking) {
  model_ = std::move(model);
  isWorking_ = isWorking;
  // Rows are rebuilt only on a changed reading or file, so an unchanged redraw keeps the same
  // checkbox widgets. Ticks are pruned to keys still listed: chosen {a, b} with a new reading of a
  // and c leaves {a}. The model and the working flag are replaced every time.
  if (reading != reading_ || file != file_) {
    reading_ = std::move(reading);
    file_ = std::move(file);
    std::set<std::string> kept;
    for (const auto& key : reading_.keys) {
      if (chosen_.contains(key.key)) kept.insert(key.key);
    }
    chosen_ = std::move(kept);
    buildRows();
  }
  render();
}

void RepositoryOwnKeys::buildRows() {
  // All four vectors are emptied together, so index i in each matches reading_.keys[i] after the
  // loop.
  for (QWidget* row : rowViews_) ReviewParts::retire(row);
  rowViews_.clear();
  boxes_.clear();
  values_.clear();
  consequences_.clear();
  for (const auto& entry : reading_.keys) {
    auto* row = new QWidget;
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(px(Tokens::Space::s));
    grid->setVerticalSpacing(px(Tokens::Space::xxs));

    auto* box = new QCheckBox(shortcutFreeText(entry.key));
    box->setFont(codeFont());
    Tokens::setTextColor(*box, Tokens::Colors::text);
    box->setChecked(chosen_.contains(entry.key));
    // Ticks work also while the model is busy; only the buttons wait.
    connect(box, &QCheckBox::toggled, this, [this, key = entry.key](bool on) {
      // render then sets every box again under a signal blocker, so this handler does not run a
      // second time.
      on ? (void)chosen_.insert(key) : (void)chosen_.erase(key);
      render();
    });

    // A key the file does not hold gives a null value and an empty value label.
    const JSONValue* value = file_.getValue(entry.key);
    QLabel* valueView = plainTextLabel(value != nullptr ? toQt(value->shortText(60)) : QString(), codeFont(),
                                       Tokens::Colors::secondaryText);
    valueView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Ignored horizontal policy lets a long value shrink instead of widening the grid.
    valueView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QLabel* consequence =
        entry.replaced
            ? plainTextLabel(QStringLiteral("Writing replaces it with the value of the layers."),
                             Tokens::font(Tokens::FontSize::caption), Tokens::Colors::warning, true)
            : plainTextLabel(QStringLiteral("Writing leaves it as it is."), Tokens::font(Tokens::FontSize::caption),
                             Tokens::Colors::secondaryText, true);
    // Under the key, past the box's tick.
    const int indent = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                       box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    // The consequence line starts where the key's text starts, past the tick's width and its label
    // spacing.
    consequence->setContentsMargins(indent, 0, 0, 0);

    grid->addWidget(box, 0, 0, Qt::AlignLeft | Qt::AlignBaseline);
    grid->addWidget(valueView, 0, 1, Qt::AlignBaseline);
    // The second grid row spans both columns; column 1 takes the spare width.
    grid->addWidget(consequence, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    rows_->addWidget(row);
    rowViews_.push_back(row);
    boxes_.push_back(box);
    values_.push_back(valueView);
    consequences_.push_back(consequence);
  }
}

void RepositoryOwnKeys::render() {
  for (std::size_t index = 0; index < boxes_.size(); ++index) {
    // The blocker keeps setChecked from firing toggled back into render. Indexing reading_.keys by
    // the box index holds because buildRows runs whenever reading_ changes.
    const QSignalBlocker quiet(boxes_[index]);
    boxes_[index]->setChecked(chosen_.contains(reading_.keys[index].key));
  }
  takeIn_->setText(takeInTitle(chosen_.size()));
  // Taking in needs at least one tick, no review work going on and no adoption running.
  takeIn_->setEnabled(!chosen_.empty() && !isWorking_ && !running_->isAnyRunning());
  const bool all = chosen_.size() == reading_.keys.size();
  choose_->setText(all ? QStringLiteral("Choose none") : QStringLiteral("Choose all"));
  choose_->setEnabled(!isWorking_);
}

void RepositoryOwnKeys::takeIn() {
  // The same three conditions as the button's enabled state.
  if (chosen_.empty() || isWorking_ || running_->isAnyRunning()) return;
  // In the file's order, whatever the order of the ticks.
  std::vector<std::string> keys;
  for (const auto& entry : reading_.keys) {
    if (chosen_.contains(entry.key)) keys.push_back(entry.key);
  }
  // Ticks are cleared before the adoption starts, so the button shows the count-free title and
  // disables at once.
  chosen_.clear();
  render();
  // The lambda copies the shared model pointer, so the task keeps the model it started with even
  // if set swaps model_ meanwhile.
  running_->start(0, [model = model_, keys = std::move(keys)]() -> QCoro::Task<void> {
    return model->adoptSettings(keys);
  });
}

// ---- RepositoryOwnStatuslineCard ----

RepositoryOwnStatuslineCard::RepositoryOwnStatuslineCard(std::shared_ptr<RepositorySyncModel> model,
                                                         std::string command, bool isWorking,
                                                         std::function<void()> replace, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      command_(std::move(command)),
      isWorking_(isWorking),
      running_(new RunningActions(this)),
      commandView_(ReviewParts::codeLine(command_, true)),
      keep_(new ActionButton(QStringLiteral("Keep it below the lines"), {ActionButtonStyle::Kind::primary, false, false})),
      replace_(new TextLinkButton(QStringLiteral("Replace it"))) {
  // A head with title and explanation, the command in a card of its own, then the two actions.
  auto* content = new QWidget;
  auto* column = ReviewParts::column(content, Tokens::Space::m);
  auto* head = new QWidget;
  auto* headColumn = ReviewParts::column(head, Tokens::Space::xxs);
  headColumn->addWidget(ReviewParts::textLine(QStringLiteral("The repository has a statusline of its own"),
                                              Tokens::font(Tokens::FontSize::headline, QFont::DemiBold),
                                              Tokens::Colors::text));
  headColumn->addWidget(ReviewParts::textLine(
      QStringLiteral("Its settings file starts it. Writing puts the lines of the statusline in its place. Choose what "
                     "becomes of it first."),
      Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText));
  column->addWidget(head);
  column->addWidget(card(commandView_, Tokens::Space::s));

  keep_->setToolTip(QStringLiteral("It runs below the lines, as it is, for everyone who opens the repository"));
  replace_->setToolTip(QStringLiteral("The lines take its place when you write. Its files stay in the repository"));
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(px(Tokens::Space::s));
  actions->addWidget(keep_, 0, Qt::AlignVCenter);
  actions->addWidget(replace_, 0, Qt::AlignVCenter);
  actions->addStretch(1);
  column->addLayout(actions);

  ReviewParts::column(this, 0)->addWidget(card(content, Tokens::Space::l));

  // render disables the button while an adoption runs, so only the working flag needs checking
  // here.
  connect(keep_, &QPushButton::clicked, this, [this] {
    if (isWorking_) return;
    running_->start(0, [model = model_]() -> QCoro::Task<void> { return model->adoptStatusline(); });
  });
  // The callback is moved into the handler; this card keeps no other copy of it.
  connect(replace_, &QPushButton::clicked, this, [replace = std::move(replace)] { replace(); });
  connect(running_, &RunningActions::changed, this, &RepositoryOwnStatuslineCard::render);
  render();
}

void RepositoryOwnStatuslineCard::set(std::shared_ptr<RepositorySyncModel> model, std::string command,
                                      bool isWorking) {
  model_ = std::move(model);
  isWorking_ = isWorking;
  // The command view is rewritten only when the text changed.
  if (command != command_) {
    command_ = std::move(command);
    commandView_->setText(toQt(command_));
  }
  render();
}

void RepositoryOwnStatuslineCard::render() {
  // Replacing waits only for review work, not for a running adoption.
  keep_->setEnabled(!isWorking_ && !running_->isAnyRunning());
  replace_->setEnabled(!isWorking_);
}

}  // namespace qv

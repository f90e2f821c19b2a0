/*
 * Builds every part of the file review once in the constructor, most of them inside `review_`, and
 * from then on only redraws them in `render`. A queued render runs `render` after changes of the
 * model, of the settings editor's model and of the running actions. `render` shows just the
 * first-review controls until the model has a review, then fills each section from it and hides
 * sections with nothing to show. Every button hands a task to `startAction` under an `Action` key,
 * and each task captures the model pointer, not the view. The file-only rows, the badges and the
 * kept rows are made anew only when their inputs differ.
 */
#include "usersettings/user_file_review.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/dates.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "review/drift_options.hpp"
#include "review/leading_symbol.hpp"
#include "review/review_parts.hpp"
#include "wording/wording.hpp"

namespace qv {

namespace {

// Truncates toward zero: a spacing of 12.7 gives 12.
int px(double length) { return static_cast<int>(length); }

// Passes the size so the view needs no terminating null.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A key, path or value: outside text on one line in the code font; selectable where asked.
QLabel* codeLabel(const QString& text, const Tokens::AdaptiveColor& color, bool selectable) {
  QLabel* label = plainTextLabel(text, codeFont(), color);
  // Without the flag the label takes no mouse selection; the value labels beside the checkboxes
  // are made that way.
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Joins with dots and puts none before the first key: {"env", "DEBUG"} gives "env.DEBUG", and an
// empty path gives an empty string.
std::string joinedPath(const KeyPath& path) {
  std::string joined;
  for (const std::string& key : path) joined += (joined.empty() ? "" : ".") + key;
  return joined;
}

// Shared by both Look again buttons, Take into my account and Undo.
const ActionButtonStyle secondary{ActionButtonStyle::Kind::secondary, false, false};

// A kept value's row stays while its kind, path and whole value stay.
struct KeptEntry {
  std::string id;
  KeptValue kept;
};
using KeptRows = Rows<KeptEntry>;

}  // namespace

// Statusline values show with a "statusline: " prefix so they stand apart from settings under the
// same path. The value is cut by `shortText(60)`.
KeptValueRow::KeptValueRow(const KeptValue& kept, QWidget* parent) : QWidget(parent) {
  const std::string path = joinedPath(kept.path);
  const std::string shown = kept.kind == SettingsKind::statusline ? "statusline: " + path : path;
  path_ = codeLabel(qtext(shown), Tokens::Colors::text, true);
  value_ = codeLabel(qtext(kept.value.shortText(60)), Tokens::Colors::secondaryText, true);
  button_ = new ActionButton(QStringLiteral("Use the value of my account"),
                             {ActionButtonStyle::Kind::secondary, false, true});
  // Every row's button has the same visible text, so the accessible name adds the bare path,
  // without the prefix, to tell them apart.
  button_->setAccessibleName(QStringLiteral("Use the value of my account for ") + qtext(path));
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(Tokens::Space::s));
  line->addWidget(path_, 0, Qt::AlignVCenter);
  line->addWidget(value_, 0, Qt::AlignVCenter);
  line->addStretch(1);
  line->addSpacing(px(Tokens::Space::s));
  line->addWidget(button_, 0, Qt::AlignVCenter);
}

UserFileReview::UserFileReview(std::shared_ptr<UserSettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(this) {
  // Made before the parts so every later connection and checkbox can queue a redraw through it.
  redraw_ = new QueuedRender(this, [this] { render(); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(Tokens::Space::xl));

  notice_ = new NoticeBanner;
  column->addWidget(notice_);
  // The first-review indicator and button sit outside `review_`, so they can show while `review_`
  // is hidden.
  firstBusy_ = new BusyIndicator;
  column->addWidget(firstBusy_, 0, Qt::AlignLeft);
  firstLookAgain_ = new ActionButton(QStringLiteral("Look again"), secondary);
  column->addWidget(firstLookAgain_, 0, Qt::AlignLeft);

  review_ = new QWidget;
  auto* parts = new QVBoxLayout(review_);
  parts->setContentsMargins(0, 0, 0, 0);
  parts->setSpacing(px(Tokens::Space::xl));
  column->addWidget(review_);
  column->addStretch(1);

  // The file line: the file, and whether it is there yet and keeps values of its own. The path
  // wraps, breaking anywhere, so no path is cut or widens the page.
  fileLine_ = new QWidget;
  auto* fileRow = new QHBoxLayout(fileLine_);
  fileRow->setContentsMargins(0, 0, 0, 0);
  fileRow->setSpacing(px(Tokens::Space::s));
  file_ = ReviewParts::codeLine({}, true);
  fileRow->addWidget(file_, 0);
  fileRow->addStretch(1);
  parts->addWidget(new LeadingSymbol("doc.text", Tokens::Colors::secondaryText, fileLine_, file_));

  // Keys only in the file.
  auto* chooser = new QWidget;
  auto* chooserColumn = new QVBoxLayout(chooser);
  chooserColumn->setContentsMargins(0, 0, 0, 0);
  chooserColumn->setSpacing(px(Tokens::Space::s));
  boxList_ = new QWidget;
  auto* boxColumn = new QVBoxLayout(boxList_);
  boxColumn->setContentsMargins(0, 0, 0, 0);
  boxColumn->setSpacing(px(Tokens::Space::s));
  chooserColumn->addWidget(boxList_);
  chooserColumn->addSpacing(px(Tokens::Space::xs));
  auto* takeRow = new QHBoxLayout;
  takeRow->setSpacing(px(Tokens::Space::s));
  takeIn_ = new ActionButton(QStringLiteral("Take into my account"), secondary);
  choose_ = new TextLinkButton(QStringLiteral("Choose all"));
  takeRow->addWidget(takeIn_, 0, Qt::AlignVCenter);
  takeRow->addWidget(choose_, 0, Qt::AlignVCenter);
  takeRow->addStretch(1);
  chooserColumn->addLayout(takeRow);
  fileOnly_ = new PageSection(QStringLiteral("In your file, not in your account"),
                              QStringLiteral("Take settings into your account to have them on your other devices. The "
                                             "file is not touched. From then on Quorvalent keeps them in line."),
                              nullptr, card(chooser, Tokens::Space::l));
  parts->addWidget(fileOnly_);

  // Values changed by hand.
  drift_ = new DriftList<DriftChoice>([this](const DriftChange& change, DriftChoice choice) {
    startAction(Action::resolve, [model = model_, change, choice]() -> QCoro::Task<void> {
      co_await model->resolve(change, choice, SettingsKind::settings);
    });
  });
  driftSection_ = new PageSection(
      QStringLiteral("Changed outside Quorvalent"),
      QStringLiteral("Someone changed what Quorvalent wrote. Nothing is written over until you have chosen for each."),
      nullptr, drift_);
  parts->addWidget(driftSection_);

  // What writing does, and the file before and after.
  plan_ = new PlanList;
  planSection_ = new PageSection(QStringLiteral("What writing will do"),
                                 QStringLiteral("Everything else in the file stays as it is."), nullptr, plan_);
  parts->addWidget(planSection_);
  diff_ = new DiffView;
  diffSection_ = new PageSection(QStringLiteral("The file, before and after"), std::nullopt, nullptr, diff_);
  parts->addWidget(diffSection_);
  findings_ = new ReviewFindings;
  findingsSection_ = new PageSection(QStringLiteral("About the content"), std::nullopt, nullptr, findings_);
  parts->addWidget(findingsSection_);

  // The same resolve as the drift list, for the statusline kind.
  statusline_ = new StatuslineFilesReview<DriftChoice>([this](const DriftChange& change, DriftChoice choice) {
    startAction(Action::resolve, [model = model_, change, choice]() -> QCoro::Task<void> {
      co_await model->resolve(change, choice, SettingsKind::statusline);
    });
  });
  parts->addWidget(statusline_);

  // Write, look again and undo, with the note under them.
  auto* writeBlock = new QWidget;
  auto* writeColumn = new QVBoxLayout(writeBlock);
  writeColumn->setContentsMargins(0, 0, 0, 0);
  writeColumn->setSpacing(px(Tokens::Space::s));
  auto* writeRow = new QHBoxLayout;
  writeRow->setSpacing(px(Tokens::Space::s));
  write_ = new ActionButton(QStringLiteral("Write to the file"), {ActionButtonStyle::Kind::primary, false, false});
  lookAgain_ = new ActionButton(QStringLiteral("Look again"), secondary);
  lookAgain_->setToolTip(QStringLiteral("Reads the file and your account again"));
  busy_ = new BusyIndicator;
  undo_ = new ActionButton(QStringLiteral("Undo the last write"), secondary);
  writeRow->addWidget(write_, 0, Qt::AlignVCenter);
  writeRow->addWidget(lookAgain_, 0, Qt::AlignVCenter);
  writeRow->addWidget(busy_, 0, Qt::AlignVCenter);
  writeRow->addStretch(1);
  writeRow->addSpacing(px(Tokens::Space::s));
  writeRow->addWidget(undo_, 0, Qt::AlignVCenter);
  writeColumn->addLayout(writeRow);
  writeNote_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
  writeColumn->addWidget(writeNote_);
  parts->addWidget(writeBlock);

  // Values this computer keeps for itself.
  keptRows_ = new KeptRows({}, [this](const KeptEntry& entry) {
    auto* row = new KeptValueRow(entry.kept);
    connect(row->useAccountButton(), &QPushButton::clicked, this, [this, kept = entry.kept] {
      startAction(Action::useAccount,
                  [model = model_, kept]() -> QCoro::Task<void> { co_await model->useAccountValue(kept); });
    });
    return row;
  });
  keptSection_ = new PageSection(
      QStringLiteral("Kept on this computer only"),
      QStringLiteral("These values stand in for those of your account, on this computer and nowhere else."), nullptr,
      keptRows_);
  parts->addWidget(keptSection_);

  // One lambda serves both Look again buttons, so both start the reload key that `render` checks
  // for the first button.
  const auto reloadAction = [this] {
    startAction(Action::reload, [model = model_]() -> QCoro::Task<void> { co_await model->reload(); });
  };
  connect(firstLookAgain_, &QPushButton::clicked, this, reloadAction);
  connect(lookAgain_, &QPushButton::clicked, this, reloadAction);
  connect(takeIn_, &QPushButton::clicked, this, [this] { startTakeIn(); });
  connect(choose_, &QPushButton::clicked, this, [this] { chooseAllOrNone(); });
  connect(write_, &QPushButton::clicked, this, [this] {
    startAction(Action::write, [model = model_]() -> QCoro::Task<void> { co_await model->write(); });
  });
  connect(undo_, &QPushButton::clicked, this, [this] {
    startAction(Action::undo, [model = model_]() -> QCoro::Task<void> { co_await model->undo(); });
  });

  // The file-only keys follow the settings editor's layer as well as the model.
  connect(model_.get(), &ObservableModel::changed, redraw_, &QueuedRender::request);
  connect(model_->editor().get(), &ObservableModel::changed, redraw_, &QueuedRender::request);
  // A finished operation changes the running actions, which redraws and unlocks the buttons.
  connect(&actions_, &RunningActions::changed, redraw_, &QueuedRender::request);
  // Drawn once now, so the view is complete before the event loop runs the first queued render.
  render();
}

std::vector<KeptValueRow*> UserFileReview::keptRows() const {
  std::vector<KeptValueRow*> rows;
  // The cast holds because the factory above makes only `KeptValueRow` views.
  for (QWidget* row : keptRows_->rowViews()) rows.push_back(static_cast<KeptValueRow*>(row));
  return rows;
}

void UserFileReview::render() {
  const UserSettingsModel& model = *model_;
  // Buttons wait for the model and for their own operation; checkboxes and the choose link never.
  const bool locked = model.isWorking() || actions_.isAnyRunning();
  notice_->setNotice(model.notice());

  const std::optional<UserSettingsModel::Review>& review = model.review();
  firstBusy_->setVisible(!review && model.isWorking());
  firstLookAgain_->setVisible(!review && !model.isWorking());
  // Only a running reload disables it; other running operations leave it clickable.
  firstLookAgain_->setEnabled(!actions_.isRunning(static_cast<int>(Action::reload)));
  review_->setVisible(review.has_value());
  // Without a review nothing below runs, so the hidden parts keep what they last showed.
  if (!review) return;

  renderFileLine(*review);
  renderFileOnly(locked);

  const SettingsReview& settings = review->review;
  driftSection_->setVisible(!settings.drift.empty());
  drift_->set(settings.drift, model.decisions(), ownSettingsDriftOptions(), locked);

  planSection_->setVisible(!settings.plan.empty());
  plan_->setPlan(settings.plan);
  const std::optional<TextDiff> diff = model.settingsDiff();
  // A plan whose diff counts 0 added and 0 removed lines shows no diff section. A nonempty plan
  // with 1 added line shows it.
  const bool showsDiff = !settings.plan.empty() && diff && (diff->addedCount() > 0 || diff->removedCount() > 0);
  diffSection_->setVisible(showsDiff);
  if (showsDiff) diff_->setDiff(*diff);

  findingsSection_->setVisible(!settings.findings.empty());
  findings_->setFindings(settings.findings);

  // The statusline folder part shows only when the review has a statusline, and `set` runs only
  // then.
  statusline_->setVisible(review->statusline.has_value());
  if (review->statusline) {
    statusline_->set(Wording::describePath(review->statuslineFolder().string(), Wording::homeFolder()),
                     *review->statusline, model.statuslineDiff(), model.statuslineDecisions(),
                     ownSettingsDriftOptions(), locked);
  }

  renderWriteRow(*review, locked);
  renderKept(locked);
}

void UserFileReview::renderFileLine(const UserSettingsModel::Review& review) {
  file_->setText(qtext(Wording::describePath(review.file.string(), Wording::homeFolder())));
  auto* row = static_cast<QHBoxLayout*>(fileLine_->layout());
  // After the file, before the stretch.
  const auto placeBadge = [row](Badge*& badge, std::optional<QString> text, int position) {
    // A badge whose text changed, or that is no longer wanted, is deleted; one with the same text
    // stays as it is.
    if (badge != nullptr && (!text || badge->text() != *text)) {
      delete badge;
      badge = nullptr;
    }
    // A new badge is inserted at the given index of the row, whose index 0 is the file and whose
    // last item is the stretch.
    if (text && badge == nullptr) {
      badge = new Badge(*text, Tone::neutral);
      // The path wraps to leave the badge its room.
      badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      row->insertWidget(position, badge, 0, Qt::AlignTop);
    }
  };
  // Shown when the review has no current content.
  placeBadge(notThere_, review.review.current ? std::nullopt : std::optional(QStringLiteral("Not there yet")), 1);
  const std::size_t kept = model_->keptValues().size();
  // The kept badge goes after the other badge when that one exists: with both, the row reads file,
  // Not there yet, kept badge, stretch.
  placeBadge(keptBadge_,
             kept == 0 ? std::nullopt
                       : std::optional(qtext(Wording::count(static_cast<std::int64_t>(kept), "value",
                                                            "kept on this computer only"))),
             notThere_ != nullptr ? 2 : 1);
}

// Walks `keys`, not `chosen_`, so the result follows the file's order and drops ticks for keys
// that are gone: chosen {a, z} with keys [b, a] gives [a].
std::vector<std::string> UserFileReview::chosenFileOnlyKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> found;
  for (const std::string& key : keys) {
    if (chosen_.contains(key)) found.push_back(key);
  }
  return found;
}

void UserFileReview::renderFileOnly(bool locked) {
  const std::vector<std::string> keys = model_->fileOnlyKeys();
  fileOnly_->setVisible(!keys.empty());

  // Each key is paired with its value cut by `shortText(60)`, or an empty text when the file has
  // no value under it.
  std::vector<std::pair<std::string, std::string>> shown;
  for (const std::string& key : keys) {
    const JSONValue* value = model_->fileContent().getValue(key);
    shown.emplace_back(key, value != nullptr ? value->shortText(60) : std::string());
  }
  // Rows are made anew only when a key or its value text differs; otherwise the boxes keep focus.
  if (shown != shownKeys_) {
    shownKeys_ = std::move(shown);
    // Deleting each box's parent removes its whole line, value label included.
    for (QCheckBox* box : boxes_) delete box->parentWidget();
    boxes_.clear();
    boxValues_.clear();
    for (const auto& [key, value] : shownKeys_) {
      auto* line = new QWidget;
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(px(Tokens::Space::s));
      auto* box = new QCheckBox(shortcutFreeText(key));
      box->setFont(codeFont());
      box->setAccessibleName(qtext(key));
      Tokens::setTextColor(*box, Tokens::Colors::text);
      // A click only updates `chosen_` and queues a redraw; the box's state is set again from
      // `chosen_` there.
      connect(box, &QCheckBox::clicked, this, [this, key](bool checked) {
        if (checked) {
          chosen_.insert(key);
        } else {
          chosen_.erase(key);
        }
        redraw_->request();
      });
      QLabel* valueView = codeLabel(qtext(value), Tokens::Colors::secondaryText, false);
      row->addWidget(box, 0, Qt::AlignVCenter);
      row->addWidget(valueView, 0, Qt::AlignVCenter);
      row->addStretch(1);
      boxList_->layout()->addWidget(line);
      boxes_.push_back(box);
      boxValues_.push_back(valueView);
    }
  }
  // Every render sets the ticks from `chosen_`. `setChecked` does not emit `clicked`, so this
  // starts no loop.
  for (std::size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->setChecked(chosen_.contains(shownKeys_[i].first));

  // Counted over the ticked keys the file still has alone: those are the ones a press takes.
  const std::size_t count = chosenFileOnlyKeys(keys).size();
  takeIn_->setText(count == 0 ? QStringLiteral("Take into my account")
                              : QStringLiteral("Take ") +
                                    qtext(Wording::count(static_cast<std::int64_t>(count), "setting", "into my account")));
  takeIn_->setEnabled(count > 0 && !locked);
  // With 3 keys and 3 of them ticked the link offers "Choose none"; with 2 ticked it offers
  // "Choose all".
  choose_->setText(count == keys.size() ? QStringLiteral("Choose none") : QStringLiteral("Choose all"));
}

void UserFileReview::renderWriteRow(const UserSettingsModel::Review& review, bool locked) {
  const UserSettingsModel& model = *model_;
  // The plural label is used when the statusline part has changes to write as well.
  const bool writesStatusline = review.statusline && review.statusline->hasChanges();
  write_->setText(writesStatusline ? QStringLiteral("Write the files") : QStringLiteral("Write to the file"));
  write_->setEnabled(model.canWrite() && !locked);
  lookAgain_->setEnabled(!locked);
  busy_->setVisible(model.isWorking());
  const std::optional<WriteReceipt>& last = model.lastWrite();
  undo_->setVisible(last.has_value());
  undo_->setEnabled(!locked);
  // The tooltip names when the last write was made; it is set only while there is one.
  if (last) undo_->setToolTip(QStringLiteral("Puts the file back as it was before ") + mediumDateAndShortTime(last->date));

  QString note;
  // Open decisions on either kind win over pending changes, and pending changes win over the
  // nothing-to-write note.
  if (!model.openSettingsDecisions().empty() || !model.openStatuslineDecisions().empty()) {
    note = QStringLiteral("Choose what to do with each change made outside Quorvalent first.");
  } else if (review.hasChanges()) {
    note = QStringLiteral("What the files hold now is kept as a backup, so the write can be undone.");
  } else {
    note = QStringLiteral("The file holds what your account says. There is nothing to write.");
  }
  writeNote_->setText(note);
}

void UserFileReview::renderKept(bool locked) {
  const std::vector<KeptValue> kept = model_->keptValues();
  keptSection_->setVisible(!kept.empty());
  std::vector<KeptEntry> entries;
  // The id joins the value's id and its default formatting with a null character, so a changed
  // value gets a new row.
  for (const KeptValue& value : kept) entries.push_back({value.id() + '\0' + value.value.formatDefault(), value});
  static_cast<KeptRows*>(keptRows_)->setItems(std::move(entries));
  // Applied to every row on every render, also to rows kept from before.
  for (KeptValueRow* row : keptRows()) row->useAccountButton()->setEnabled(!locked);
}

void UserFileReview::startAction(Action action, LoadingAction operation) {
  // The action's enum value is the key for `actions_`.
  actions_.start(static_cast<int>(action), std::move(operation));
}

void UserFileReview::startTakeIn() {
  // A click queued before the button was disabled comes here too.
  if (!takeIn_->isEnabled()) return;
  // The keys are read before the ticks are cleared, and the task gets its own copy of them.
  std::vector<std::string> keys = chosenFileOnlyKeys(model_->fileOnlyKeys());
  // Clearing at once empties the boxes before the model answers.
  chosen_.clear();
  redraw_->request();
  startAction(Action::takeIn, [model = model_, keys = std::move(keys)]() -> QCoro::Task<void> {
    co_await model->takeFileValues(keys);
  });
}

void UserFileReview::chooseAllOrNone() {
  const std::vector<std::string> keys = model_->fileOnlyKeys();
  // Compared by the ticked keys the file still has, not by `chosen_.size()`: with keys [a, b] and
  // chosen {a, b, z}, all counts as chosen, and the clear also drops z.
  if (chosenFileOnlyKeys(keys).size() == keys.size()) {
    chosen_.clear();
  } else {
    // Adds every current key and keeps any stale ones already ticked.
    chosen_.insert(keys.begin(), keys.end());
  }
  redraw_->request();
}

}  // namespace qv

/*
 * The review column of one repository. The constructor builds every part once and places it in a
 * fixed order. It wires buttons and card callbacks to the sync model through RunningActions, keyed
 * by action. Changes of the model and of the running actions both only request a queued redraw.
 * render chooses between the first-look state and the full review, and renderReview hands each
 * part its new input. The waiting, blocked and own parts are made and retired in their slots only
 * when what they show changes. set swaps the followed model and adds or retires the write mode
 * section as the edit right comes and goes.
 */
#include "repository/repository_review.hpp"

#include <QHBoxLayout>

#include "kit/tokens.hpp"
#include "repository/repository_row.hpp"
#include "review/drift_options.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"
#include "review/agents_review.hpp"
#include "review/hooks_review.hpp"
#include "review/rules_review.hpp"
#include "review/skills_review.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

// Truncates toward zero, so a length of 12.7 gives 12.
int px(double length) { return static_cast<int>(length); }

// Keys tell the running actions apart; render asks isRunning for lookKey and writeKey to disable
// their own buttons while that action runs.
enum Key { lookKey, writeKey, driftKey, statuslineDriftKey, offersKey };
// Indexes into files_; the order must match the order the constructor fills files_ in.
enum FilesKind { skillsKind, agentsKind, hooksKind, rulesKind };

// A slot of the column that holds one part made and dropped as its condition comes and goes.
QWidget* slot() {
  // Zero spacing and hidden until fill puts a part in, so an empty slot takes no room in the
  // column.
  auto* widget = new QWidget;
  ReviewParts::column(widget, 0);
  widget->hide();
  return widget;
}

// Puts `part` into `slot` in place of what it held (or empties it), showing the slot only with
// a part in it.
template <typename Part>
void fill(QWidget* slot, QPointer<Part>& held, Part* part) {
  // The old part is retired before the new one goes in, so the slot holds at most one. A QPointer
  // turns null if its part was destroyed elsewhere, and then there is nothing to retire.
  if (held != nullptr) ReviewParts::retire(held);
  held = part;
  if (part != nullptr) slot->layout()->addWidget(part);
  slot->setVisible(part != nullptr);
}

// The write, whatever it gives back; a parameter, so the coroutine holds the model.
QCoro::Task<void> writeRepository(std::shared_ptr<RepositorySyncModel> model) {
  // The model is taken by value, so the coroutine frame keeps it alive until the write ends, even
  // if the review widget goes first.
  auto writing = model->write();
  co_await writing;
}

}  // namespace

RepositoryReview::RepositoryReview(std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
                                   std::shared_ptr<RepositorySyncModel> model, bool canEdit, QWidget* parent)
    : QWidget(parent),
      app_(std::move(app)),
      navigation_(navigation),
      openAddress_(std::move(open)),
      model_(std::move(model)),
      canEdit_(canEdit),
      render_(new QueuedRender(this, [this] { render(); })),
      running_(new RunningActions(this)),
      stack_(ReviewParts::column(this, Tokens::Space::xl)),
      notice_(new NoticeBanner),
      failureSlot_(slot()),
      firstBusy_(new BusyIndicator),
      firstLook_(new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false})),
      reviewParts_(new QWidget),
      waitingSlot_(slot()),
      blockedSlot_(slot()),
      ownStatuslineSlot_(slot()),
      ownKeysSlot_(slot()),
      offers_(new McpOffersCard([this] {
        // The inner capture copies model_ when the card calls back, so it takes the model the
        // review follows at that moment, not the one given to the constructor; the drift callbacks
        // below do the same.
        running_->start(offersKey, [model = model_]() -> QCoro::Task<void> { return model->adoptItems(); });
      })),
      drift_(new DriftList<RepositoryDriftChoice>([this](const DriftChange& change, RepositoryDriftChoice choice) {
        running_->start(driftKey, [model = model_, change, choice]() -> QCoro::Task<void> {
          return model->resolve(change, choice, SettingsKind::settings);
        });
      })),
      plan_(new PlanList),
      trust_(new TrustNote),
      diff_(new DiffView),
      findings_(new ReviewFindings),
      statusline_(new StatuslineFilesReview<RepositoryDriftChoice>(
          [this](const DriftChange& change, RepositoryDriftChoice choice) {
            running_->start(statuslineDriftKey, [model = model_, change, choice]() -> QCoro::Task<void> {
              return model->resolve(change, choice, SettingsKind::statusline);
            });
          })),
      mcp_(new McpFilesReview([this](const std::string& name, bool on) { model_->replaceMcpServer(name, on); })),
      plugins_(new PluginsFilesReview),
      write_(new ActionButton(QStringLiteral("Write to the repository"), {ActionButtonStyle::Kind::primary, false, false})),
      look_(new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false})),
      busy_(new BusyIndicator),
      summary_(ReviewParts::captionLine({})),
      checkouts_(new CheckoutsSection(app_->checkoutsModel(model_->repository()))) {
  // Skills, agents, hooks, rules: this order is what the FilesKind values index.
  files_ = {
      new CatalogFilesReview({"skills", [](std::string_view path) { return SkillsReview::path(path); }},
                             [this](const std::string& path, bool on) { model_->replaceSkill(path, on); }),
      new CatalogFilesReview({"agents", [](std::string_view path) { return AgentsReview::path(path); }},
                             [this](const std::string& path, bool on) { model_->replaceAgent(path, on); }),
      new CatalogFilesReview({"hooks", [](std::string_view path) { return HooksReview::path(path); }},
                             [this](const std::string& path, bool on) { model_->replaceHook(path, on); }),
      new CatalogFilesReview({"rules", [](std::string_view path) { return RulesReview::path(path); }},
                             [this](const std::string& path, bool on) { model_->replaceRule(path, on); }),
  };

  // The plan list and the trust note share one section, so they show and hide together.
  auto* planContent = new QWidget;
  auto* planColumn = ReviewParts::column(planContent, Tokens::Space::s);
  planColumn->addWidget(plan_);
  planColumn->addWidget(trust_);
  planSection_ = new PageSection(QStringLiteral("What writing will do"),
                                 QStringLiteral("Everything else in the file stays as it is."), nullptr, planContent);
  diffSection_ = new PageSection(QStringLiteral("The file, before and after"), std::nullopt, nullptr, diff_);
  driftSection_ = new PageSection(QStringLiteral("Changed outside Quorvalent"),
                                  QStringLiteral("Someone changed what Quorvalent wrote. Nothing is written over until "
                                                 "you have chosen for each."),
                                  nullptr, drift_);
  findingsSection_ = new PageSection(QStringLiteral("About the content"), std::nullopt, nullptr, findings_);

  look_->setToolTip(QStringLiteral("Reads the file on GitHub and the settings again"));
  auto* actions = new QWidget;
  auto* actionsColumn = ReviewParts::column(actions, Tokens::Space::s);
  // Write, look and the busy indicator sit on one line, and the stretch keeps them to the left.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(px(Tokens::Space::s));
  buttons->addWidget(write_, 0, Qt::AlignVCenter);
  buttons->addWidget(look_, 0, Qt::AlignVCenter);
  buttons->addWidget(busy_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  actionsColumn->addLayout(buttons);
  actionsColumn->addWidget(summary_);

  auto* parts = ReviewParts::column(reviewParts_, Tokens::Space::xl);
  // The order of this list is the order on screen. Slots stay in the column while hidden, so a
  // banner that appears later takes its fixed place.
  for (QWidget* part : std::initializer_list<QWidget*>{waitingSlot_, blockedSlot_, ownStatuslineSlot_, ownKeysSlot_,
                                                       offers_, driftSection_, planSection_, diffSection_,
                                                       findingsSection_, statusline_}) {
    parts->addWidget(part);
  }
  for (CatalogFilesReview* files : files_) parts->addWidget(files);
  parts->addWidget(mcp_);
  parts->addWidget(plugins_);
  parts->addWidget(actions);

  // The write mode section is not in this list; set appends it after the checkouts when the person
  // may edit.
  stack_->addWidget(notice_);
  stack_->addWidget(failureSlot_);
  stack_->addWidget(firstBusy_, 0, Qt::AlignLeft);
  stack_->addWidget(firstLook_, 0, Qt::AlignLeft);
  stack_->addWidget(reviewParts_);
  stack_->addWidget(checkouts_);

  // Both look buttons go through refresh, which refuses while the model works.
  connect(firstLook_, &QPushButton::clicked, this, &RepositoryReview::refresh);
  connect(look_, &QPushButton::clicked, this, &RepositoryReview::refresh);
  connect(write_, &QPushButton::clicked, this, [this] {
    // Checked again at the click, because the button's enabled state dates from the last render
    // and the model may have started working since.
    if (!canEdit_ || !model_->canWrite() || model_->isWorking()) return;
    running_->start(writeKey, [model = model_] { return writeRepository(model); });
  });
  // A running action starting or ending changes which buttons are enabled, so it redraws like a
  // model change.
  connect(running_, &RunningActions::changed, render_, &QueuedRender::request);
  following_ = connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  set(model_, canEdit_);
  // Drawn at once so the widget has content before it is first shown; the request set made stays
  // queued.
  render_->now();
}

void RepositoryReview::set(std::shared_ptr<RepositorySyncModel> model, bool canEdit) {
  // Reconnects only for a new model; reconnecting the same one would add a second connection and
  // request twice per change.
  if (model != model_) {
    disconnect(following_);
    model_ = std::move(model);
    following_ = connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  }
  // The checkouts are asked of the application for the repository on every call, so a changed
  // record reaches them too.
  checkouts_->setModel(app_->checkoutsModel(model_->repository()));
  canEdit_ = canEdit;
  // The section is made once and kept while the person may edit, so its confirmation outlives new
  // models. It is retired when the edit right goes.
  if (canEdit_ && writeMode_ == nullptr) {
    writeMode_ = new RepositoryWriteModeSection(app_, navigation_, model_);
    stack_->addWidget(writeMode_);
  } else if (!canEdit_ && writeMode_ != nullptr) {
    ReviewParts::retire(writeMode_);
    writeMode_ = nullptr;
  }
  if (writeMode_ != nullptr) writeMode_->setModel(model_);
  render_->request();
}

void RepositoryReview::refresh() {
  // While the model works no look starts, so two reads never overlap through this path.
  if (model_->isWorking()) return;
  running_->start(lookKey, [model = model_]() -> QCoro::Task<void> { return model->refresh(); });
}

QString RepositoryReview::summaryText(const RepositorySyncModel& model) {
  // The first rule that applies wins: open decisions, then an error in the content, then nothing
  // to write, then the write mode. With an open decision and an error, only the decision sentence
  // shows.
  if (!model.openSettingsDecisions().empty() || !model.openStatuslineDecisions().empty()) {
    return QStringLiteral("Choose what to do with each change made outside Quorvalent first.");
  }
  // Dereferenced unchecked: callers must pass a model that holds a review, as renderReview does.
  const auto& review = *model.review();
  // The settings review under the chosen MCP servers stands in for the file's own review when the
  // model has one.
  const SettingsReview effective = model.settingsReview().value_or(review.review);
  if (effective.firstErrorIndex()) return QStringLiteral("Something in the content stops the write. See above.");
  if (!review.hasChanges(model.replacing(), model.replacingAgents(), model.replacingHooks(), model.replacingRules(),
                         model.replacingMcp())) {
    return QStringLiteral("The file holds what the settings say. There is nothing to write.");
  }
  // For the direct mode this gives "Writing commits to the branch. No checkout on this computer is
  // touched."
  return QStringLiteral("Writing ") + toQt(writeModeText(model.repository().syncStrategy)) +
         QStringLiteral(". No checkout on this computer is touched.");
}

void RepositoryReview::render() {
  const RepositorySyncModel& model = *model_;
  const bool busy = model.isWorking();
  // Locked parts show their state but take no input: either the model works or the person may not
  // edit.
  const bool locked = busy || !canEdit_;
  notice_->setNotice(model.notice());

  // A failure is shown only while there is no notice, so the two never stand together.
  const auto* failed = std::get_if<RepositorySyncModel::Status::failed>(&model.status().value);
  const std::optional<QString> failure =
      failed != nullptr && !model.notice() ? std::optional(toQt(failed->text)) : std::nullopt;
  // The banner is replaced only when the text differs, so a redraw with the same failure keeps the
  // same banner.
  if (failure != (failure_ != nullptr ? std::optional(failure_->text()) : std::nullopt)) {
    fill<Banner>(failureSlot_, failure_, failure ? new Banner(*failure, Tone::danger) : nullptr);
  }

  const auto& review = model.review();
  // Before the first review exists, the indicator shows while the model works and the look button
  // shows otherwise.
  firstBusy_->setVisible(!review && busy);
  firstLook_->setVisible(!review && !busy);
  firstLook_->setEnabled(!running_->isRunning(lookKey));
  reviewParts_->setVisible(review.has_value());
  if (review) renderReview(*review, locked);
}

void RepositoryReview::renderReview(const RepositorySyncModel::Review& review, bool locked) {
  const RepositorySyncModel& model = *model_;
  const bool busy = model.isWorking();
  // The waiting and blocked banners need no lock, because they only inform.
  renderWaiting(review);
  renderBlocked(review);
  renderOwn(review, locked);

  offers_->set(review.mcpOffers, locked);
  offers_->setVisible(!review.mcpOffers.empty());

  // What was changed by hand is the file's own review's; the plan is the one under the chosen
  // MCP servers.
  driftSection_->setVisible(!review.review.drift.empty());
  // The list is given its input even while its section is hidden, so it holds the latest decisions
  // when drift appears.
  drift_->set(review.review.drift, model.decisions(), repositoryDriftOptions(), locked);

  const SettingsReview effective = model.settingsReview().value_or(review.review);
  planSection_->setVisible(effective.hasChanges());
  plan_->setPlan(effective.plan);
  trust_->setPlan(effective.plan);
  // The diff is asked for only when the plan changes something. A diff that turns out unchanged
  // keeps the section hidden.
  const std::optional<TextDiff> diff = effective.hasChanges() ? model.settingsDiff() : std::nullopt;
  const bool showsDiff = diff && !diff->isUnchanged();
  diffSection_->setVisible(showsDiff);
  if (showsDiff) diff_->setDiff(*diff);

  findingsSection_->setVisible(!review.review.findings.empty());
  findings_->setFindings(review.review.findings);

  statusline_->setVisible(review.statusline.has_value());
  if (review.statusline) {
    statusline_->set(".claude/quorvalent/ on " + review.gitHub.defaultBranch, *review.statusline,
                     model.statuslineDiff(), model.statuslineDecisions(), repositoryDriftOptions(), locked);
  }

  // A kind missing from the review gets an empty FilesWrite, so its part is cleared rather than
  // left with old files.
  files_[skillsKind]->set(review.skills ? review.skills->plannedWrite() : FilesWrite{}, model.replacing(), locked);
  files_[agentsKind]->set(review.agents ? review.agents->plannedWrite() : FilesWrite{}, model.replacingAgents(), locked);
  files_[hooksKind]->set(review.hooks ? review.hooks->plannedWrite() : FilesWrite{}, model.replacingHooks(), locked);
  files_[rulesKind]->set(review.rules ? review.rules->plannedWrite() : FilesWrite{}, model.replacingRules(), locked);

  // MCP files show only when the review has an MCP part and the model also gives a write for it;
  // otherwise the part is emptied.
  const std::optional<McpWrite> mcpWrite = review.mcp ? model.mcpWrite() : std::nullopt;
  if (mcpWrite) {
    mcp_->set(*review.mcp, *mcpWrite, model.mcpDiff(), model.replacingMcp(), locked);
  } else {
    mcp_->set({}, {}, std::nullopt, {}, locked);
  }
  plugins_->setReview(review.plugins.value_or(PluginsReview{}));

  // Writing also waits for the model's own permission, which covers open decisions and blocking
  // content.
  write_->setEnabled(canEdit_ && model.canWrite() && !busy && !running_->isRunning(writeKey));
  look_->setEnabled(!busy && !running_->isRunning(lookKey));
  busy_->setVisible(busy);
  const QString summary = summaryText(model);
  // Set only on a change, like the other parts, so a redraw with the same sentence leaves the
  // label as it is.
  if (summary != summary_->text()) summary_->setText(summary);
}

void RepositoryReview::renderWaiting(const RepositorySyncModel::Review& review) {
  // The pull request's number and address say which banner stands; the banner is rebuilt only when
  // either changes.
  std::optional<std::pair<std::int64_t, std::string>> shown;
  if (review.waiting) shown.emplace(review.waiting->number, review.waiting->htmlUrl);
  if (shown == waitingShown_) return;
  waitingShown_ = shown;
  Banner* banner = nullptr;
  // Cleared first, so after this open_ names the new banner's button, or nothing when the address
  // is not usable.
  open_ = nullptr;
  if (shown) {
    // Only a web address GitHub gave is opened; anything else shows the banner alone.
    ActionButton* button = nullptr;
    if (const std::optional<QUrl> address = webAddress(shown->second)) {
      button = new ActionButton(QStringLiteral("Open on GitHub"), {ActionButtonStyle::Kind::secondary, false, true});
      connect(button, &QPushButton::clicked, this, [this, address = *address] { openAddress_(address); });
    }
    open_ = button;
    banner = new Banner(QStringLiteral("Pull request #") + QString::number(shown->first) +
                            QStringLiteral(" waits for a review or a check. Writing again replaces what it holds."),
                        Tone::accent, button);
  }
  fill<Banner>(waitingSlot_, waiting_, banner);
}

void RepositoryReview::renderBlocked(const RepositorySyncModel::Review& review) {
  std::optional<QString> text;
  // Archived wins over permissions. Missing permissions count the same as no push right.
  if (review.gitHub.archived) {
    text = QStringLiteral("The repository is archived. Nothing can be written to it.");
  } else if (!review.gitHub.permissions || !review.gitHub.permissions->push) {
    text = QStringLiteral("The connected GitHub account can read this repository, not write to it.");
  }
  if (text == (blocked_ != nullptr ? std::optional(blocked_->text()) : std::nullopt)) return;
  fill<Banner>(blockedSlot_, blocked_, text ? new Banner(*text, Tone::warning) : nullptr);
}

void RepositoryReview::renderOwn(const RepositorySyncModel::Review& review, bool locked) {
  const RepositoryReading reading = review.reading();

  const std::optional<std::string>& command = reading.statuslineCommand;
  // The card stands while the file has a statusline command the person has not let the lines
  // replace. Once they replace command a, the card hides; if the file later holds command b, it
  // shows again.
  if (command && command != replacedStatusline_) {
    // An existing card is given its new input instead of being rebuilt, which keeps its state
    // across redraws.
    if (ownStatusline_ == nullptr) {
      fill<RepositoryOwnStatuslineCard>(
          ownStatuslineSlot_, ownStatusline_,
          new RepositoryOwnStatuslineCard(model_, *command, locked, [this, replaced = *command] {
            replacedStatusline_ = replaced;
            render_->request();
          }));
    } else {
      ownStatusline_->set(model_, *command, locked);
    }
  } else if (ownStatusline_ != nullptr) {
    fill<RepositoryOwnStatuslineCard>(ownStatuslineSlot_, ownStatusline_, nullptr);
  }

  // Without a readable object in the file there is nothing to show the values from; the
  // findings tell what is wrong with it.
  std::optional<JSONObject> file;
  // Both conditions are needed: there must be keys of the repository's own, and current file text
  // that parses as a JSON object.
  if (!reading.keys.empty() && review.review.current) {
    if (auto parsed = JSONObject::parse(*review.review.current)) file = std::move(*parsed);
  }
  if (file) {
    if (ownKeys_ == nullptr) {
      fill<RepositoryOwnKeys>(ownKeysSlot_, ownKeys_, new RepositoryOwnKeys(model_, reading, *file, locked));
    } else {
      ownKeys_->set(model_, reading, *file, locked);
    }
  } else if (ownKeys_ != nullptr) {
    fill<RepositoryOwnKeys>(ownKeysSlot_, ownKeys_, nullptr);
  }
}

}  // namespace qv

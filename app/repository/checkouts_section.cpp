/*
 * Builds the section that lists a repository's checkouts on this computer, one card for each, with
 * actions to add a folder and to bring them all up to date. The section draws from a checkouts
 * model. Changes of the model and of the running actions only request a queued render. That render
 * keeps cards by entry id, gives them their new entries, retires the cards that are gone and moves
 * the rest into the model's order. A card shows the checkout's path and a forget button, then a
 * state part that is rebuilt whenever its entry changes.
 */
#include "repository/checkouts_section.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "kit/page_surfaces.hpp"
#include "kit/tokens.hpp"
#include "review/leading_symbol.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"
#include "wording/explanation.hpp"
#include "wording/wording.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

// Truncates a token length to whole pixels: 7.9 gives 7.
int px(double length) { return static_cast<int>(length); }

// Names the two kinds of action that are started through running_.
enum Key { addKey, bringKey };

// Used at construction and again when the model changes, so the branch named in the note follows
// the model.
QString sectionNote(const std::string& branch) {
  return QStringLiteral("Checkouts that Quorvalent keeps up to date: it fetches, and moves ") + toQt(branch) +
         QStringLiteral(" forward where nothing of yours is in the way. Everything else it leaves to you.");
}

}  // namespace

// ---- CheckoutCard ----

CheckoutCard::CheckoutCard(const CheckoutsModel::Entry& entry, std::string branch, std::string home,
                           std::function<void()> forget, QWidget* parent)
    : QWidget(parent),
      entry_(entry),
      branch_(std::move(branch)),
      home_(std::move(home)),
      path_(ReviewParts::codeLine(Wording::describePath(entry.checkout.path.string(), home_), true)),
      forget_(new ActionButton(QStringLiteral("Take off the list"), {ActionButtonStyle::Kind::secondary, false, true})) {
  forget_->setToolTip(QStringLiteral("The folder is left as it is"));
  // The accessible name carries the folder's last path part, so the buttons of different cards can
  // be told apart without seeing them.
  forget_->setAccessibleName(QStringLiteral("Take ") + toQt(entry.checkout.path.filename().string()) +
                             QStringLiteral(" off the list"));
  // The card only calls forget; what gets removed is fixed by whoever made the card.
  connect(forget_, &QPushButton::clicked, this, [forget = std::move(forget)] { forget(); });

  auto* content = new QWidget;
  column_ = ReviewParts::column(content, Tokens::Space::s);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(px(Tokens::Space::s));
  head->addWidget(new LeadingSymbol("folder", Tokens::Colors::secondaryText, path_, path_), 1, Qt::AlignTop);
  head->addSpacing(px(Tokens::Space::s));
  head->addWidget(forget_, 0, Qt::AlignTop);
  column_->addLayout(head);
  // The card's outer column holds the framed content; buildState adds the state part to column_
  // below the head.
  ReviewParts::column(this, 0)->addWidget(card(content, Tokens::Space::l));
  buildState();
}

// A plan that updates something, or does nothing because the checkout is up to date, gets the
// success mark. Local changes or a diverged branch get a warning. Any other reason for doing
// nothing is shown as information.
std::pair<std::string, const Tokens::AdaptiveColor*> CheckoutCard::planSymbol(const CheckoutPlan::Update& update) {
  const auto* none = std::get_if<CheckoutPlan::None>(&update);
  if (none == nullptr || none->reason == CheckoutPlan::Reason::upToDate) {
    return {"checkmark.circle.fill", &Tokens::Colors::success};
  }
  if (none->reason == CheckoutPlan::Reason::hasChanges || none->reason == CheckoutPlan::Reason::diverged) {
    return {"exclamationmark.triangle.fill", &Tokens::Colors::warning};
  }
  return {"info.circle.fill", &Tokens::Colors::accent};
}

void CheckoutCard::setEntry(const CheckoutsModel::Entry& entry) {
  // An equal entry leaves the card's widgets as they are, so a redraw that brings nothing new
  // builds nothing.
  if (entry == entry_) return;
  entry_ = entry;
  buildState();
}

void CheckoutCard::buildState() {
  // The old state part is retired and every pointer into it is cleared, so no pointer outlives its
  // widget. Only the pointers of the branch taken below are set again.
  ReviewParts::retire(state_);
  planLine_ = nullptr;
  planText_ = nullptr;
  failure_ = nullptr;
  unknown_ = nullptr;
  behind_.clear();
  state_ = new QWidget;
  auto* stack = ReviewParts::column(state_, Tokens::Space::s);

  if (const auto* looked = std::get_if<CheckoutsModel::Looked>(&entry_.state)) {
    const auto [symbol, tint] = planSymbol(looked->plan.update);
    planText_ = ReviewParts::textLine({}, Tokens::font(Tokens::FontSize::body), Tokens::Colors::text);
    planText_->setCodeFormattedText(Explanation::explainCheckoutPlan(looked->plan.update, branch_));
    planLine_ = new LeadingSymbol(symbol, *tint, planText_, planText_);
    stack->addWidget(planLine_);
    // The heading and the worktree rows appear only when some worktree is behind.
    if (!looked->plan.behind.empty()) {
      stack->addWidget(ReviewParts::textLine(QStringLiteral("Worktrees that are behind"),
                                             Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                             Tokens::Colors::text));
      for (const CheckoutPlan::Behind& worktree : looked->plan.behind) {
        auto* block = new QWidget;
        auto* lines = ReviewParts::column(block, Tokens::Space::xxs);
        WrappingText* path = ReviewParts::codeLine(Wording::describePath(worktree.path, home_), true);
        WrappingText* state = ReviewParts::textLine(
            {}, Tokens::font(Tokens::FontSize::caption),
            worktree.settingsDiffer ? Tokens::Colors::warning : Tokens::Colors::secondaryText);
        state->setCodeFormattedText(Explanation::explainCheckoutState(worktree, branch_));
        lines->addWidget(path);
        lines->addWidget(state);
        stack->addWidget(block);
        // Each behind worktree's path and state lines are kept in list order.
        behind_.emplace_back(path, state);
      }
    }
  } else if (const auto* failed = std::get_if<CheckoutsModel::Failed>(&entry_.state)) {
    failure_ = new Banner(toQt(failed->text), Tone::danger);
    stack->addWidget(failure_);
  } else {
    unknown_ = ReviewParts::textLine(QStringLiteral("Not looked at yet."),
                                     Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                     Tokens::Colors::secondaryText);
    stack->addWidget(unknown_);
  }
  column_->addWidget(state_);
}

// ---- CheckoutsSection ----

CheckoutsSection::CheckoutsSection(std::shared_ptr<CheckoutsModel> model, QWidget* parent)
    : QWidget(parent),
      home_(Wording::homeFolder()),
      render_(new QueuedRender(this, [this] { render(); })),
      running_(new RunningActions(this)),
      notice_(new NoticeBanner),
      add_(new ActionButton(QStringLiteral("Add a folder"), {ActionButtonStyle::Kind::secondary, false, false})),
      bring_(new ActionButton(QStringLiteral("Bring up to date"), {ActionButtonStyle::Kind::secondary, false, false})),
      busy_(new BusyIndicator) {
  add_->setSymbol("plus");
  auto* content = new QWidget;
  auto* column = ReviewParts::column(content, Tokens::Space::m);
  column->addWidget(notice_);
  auto* cards = new QWidget;
  cardsStack_ = ReviewParts::column(cards, Tokens::Space::m);
  column->addWidget(cards);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(px(Tokens::Space::s));
  actions->addWidget(add_, 0, Qt::AlignVCenter);
  actions->addWidget(bring_, 0, Qt::AlignVCenter);
  actions->addWidget(busy_, 0, Qt::AlignVCenter);
  actions->addStretch(1);
  column->addLayout(actions);

  section_ = new PageSection(QStringLiteral("On this computer"), sectionNote(model->repository().defaultBranch),
                             nullptr, content);
  ReviewParts::column(this, 0)->addWidget(section_);

  connect(add_, &QPushButton::clicked, this, &CheckoutsSection::choose);
  // Ignored while the model works. Otherwise the look runs under bringKey in a task that holds the
  // model, not the section.
  connect(bring_, &QPushButton::clicked, this, [this] {
    if (model_->isWorking()) return;
    running_->start(bringKey, [model = model_]() -> QCoro::Task<void> { return model->lookAtCheckouts(); });
  });
  // A started or finished action requests a render, so the buttons follow it.
  connect(running_, &RunningActions::changed, render_, &QueuedRender::request);
  // model_ is still null here, so setModel does not reload; the showEvent does that.
  setModel(std::move(model));
  // Drawn at once rather than queued, so the section is complete before it is first shown.
  render_->now();
}

void CheckoutsSection::setModel(std::shared_ptr<CheckoutsModel> model) {
  // The same model changes nothing, and its cards are kept.
  if (model == model_) return;
  disconnect(following_);
  // A model that replaces another while the section is visible is reloaded here. A first model, or
  // one set while the section is hidden, is left to showEvent.
  const bool reread = model_ != nullptr && isVisible();
  model_ = std::move(model);
  // The connection is kept so that the next setModel can cut this model's link.
  following_ = connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  if (section_->noteView() != nullptr) section_->noteView()->setText(sectionNote(model_->repository().defaultBranch));
  // The cards tell the branch in their words: a new model's cards are made anew.
  for (auto& [id, card] : cards_) delete card;
  cards_.clear();
  order_.clear();
  if (reread) model_->reload();
  render_->request();
}

void CheckoutsSection::showEvent(QShowEvent* event) {
  // Shown, the list is read again; nothing is looked at.
  model_->reload();
  QWidget::showEvent(event);
}

void CheckoutsSection::render() {
  const bool working = model_->isWorking();
  notice_->setNotice(model_->notice());

  std::unordered_map<std::string, CheckoutCard*> kept;
  std::vector<CheckoutCard*> order;
  for (const CheckoutsModel::Entry& entry : model_->entries()) {
    const std::string id = entry.id();
    // A repeated id is drawn once, by its first entry.
    if (kept.contains(id)) continue;
    CheckoutCard* card = nullptr;
    if (auto found = cards_.find(id); found != cards_.end()) {
      card = found->second;
      cards_.erase(found);
      // setEntry rebuilds the card's state only if the entry differs.
      card->setEntry(entry);
    } else {
      // A new card's forget action removes that checkout through the model that was current when
      // the card was made.
      card = new CheckoutCard(entry, model_->repository().defaultBranch, home_,
                              [model = model_, checkout = entry.checkout] { model->removeCheckout(checkout); });
    }
    kept.emplace(id, card);
    order.push_back(card);
  }
  // Cards whose id is no longer listed are retired.
  for (auto& [id, gone] : cards_) ReviewParts::retire(gone);
  cards_ = std::move(kept);
  order_ = std::move(order);
  for (std::size_t position = 0; position < order_.size(); ++position) {
    CheckoutCard* card = order_[position];
    // Only a card out of place is moved, so cards already in order keep their place in the layout.
    if (cardsStack_->indexOf(card) != static_cast<int>(position)) {
      cardsStack_->removeWidget(card);
      cardsStack_->insertWidget(static_cast<int>(position), card);
    }
    card->setEnabled(!working);
  }
  // The card area is hidden when there are no checkouts.
  cardsStack_->parentWidget()->setVisible(!order_.empty());

  // Idle needs both: the model not working and no action running.
  const bool idle = !working && !running_->isAnyRunning();
  // Adding is also off while a picker is open, so there is only one picker at a time.
  add_->setEnabled(idle && picker_ == nullptr);
  bring_->setVisible(!order_.empty());
  bring_->setEnabled(idle);
  bring_->setToolTip(QStringLiteral("Fetches every checkout and moves ") + toQt(model_->repository().defaultBranch) +
                     QStringLiteral(" forward where it can"));
  busy_->setVisible(working);
}

void CheckoutsSection::choose() {
  if (picker_ != nullptr || model_->isWorking()) return;
  auto* picker = new QFileDialog(this);
  picker->setFileMode(QFileDialog::Directory);
  picker->setOption(QFileDialog::ShowDirsOnly);
  picker->setWindowTitle(QString());
  // The picker deletes itself on closing; picker_ is cleared in the finished handler below.
  picker->setAttribute(Qt::WA_DeleteOnClose);
  picker_ = picker;
  connect(picker, &QFileDialog::fileSelected, this, [this](const QString& folder) {
    // An empty selection adds nothing.
    if (folder.isEmpty()) return;
    std::filesystem::path path(folder.toStdString());
    running_->start(addKey, [model = model_, path]() -> QCoro::Task<void> {
      // Named: g++ 12 may destroy a temporary made inside a co_await twice.
      auto adding = model->addCheckout(path);
      co_await adding;
    });
  });
  // However the picker closes, nothing is being chosen any more.
  connect(picker, &QDialog::finished, this, [this] {
    picker_ = nullptr;
    render_->request();
  });
  picker->open();
  // Drawn now, so the Add button turns disabled as soon as the picker opens.
  render_->now();
}

}  // namespace qv

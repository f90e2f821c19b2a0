/*
 * Builds the "My settings" page: a header with a state badge, a tab switch, a second switch
 * between the account's layer and the devices view, and a room holding the chosen tab's content.
 * Both switches write only to Navigation. Model and navigation changes request a queued render,
 * which reads the navigation back into the switches. It rebuilds the content only when the tab and
 * the view in effect change, then refreshes the statusline card. Saves and card choices hold the
 * model and a QPointer to the navigation. After success they may move the navigation to "This
 * computer" when the review has changes to write.
 */
#include "usersettings/my_settings_page.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "editor/layer_editor_view.hpp"
#include "kit/loading_task.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"
#include "overview/overview.hpp"
#include "statusline/statusline_editor.hpp"

namespace qv {

namespace {

// Truncates toward zero: 12.7 becomes 12.
int px(double length) { return static_cast<int>(length); }

// The segments of a switch over `order`: each case's title, in that order.
template <TabEnum E, std::size_t N>
QStringList titlesOf(const std::array<E, N>& order) {
  QStringList titles;
  for (const E tab : order) {
    const std::string_view text = title(tab);
    titles << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  return titles;
}

// Where `value` stands in `order`: the index of its segment.
template <TabEnum E, std::size_t N>
int indexIn(const std::array<E, N>& order, E value) {
  // Gives N when `value` is absent, for example 2 for a two-case order. viewOrder {layer, devices}
  // maps devices to 1.
  return static_cast<int>(std::find(order.begin(), order.end(), value) - order.begin());
}

// The view switch shows the account's layer first.
constexpr std::array viewOrder{MySettingsShown::layer, MySettingsShown::devices};

// After a save that worked, a file with something to write is where the person looks next.
void showFileWhenItHasChanges(const UserSettingsModel& model, Navigation* navigation) {
  // Nothing happens when the navigation is gone (a null QPointer), when there is no review yet, or
  // when the review has no changes.
  if (navigation == nullptr || !model.review() || !model.review()->hasChanges()) return;
  // The tab is set only when it differs, so an unchanged tab triggers no navigation change.
  if (navigation->mySettingsTab() != MySettingsTab::thisMac) navigation->setMySettingsTab(MySettingsTab::thisMac);
}

}  // namespace

MySettingsPage::MySettingsPage(std::shared_ptr<UserSettingsModel> model, Navigation& navigation,
                               std::shared_ptr<Wait> previewWait, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      navigation_(navigation),
      previewWait_(std::move(previewWait)),
      badgeSlot_(new QWidget),
      tabs_(new SegmentedControl(titlesOf(TabCases<MySettingsTab>::all))),
      shown_(new SegmentedControl(titlesOf(viewOrder))) {
  // Model and navigation changes go through redraw_; the constructor still calls render directly
  // once at its end.
  redraw_ = new QueuedRender(this, [this] { render(); });
  pageBackground(*this);
  auto* column = new QVBoxLayout(this);
  const int margin = px(Tokens::Space::xl);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(px(Tokens::Space::l));

  auto* badgeRow = new QHBoxLayout(badgeSlot_);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  header_ = new PageHeader(QStringLiteral("My settings"),
                           QStringLiteral("Kept in your account, written to every computer where you sign in."),
                           badgeSlot_);
  column->addWidget(header_);
  column->addWidget(tabs_, 0, Qt::AlignLeft);
  column->addWidget(shown_, 0, Qt::AlignLeft);
  tabRoom_ = new TabRoom;
  column->addWidget(tabRoom_, 1);

  connect(tabs_, &SegmentedControl::currentChanged, this, [this](int index) {
    // The index maps back through the same order the titles were built from, so segment i is case
    // i.
    navigation_.setMySettingsTab(TabCases<MySettingsTab>::all.at(static_cast<std::size_t>(index)));
  });
  connect(shown_, &SegmentedControl::currentChanged, this, [this](int index) {
    navigation_.setMySettingsShown(viewOrder.at(static_cast<std::size_t>(index)));
  });
  connect(model_.get(), &ObservableModel::changed, redraw_, &QueuedRender::request);
  connect(&navigation_, &ObservableModel::changed, redraw_, &QueuedRender::request);

  // Each appearance reviews once; the review runs to its end whatever becomes of the page.
  loadingTask(*this, 0, [model = model_]() -> QCoro::Task<void> { co_await model->runReview(); });
  render();
}

void MySettingsPage::render() {
  const Overview::Line line = Overview::ownSettingsLine(*model_);
  // The badge is replaced only when its line changes; the first render finds no badge and creates
  // it.
  if (badge_ == nullptr || badge_->line() != line) {
    delete badge_;
    badge_ = new StateBadge(line);
    badgeSlot_->layout()->addWidget(badge_);
  }

  const MySettingsTab tab = navigation_.mySettingsTab();
  const MySettingsShown shown = navigation_.mySettingsShown();
  {
    // Blocked so that setting the index from the navigation emits no currentChanged, which would
    // write straight back into the navigation.
    const QSignalBlocker quietTabs(tabs_);
    const QSignalBlocker quietShown(shown_);
    tabs_->setCurrentIndex(indexIn(TabCases<MySettingsTab>::all, tab));
    shown_->setCurrentIndex(indexIn(viewOrder, shown));
  }
  // The view switch is hidden on "This computer", where it has no effect.
  shown_->setVisible(tab != MySettingsTab::thisMac);
  // The choice of view does not concern "This computer": its review stays when it changes.
  const MySettingsShown built = tab == MySettingsTab::thisMac ? MySettingsShown::layer : shown;
  // Only a new (tab, view in effect) pair rebuilds; a view change on "This computer" maps to the
  // same pair and keeps the review.
  if (built_ != std::pair(tab, built)) buildContent(tab, built);
  renderCard();
}

void MySettingsPage::buildContent(MySettingsTab tab, MySettingsShown shown) {
  built_ = std::pair(tab, shown);
  // Every part pointer is nulled so that renderCard, and the checks of later renders, see only
  // what this tab builds.
  delete content_;
  content_ = new QWidget;
  settingsEditor_ = nullptr;
  statuslineEditor_ = nullptr;
  devices_ = nullptr;
  cardSlot_ = nullptr;
  cardNotice_ = nullptr;
  card_ = nullptr;
  reviewArea_ = nullptr;
  review_ = nullptr;
  auto* stack = new QVBoxLayout(content_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::l));
  tabRoom_->tabs()->addWidget(content_);
  // The new content is added to the room's stack and made the current page there.
  tabRoom_->tabs()->setCurrentWidget(content_);

  // A save runs detached, holding the model and the navigation, never the page. One that worked
  // and leaves something to write moves to "This computer".
  using Save = QCoro::Task<void> (UserSettingsModel::*)();
  using Editor = const std::shared_ptr<LayerEditorModel>& (UserSettingsModel::*)() const;
  // Member-function pointers let one helper serve both editors. The editor's notice is read after
  // the save, and only a save that left no notice may move to "This computer".
  const auto saveThen = [model = model_, navigation = QPointer(&navigation_)](Save save, Editor editor) -> SaveAction {
    return [model, navigation, save, editor]() -> QCoro::Task<void> {
      co_await ((*model).*save)();
      if (!((*model).*editor)()->notice()) showFileWhenItHasChanges(*model, navigation.data());
    };
  };

  if (tab == MySettingsTab::thisMac) {
    review_ = new UserFileReview(model_);
    review_->setMaximumWidth(704);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(review_, 1, Qt::AlignTop);
    row->addStretch(0);
    reviewArea_ = new QScrollArea;
    reviewArea_->setWidget(inner);
    reviewArea_->setWidgetResizable(true);
    scrollVertically(*reviewArea_);
    pageBackground(*reviewArea_->viewport());
    inner->setAutoFillBackground(false);
    stack->addWidget(reviewArea_, 1);
    return;
  }
  // Every tab other than "This computer" and settings is the statusline tab here.
  const SettingsKind kind = tab == MySettingsTab::settings ? SettingsKind::settings : SettingsKind::statusline;
  if (shown == MySettingsShown::devices) {
    devices_ = new DevicesComparisonView(model_->devices(), kind);
    stack->addWidget(devices_, 1);
    return;
  }
  if (tab == MySettingsTab::settings) {
    settingsEditor_ = new LayerEditorView(model_->editor(), true, navigation_,
                                          saveThen(&UserSettingsModel::saveEditor, &UserSettingsModel::editor));
    stack->addWidget(settingsEditor_, 1);
    return;
  }
  // The card slot sits above the statusline editor and stays empty until renderCard fills it.
  cardSlot_ = new QWidget;
  auto* slot = new QVBoxLayout(cardSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  slot->setSpacing(px(Tokens::Space::l));
  stack->addWidget(cardSlot_);
  statuslineEditor_ = new StatuslineEditor(model_->statuslineBuilder(), true, navigation_,
                                           saveThen(&UserSettingsModel::saveStatuslineEditor, &UserSettingsModel::statuslineEditor),
                                           previewWait_);
  stack->addWidget(statuslineEditor_, 1);
}

void MySettingsPage::renderCard() {
  // Only the statusline tab in the layer view builds a slot; every other content has none.
  if (cardSlot_ == nullptr) return;
  const std::optional<UserSettingsModel::OwnStatusline>& own = model_->ownStatusline();
  // An existing card is dropped when the model no longer has an own statusline or has a different
  // one.
  if (card_ != nullptr && (!own || card_->own() != *own)) {
    delete card_;
    card_ = nullptr;
  }
  if (own && card_ == nullptr) {
    // The notice is created once per slot, before the first card, so it sits above every card that
    // follows.
    if (cardNotice_ == nullptr) {
      cardNotice_ = new NoticeBanner;
      cardSlot_->layout()->addWidget(cardNotice_);
    }
    // Taken in or kept: "This computer" when the file has something to write now, unless the
    // choice failed.
    card_ = new OwnStatuslineCard(model_, *own, [model = model_, navigation = QPointer(&navigation_)] {
      // A choice that left a problem notice stays on the current tab.
      if (model->notice() && model->notice()->kind == Notice::Kind::problem) return;
      showFileWhenItHasChanges(*model, navigation.data());
    });
    cardSlot_->layout()->addWidget(card_);
  }
  // The notice shows the model's notice only while a card is shown, and the slot is hidden when
  // there is none.
  if (cardNotice_ != nullptr) cardNotice_->setNotice(card_ != nullptr ? model_->notice() : std::nullopt);
  cardSlot_->setVisible(card_ != nullptr);
}

}  // namespace qv

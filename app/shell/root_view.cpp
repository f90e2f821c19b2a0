/*
 * Builds the window's content in three layers. RootView shows either the start-up failure or a
 * SessionView. SessionView swaps in one page per session stage and resets navigation when the
 * account changes. WorkspaceView, the ready stage's page, switches between loading, load failure,
 * the first organization and MainView as the workspace model changes. Each layer remembers what it
 * last built (screen_, shownValue_, built_) and compares the new state with it, so a page is
 * rebuilt only when its kind changes and is otherwise updated in place.
 */
#include "shell/root_view.hpp"

#include <QEasingCurve>

#include "kit/notices.hpp"
#include "kit/tokens.hpp"
#include "organization/first_organization_view.hpp"
#include "runtime/task_handle.hpp"
#include "shell/main_view.hpp"
#include "shell/shell_pages.hpp"
#include "signin/choose_username_view.hpp"
#include "signin/confirmation_view.hpp"
#include "signin/sign_in_view.hpp"

namespace qv {

// ---- WorkspaceView ----

WorkspaceView::WorkspaceView(Account account, Profile profile, std::shared_ptr<AppModel> app, Navigation& navigation,
                             ShellServices services, QWidget* parent)
    : QWidget(parent),
      account_(std::move(account)),
      profile_(std::move(profile)),
      app_(std::move(app)),
      navigation_(navigation),
      services_(std::move(services)) {
  fillingLayout(*this);
  // Any change of the app model goes through follow, so a replaced workspace model is picked up as
  // well as a changed one.
  connect(app_.get(), &ObservableModel::changed, this, [this] { follow(); });
  follow();
}

void WorkspaceView::setPerson(const Account& account, const Profile& profile) {
  if (account == account_ && profile == profile_) return;
  account_ = account;
  profile_ = profile;
  // The pages took the person when they were made.
  built_ = false;
  render();
}

void WorkspaceView::follow() {
  // When follow reports a change, built_ is cleared, so render builds a page for the model now
  // followed.
  if (workspace_.follow(app_->workspace(), this, [this] { render(); })) built_ = false;
  render();
}

void WorkspaceView::render() {
  const WorkspaceModel& workspace = *workspace_;
  // Loaded wins. A notice counts as a failure only once the workspace stops working, so a retry in
  // flight shows Loading.
  Screen screen = Screen::loading;
  if (workspace.isLoaded()) {
    screen = workspace.hasNoOrganization() ? Screen::firstOrganization : Screen::main;
  } else if (workspace.notice() && !workspace.isWorking()) {
    screen = Screen::loadFailed;
  }
  // Staying on loadFailed is handled before the general early return, so a newer notice text and
  // the checking state still reach the page.
  if (screen == Screen::loadFailed && built_ && screen_ == screen) {
    // The failure stays; its text and button follow.
    if (auto* state = qobject_cast<EmptyState*>(content_.data())) {
      state->textView()->setText(QString::fromStdString(workspace.notice()->text));
    }
    if (tryAgain_) tryAgain_->setEnabled(!app_->isChecking());
    return;
  }
  // Any other unchanged screen leaves the existing page as it is.
  if (built_ && screen_ == screen) return;
  built_ = true;
  screen_ = screen;
  // Cleared here, so tryAgainButton is null on every screen except the load failure.
  tryAgain_ = nullptr;

  QWidget* page = nullptr;
  switch (screen) {
    case Screen::loading: page = new Loading(QStringLiteral("Loading")); break;
    case Screen::loadFailed: {
      tryAgain_ = new ActionButton(QStringLiteral("Try again"), {ActionButtonStyle::Kind::primary, false, false});
      tryAgain_->setEnabled(!app_->isChecking());
      // The handler captures the shared AppModel rather than this, so the check it starts does not
      // depend on the view.
      connect(tryAgain_, &QPushButton::clicked, this, [app = app_] {
        TaskHandle::start([app](std::stop_token) { return app->check(); });
      });
      page = fillingState("wifi.exclamationmark", QStringLiteral("Could not load your organizations"),
                          QString::fromStdString(workspace.notice()->text), tryAgain_);
      break;
    }
    case Screen::firstOrganization:
      page = new FirstOrganizationView(workspace_.model(), app_->session(), profile_);
      break;
    case Screen::main: page = new MainView(account_, profile_, app_, navigation_, services_); break;
  }
  content_ = page;
  replaceIn(*static_cast<QStackedLayout*>(layout()), page);
}

// ---- SessionView ----

SessionView::SessionView(std::shared_ptr<AppModel> app, Navigation& navigation, ShellServices services,
                         QWidget* parent)
    : QWidget(parent), app_(std::move(app)), navigation_(navigation), services_(std::move(services)) {
  layout_ = fillingLayout(*this);
  // Remembered at construction, so the first stage change compares against the account already
  // signed in.
  accountId_ = app_->account() ? std::optional(app_->account()->id) : std::nullopt;
  connect(app_->session().get(), &SessionModel::stageChanged, this, [this] {
    resetNavigationOnAccountChange();
    render();
  });
  render();
}

std::string SessionView::stageName(const SessionModel::Stage& stage) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SessionModel::AwaitingConfirmation>) return "awaitingConfirmation";
        if constexpr (std::is_same_v<T, SessionModel::ChoosingUsername>) return "choosingUsername";
        if constexpr (std::is_same_v<T, SessionModel::Ready>) return "ready";
        if constexpr (std::is_same_v<T, SessionModel::Loading>) return "loading";
        return "signedOut";
      },
      stage);
}

void SessionView::resetNavigationOnAccountChange() {
  const std::optional<Account> account = app_->account();
  const std::optional<UUID> id = account ? std::optional(account->id) : std::nullopt;
  const std::optional<UUID> previous = accountId_;
  accountId_ = id;
  // Signing in (from none) resets nothing; signing out or another person does.
  if (!previous || previous == id) return;
  // Example: account A to none, or A to B, goes to My settings with default tabs and no repository
  // or sheet; none to A leaves the navigation as it was.
  navigation_.setDestination(Destination::mySettings());
  navigation_.setRepository(std::nullopt);
  navigation_.setMySettingsTab(MySettingsTab::settings);
  navigation_.setProjectTab(ProjectTab::repositories);
  navigation_.setRepositoryTab(RepositoryTab::review);
  navigation_.setSheet(std::nullopt);
}

void SessionView::render() {
  const SessionModel::Stage& stage = app_->session()->stage();
  // sameStage means the variant alternative is unchanged. Equal values return at once, and a
  // changed Ready with a WorkspaceView in place only updates the person.
  const bool sameStage = page_ && stage.index() == shownValue_.index();
  if (sameStage && stage == shownValue_) return;

  if (sameStage) {
    if (const auto* ready = std::get_if<SessionModel::Ready>(&stage)) {
      if (auto* workspace = qobject_cast<WorkspaceView*>(page_.data())) {
        workspace->setPerson(ready->account, ready->profile);
        shownValue_ = stage;
        return;
      }
    }
  }

  // Any other change builds a new page, including a new value of the same alternative such as
  // another email awaiting confirmation; it fades only when the alternative changed.
  QWidget* page = nullptr;
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SessionModel::AwaitingConfirmation>) {
          page = new ConfirmationView(app_->session(), value.email);
        } else if constexpr (std::is_same_v<T, SessionModel::ChoosingUsername>) {
          page = new ChooseUsernameView(app_->session(), value.account, *services_.wait);
        } else if constexpr (std::is_same_v<T, SessionModel::Ready>) {
          page = new WorkspaceView(value.account, value.profile, app_, navigation_, services_);
        } else if constexpr (std::is_same_v<T, SessionModel::Loading>) {
          page = new Loading(QStringLiteral("Loading"));
        } else {
          page = new SignInView(app_->session(), app_->site().toString().toStdString(), services_.openAddress);
        }
      },
      stage);
  shownValue_ = stage;
  show(page, !sameStage);
}

void SessionView::show(QWidget* page, bool animated) {
  const bool first = !page_;
  page_ = page;
  replaceIn(*layout_, page);
  // The very first page appears without a fade, even when animated is true.
  if (!animated || first) return;
  // The new page fades in over the page background.
  auto* effect = new QGraphicsOpacityEffect(page);
  effect->setOpacity(0.0);
  page->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", page);
  // The token duration is in seconds; the animation takes milliseconds.
  fade->setDuration(static_cast<int>(Tokens::Duration::standard * 1000));
  fade->setEasingCurve(QEasingCurve::OutCubic);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  // Without the effect the page draws as it does everywhere else.
  connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
  fade_ = fade;
  ++fades_;
  // DeleteWhenStopped frees the animation when it ends, and fade_, a QPointer, then reads null.
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- RootView ----

RootView::RootView(const Startup::Outcome& outcome, Navigation& navigation, ShellServices services, QWidget* parent)
    : QWidget(parent) {
  // showFittedToScreen later lowers this where the screen's room is smaller.
  setMinimumSize(minimumWindowSize);
  // The accent colour of every control below. What is chosen is written in the colour made for
  // the accent fill: a desktop's own colour for chosen text may be white, which does not stand out
  // from the dark look's light accent.
  Tokens::setSelectionColors(*this);
  auto* layout = fillingLayout(*this);
  // A failed start shows only the failure; no SessionView is made, so session_ stays null.
  if (const auto* failed = std::get_if<Startup::Failed>(&outcome)) {
    // The text names the command that writes the missing values, in the code font.
    EmptyState* failure = fillingState("exclamationmark.triangle", QString::fromStdString(failed->title), {});
    failure->setCodeFormattedText(failed->text);
    failure_ = failure;
    layout->addWidget(failure_);
    return;
  }
  // Any outcome that is not Failed is taken as Ready; std::get throws std::bad_variant_access if
  // it is neither.
  session_ = new SessionView(std::get<Startup::Ready>(outcome).app, navigation, std::move(services));
  layout->addWidget(session_);
}

}  // namespace qv

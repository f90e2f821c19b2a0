#pragma once
// The content of the main window: the start-up failure, or the page of the session's stage, and
// once a person is ready their workspace (loading, its load failure, the first-organization
// page or the main view). Pages are made anew only when what they show changes kind; a change
// within one stage (another address awaiting confirmation, a newer profile) updates without
// the fade that marks a change of stage.

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/account_records.hpp"
#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/open_address.hpp"
#include "runtime/wait.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"
#include "shell/shell_services.hpp"
#include "shell/startup.hpp"

namespace qv {

// The workspace of a signed-in person. Follows a replaced workspace model.
class WorkspaceView : public QWidget {
  Q_OBJECT

 public:
  enum class Screen { loading, loadFailed, firstOrganization, main };

  WorkspaceView(Account account, Profile profile, std::shared_ptr<AppModel> app, Navigation& navigation,
                ShellServices services, QWidget* parent = nullptr);

  // Another profile (or account) of the same stage.
  void setPerson(const Account& account, const Profile& profile);

  Screen screen() const { return screen_; }
  QWidget* content() const { return content_; }
  // The "Try again" button of the load failure; null on other screens.
  ActionButton* tryAgainButton() const { return tryAgain_; }

 private:
  void follow();
  void render();

  Account account_;
  Profile profile_;
  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  ShellServices services_;
  FollowedModel<WorkspaceModel> workspace_;
  Screen screen_ = Screen::loading;
  QPointer<QWidget> content_;
  QPointer<ActionButton> tryAgain_;
  bool built_ = false;
};

// One page per stage of the session, faded in (0.2 s, ease-out) when the stage's kind changes.
// Puts the navigation back to its start when a signed-in account goes away or another takes
// its place.
class SessionView : public QWidget {
  Q_OBJECT

 public:
  SessionView(std::shared_ptr<AppModel> app, Navigation& navigation, ShellServices services, QWidget* parent = nullptr);

  // The stage's name: "awaitingConfirmation", "choosingUsername", "ready", "loading", "signedOut".
  static std::string stageName(const SessionModel::Stage& stage);

  QWidget* page() const { return page_; }
  std::string shownStage() const { return stageName(shownValue_); }
  // The fade of the last change of stage; null before the first.
  QPropertyAnimation* fade() const { return fade_; }
  // How many times a page faded in.
  int fades() const { return fades_; }

 private:
  void render();
  void resetNavigationOnAccountChange();
  void show(QWidget* page, bool animated);

  std::shared_ptr<AppModel> app_;
  Navigation& navigation_;
  ShellServices services_;
  QStackedLayout* layout_;
  QPointer<QWidget> page_;
  SessionModel::Stage shownValue_;
  std::optional<UUID> accountId_;
  QPointer<QPropertyAnimation> fade_;
  int fades_ = 0;
};

// The start-up failure over the whole window, or the session's pages.
class RootView : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize minimumWindowSize{960, 576};

  // Over the start-up's outcome and navigation (tests hand in an outcome of their own).
  RootView(const Startup::Outcome& outcome, Navigation& navigation, ShellServices services, QWidget* parent = nullptr);

  // The failure screen; null after a ready start.
  QWidget* failure() const { return failure_; }
  SessionView* sessionView() const { return session_; }

 private:
  QWidget* failure_ = nullptr;
  SessionView* session_ = nullptr;
};

}  // namespace qv

#pragma once
// The screen shown to a signed-in person without a profile: a username, checked against the
// name rule as it is typed and then asked of the backend, and an optional name; "Continue"
// makes the profile. The username is lower-cased as it is typed.
//
// The availability check waits 0.3 s after the last keystroke (a newer keystroke stops the
// wait and the question under way), then asks the session. An answer counts only while the
// field still holds the username it was asked for, in the message and in the continue check
// alike, so a late answer never speaks for a newer text.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "backend/account_records.hpp"
#include "kit/buttons.hpp"
#include "kit/fields.hpp"
#include "kit/notices.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/wait.hpp"
#include "session/session_model.hpp"
#include "signin/setup_screen.hpp"

namespace qv {

class ChooseUsernameView : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t checkDelayMilliseconds = 300;

  // `wait` paces the availability check and must outlive the view.
  ChooseUsernameView(std::shared_ptr<SessionModel> session, const Account& account, Wait& wait,
                     QWidget* parent = nullptr);
  ~ChooseUsernameView() override;

  SetupScreen* screen() const { return screen_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  LabeledField* usernameField() const { return username_; }
  LabeledField* nameField() const { return name_; }
  ActionButton* continueButton() const { return continue_; }
  TextLinkButton* signOutButton() const { return signOut_; }

  // The backend's word on the username in the field; none while no answer for it is in.
  std::optional<bool> isAvailable() const;
  // Not working, a valid username, and not known to be taken.
  bool canContinue() const;
  void submit();

 private:
  struct Answer {
    std::string username;
    std::optional<bool> isAvailable;
  };

  std::string username() const;
  void usernameEdited();
  void startCheck();
  void render();

  std::shared_ptr<SessionModel> session_;
  Wait& wait_;
  SetupScreen* screen_;
  NoticeBanner* notice_;
  LabeledField* username_;
  LabeledField* name_;
  ActionButton* continue_;
  TextLinkButton* signOut_;
  std::optional<Answer> answer_;
  std::optional<TaskHandle> check_;
};

}  // namespace qv

#pragma once
// The statusline command of the person's own that the settings file starts, and what becomes of
// it before Quorvalent writes a statusline of its own: taken into the account (it runs below the
// built lines on every computer), kept below the lines on this computer only, or replaced by the
// lines. The command is outside text: shown exactly as the file holds it.
//
// Each button runs its model operation in a task of its own that holds the model; the card
// keeps nothing else. All three buttons wait while the model works. Taking in and keeping call
// `chosen` once the operation has returned, whether it worked or not; replacing does not.

#include <QWidget>

#include <functional>
#include <memory>

#include "kit/buttons.hpp"
#include "kit/running_actions.hpp"
#include "kit/wrapping_text.hpp"
#include "usersettings/user_settings_model.hpp"

namespace qv {

class OwnStatuslineCard final : public QWidget {
  Q_OBJECT

 public:
  OwnStatuslineCard(std::shared_ptr<UserSettingsModel> model, UserSettingsModel::OwnStatusline own,
                    std::function<void()> chosen, QWidget* parent = nullptr);

  // What taking the command along would mean, or why it cannot be.
  static QString verdict(const StatuslineAdoption& adoption);

  const UserSettingsModel::OwnStatusline& own() const { return own_; }
  WrappingText* commandView() const { return command_; }
  WrappingText* verdictView() const { return verdict_; }
  ActionButton* takeButton() const { return take_; }
  ActionButton* keepButton() const { return keep_; }
  TextLinkButton* replaceButton() const { return replace_; }

 private:
  enum class Action { take, keep, replace };
  void render();
  void start(Action action);

  std::shared_ptr<UserSettingsModel> model_;
  UserSettingsModel::OwnStatusline own_;
  std::function<void()> chosen_;
  RunningActions actions_;
  WrappingText* command_;
  WrappingText* verdict_;
  ActionButton* take_;
  ActionButton* keep_;
  TextLinkButton* replace_;
};

}  // namespace qv

#pragma once
// The screen shown while a new account waits for its e-mail address to be confirmed: where the
// link went, sending the e-mail again, and going back to sign in with another address. The
// confirmation itself comes back through the application's address hand-over.

#include <QWidget>

#include <memory>
#include <string>

#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "session/session_model.hpp"
#include "signin/setup_screen.hpp"

namespace qv {

class ConfirmationView : public QWidget {
  Q_OBJECT

 public:
  // `email` is the address of the session's confirmation stage.
  ConfirmationView(std::shared_ptr<SessionModel> session, const std::string& email, QWidget* parent = nullptr);

  SetupScreen* screen() const { return screen_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  ActionButton* resendButton() const { return resend_; }
  TextLinkButton* otherAddressButton() const { return otherAddress_; }

 private:
  void render();

  std::shared_ptr<SessionModel> session_;
  SetupScreen* screen_;
  NoticeBanner* notice_;
  ActionButton* resend_;
  TextLinkButton* otherAddress_;
};

}  // namespace qv

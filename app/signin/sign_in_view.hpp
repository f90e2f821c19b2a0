#pragma once
// The screen shown while nobody is signed in: sign in, or create an account, with an e-mail
// address and a password, or go on with GitHub in the browser. The screen never moves on by
// itself: the session's busy flag, notice and stage drive what follows. It keeps only what the
// person typed, the mode and the terms box.

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>

#include "kit/buttons.hpp"
#include "kit/fields.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/segmented_control.hpp"
#include "session/session_model.hpp"
#include "signin/setup_screen.hpp"

namespace qv {

class SignInView : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { signIn, signUp };
  // "Sign in", "Create account": the segment's label and the primary button's title.
  static QString rawValue(Mode mode);

  // `site` is the product's web site, whose "legal/terms" and "legal/privacy" the footer opens.
  SignInView(std::shared_ptr<SessionModel> session, std::string site, OpenAddress openAddress,
             QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  SetupScreen* screen() const { return screen_; }
  SegmentedControl* modeControl() const { return modeControl_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  LabeledField* emailField() const { return email_; }
  LabeledField* passwordField() const { return password_; }
  QCheckBox* termsBox() const { return terms_; }
  ActionButton* primaryButton() const { return primary_; }
  ActionButton* gitHubButton() const { return gitHub_; }
  TextLinkButton* termsLink() const { return termsLink_; }
  TextLinkButton* privacyLink() const { return privacyLink_; }

  // Whether a submit would start now: not working, an "@" in the address as typed, a password,
  // and to create an account a password the rule takes and the terms accepted.
  bool canSubmit() const;
  // Signs in or up with the texts as typed, when `canSubmit`; the work goes on without the view.
  void submit();

 private:
  void render();

  std::shared_ptr<SessionModel> session_;
  std::string site_;
  OpenAddress openAddress_;
  Mode mode_ = Mode::signIn;
  SetupScreen* screen_;
  SegmentedControl* modeControl_;
  NoticeBanner* notice_;
  LabeledField* email_;
  LabeledField* password_;
  QCheckBox* terms_;
  ActionButton* primary_;
  ActionButton* gitHub_;
  TextLinkButton* termsLink_;
  TextLinkButton* privacyLink_;
};

}  // namespace qv

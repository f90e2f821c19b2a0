#pragma once
// The account place of the window: who is signed in, with "Sign out"; where the person's
// settings file and the application's own files are on this computer (text to select and copy,
// nothing opens them); whether the application shows its system tray item; the terms and the
// privacy policy; and deleting the account, only after the confirmation phrase is typed.
//
// The page changes nothing but the tray-item setting by itself: signing out and deleting are the
// session's, run in tasks that hold the session, and their outcome shows through its notice.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "backend/account_records.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/wrapping_text.hpp"
#include "members/members_page.hpp"
#include "session/session_model.hpp"

namespace qv {

// "Delete your account?": the person types the confirmation phrase, and only that enables
// "Delete my account". The text typed stays until the dialog opens again.
class DeleteAccountDialog final : public QDialog {
  Q_OBJECT

 public:
  DeleteAccountDialog(std::shared_ptr<SessionModel> session, QWidget* parent);

  // Opens window-modal with an empty field.
  void ask();

  QLabel* messageView() const { return message_; }
  QLineEdit* phraseField() const { return phrase_; }
  ActionButton* deleteButton() const { return delete_; }
  ActionButton* cancelButton() const { return cancel_; }

 private:
  std::shared_ptr<SessionModel> session_;
  QLabel* message_;
  QLineEdit* phrase_;
  ActionButton* delete_;
  ActionButton* cancel_;
};

// The application's setting of whether its system tray item shows, as the page uses it: read,
// stored, and followed while the page lives, so the box and the tray item always agree.
struct TrayItemSetting {
  std::function<bool()> value;
  std::function<void(bool)> store;
  // Calls `follow` with each new value stored elsewhere, for as long as `receiver` lives.
  std::function<void(QObject* receiver, std::function<void(bool)> follow)> observe;
};

// Where the page's paths and links lead.
struct AccountPlaces {
  QUrl site;                           // the terms and privacy pages are under it
  std::filesystem::path settingsFile;  // the person's own settings file
  std::filesystem::path home;          // the home folder the paths are shown against
};

class AccountPage final : public Page {
  Q_OBJECT

 public:
  AccountPage(std::shared_ptr<SessionModel> session, Account account, Profile profile, AccountPlaces places,
              TrayItemSetting showsMenuBarItem, OpenAddress open, QWidget* parent = nullptr);

  NoticeBanner* noticeBanner() const { return notice_; }
  Avatar* avatar() const { return avatar_; }
  QLabel* nameView() const { return name_; }
  QLabel* handleView() const { return handle_; }
  ActionButton* signOutButton() const { return signOut_; }
  WrappingText* settingsFileView() const { return settingsFile_; }
  WrappingText* ownFilesView() const { return ownFiles_; }
  QCheckBox* trayToggle() const { return tray_; }
  ActionButton* deleteButton() const { return delete_; }
  QPushButton* termsLink() const { return terms_; }
  QPushButton* privacyLink() const { return privacy_; }
  DeleteAccountDialog* deleteDialog() const { return dialog_; }

 private:
  AccountPage(std::shared_ptr<SessionModel> session, const Account& account, const Profile& profile,
              const AccountPlaces& places, TrayItemSetting showsMenuBarItem, OpenAddress open, QWidget* content,
              QWidget* parent);
  void render();

  std::shared_ptr<SessionModel> session_;
  NoticeBanner* notice_;
  Avatar* avatar_;
  QLabel* name_;
  QLabel* handle_;
  ActionButton* signOut_;
  WrappingText* settingsFile_;
  WrappingText* ownFiles_;
  QCheckBox* tray_;
  ActionButton* delete_;
  QPushButton* terms_;
  QPushButton* privacy_;
  DeleteAccountDialog* dialog_;
};

}  // namespace qv

#pragma once
// The GitHub accounts connected on this computer: each with the number of repositories it
// reaches, another connected through GitHub's device flow (the person types a short code at
// GitHub while the model polls), and one disconnected after a confirmation. Tokens never show
// here. Logins, names and addresses come from GitHub and are shown as plain text.
//
// The page keeps one value of its own, the account whose disconnection waits for confirmation;
// the code card keeps whether its code was copied. Everything else is the model's, drawn in one
// queued render per turn of the event loop; a row stays for as long as its account does.

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "accounts/github_accounts_model.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/queued_render.hpp"
#include "members/members_page.hpp"

namespace qv {

// The code of a device-flow attempt: the person copies it, types it at GitHub's address and
// waits here while the model polls.
class DeviceCode final : public QWidget {
  Q_OBJECT

 public:
  DeviceCode(GitHubDeviceCode code, std::function<void()> cancel, OpenAddress open, QWidget* parent = nullptr);

  const GitHubDeviceCode& code() const { return code_; }
  bool isCopied() const { return isCopied_; }

  QLabel* codeView() const { return codeView_; }
  ActionButton* copyButton() const { return copy_; }
  ActionButton* cancelButton() const { return cancel_; }
  QLabel* waitingView() const { return waiting_; }

  // "Code " and the code's characters (grapheme clusters) parted by single spaces.
  static QString spokenCode(const QString& code);

 private:
  void copyAndOpen();

  GitHubDeviceCode code_;
  OpenAddress open_;
  bool isCopied_ = false;
  QLabel* codeView_;
  ActionButton* copy_;
  ActionButton* cancel_;
  QLabel* waiting_;
};

// One connected account: its avatar, login and name, the repositories it reaches and
// "Disconnect".
class GitHubAccountRow final : public QWidget {
  Q_OBJECT

 public:
  GitHubAccountRow(std::function<void()> disconnect, QWidget* parent = nullptr);

  // The account as the model holds it now, and the number of repositories loaded for it.
  void render(const GitHubUser& user, std::optional<std::size_t> repositories);

  QLabel* loginView() const { return login_; }
  // Hidden without a name.
  QLabel* nameView() const { return name_; }
  // Null while the account's repositories are not loaded.
  Badge* reachBadge() const { return reach_; }
  ActionButton* disconnectButton() const { return disconnect_; }

 private:
  QWidget* avatarSlot_;
  Avatar* avatar_ = nullptr;
  QLabel* login_;
  QLabel* name_;
  Badge* reach_ = nullptr;
  ActionButton* disconnect_;
};

class GitHubAccountsPage final : public Page {
  Q_OBJECT

 public:
  // `open` hands an address to the browser.
  GitHubAccountsPage(std::shared_ptr<GitHubAccountsModel> model, OpenAddress open, QWidget* parent = nullptr);

  const std::shared_ptr<GitHubAccountsModel>& model() const { return model_; }

  // Hidden while no connection can start.
  ActionButton* connectButton() const { return connect_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  // Hidden while the build has a client id.
  Banner* noClientBanner() const { return noClient_; }
  // Null unless an attempt shows its code.
  DeviceCode* deviceCode() const { return code_; }
  // Null unless the last attempt failed.
  Banner* failedBanner() const { return failed_; }
  ActionButton* startAgainButton() const { return startAgain_; }
  // Hidden unless there is no account and no attempt shows anything.
  QWidget* emptyState() const { return empty_; }
  std::vector<GitHubAccountRow*> accountRows() const;

  // The account whose disconnection waits for confirmation.
  const std::optional<GitHubUser>& disconnecting() const { return disconnecting_; }
  // The confirmation shown while `disconnecting` is set; null otherwise.
  QMessageBox* confirmation() const { return confirmation_; }

 private:
  GitHubAccountsPage(std::shared_ptr<GitHubAccountsModel> model, OpenAddress open, ActionButton* connect,
                     QWidget* content, QWidget* parent);
  void render();
  void renderConnection();
  void confirmDisconnect(const GitHubUser& user);

  std::shared_ptr<GitHubAccountsModel> model_;
  OpenAddress open_;
  QueuedRender* redraw_ = nullptr;
  ActionButton* connect_;
  QVBoxLayout* stack_;
  NoticeBanner* notice_;
  Banner* noClient_;
  QWidget* connectionSlot_;
  DeviceCode* code_ = nullptr;
  Banner* failed_ = nullptr;
  ActionButton* startAgain_ = nullptr;
  RowsBase* rows_;
  QWidget* empty_;
  std::optional<GitHubUser> disconnecting_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace qv

#pragma once
// The sheet in which a person registers GitHub repositories in a project. For each connected
// GitHub account it lists the repositories the GitHub App reaches, narrowed by a search, and
// marks each as in this project, archived or read only; the others have "Add", which registers
// the repository at once and has it reviewed. The sheet holds only its search text: the lists,
// the busy flags and every notice belong to the shared GitHub accounts and workspace models.
//
// The access token of an addition goes from the accounts model to the registration only; it is
// never shown, logged or kept by the sheet.

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/fields.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/open_address.hpp"
#include "kit/rows_in_view.hpp"
#include "kit/sheet_frame.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

// One repository an account reaches: private or public, its full name, and its state as a
// badge or the "Add" button.
class RepositoryChoiceRow final : public QWidget {
  Q_OBJECT

 public:
  enum class State { inProject, archived, readOnly, addable };

  using Add = std::function<void(const GitHubRepository&)>;

  RepositoryChoiceRow(const GitHubRepository& repository, Add add, QWidget* parent = nullptr);

  // The repository as the account's list holds it now (its name or privacy may have changed).
  void setRepository(const GitHubRepository& repository);
  // The row's state, and whether "Add" may be pressed now.
  void setState(State state, bool canAdd);

  State state() const { return state_; }
  QLabel* privacyView() const { return privacy_; }
  QLabel* nameView() const { return name_; }
  // Null unless the state shows a badge or the button.
  Badge* badge() const { return badge_; }
  ActionButton* addButton() const { return add_; }

 private:
  void paintPrivacy();

  GitHubRepository repository_;
  QString fullName_;
  Add onAdd_;
  std::optional<State> shown_;
  State state_ = State::addable;
  QLabel* privacy_;
  QLabel* name_;
  QWidget* trailing_;
  Badge* badge_ = nullptr;
  ActionButton* add_ = nullptr;
};

// An account's matching repositories, one row each, made only as they scroll into view; a row
// is kept by the repository's id while the search changes around it.
class RepositoryChoiceList final : public RowsInView<GitHubRepository> {
  Q_OBJECT

 public:
  static constexpr int choiceRowHeight = 32;

  using Add = RepositoryChoiceRow::Add;
  using StateOf = std::function<RepositoryChoiceRow::State(const GitHubRepository&)>;

  RepositoryChoiceList(Add add, QWidget* parent = nullptr);

  void setRepositories(std::vector<GitHubRepository> repositories, const StateOf& state, bool canAdd);
  const std::vector<GitHubRepository>& repositories() const { return items(); }
  // The rows made so far, by list position.
  std::map<std::size_t, RepositoryChoiceRow*> madeRows() const;

 private:
  Add add_;
  StateOf state_;
  bool canAdd_ = false;
};

// The repositories one account reaches: its header, then its list or why there is none.
class AccountGroup final : public QWidget {
  Q_OBJECT

 public:
  AccountGroup(const GitHubUser& account, RepositoryChoiceList::Add add, QWidget* parent = nullptr);

  // `all` is none until the account's list is loaded; `matching` the repositories the search
  // leaves.
  void showRepositories(const std::optional<std::vector<GitHubRepository>>& all, std::vector<GitHubRepository> matching,
            const RepositoryChoiceList::StateOf& state, bool canAdd);

  QLabel* headerView() const { return header_; }
  BusyIndicator* progressView() const { return progress_; }
  // The "installed nowhere" or "No repository matches." text; hidden otherwise.
  QLabel* messageView() const { return message_; }
  RepositoryChoiceList* list() const { return list_; }

 private:
  QLabel* header_;
  BusyIndicator* progress_;
  QLabel* message_;
  RepositoryChoiceList* list_;
};

class AddRepositorySheet final : public SheetFrame {
  Q_OBJECT

 public:
  // `navigation` is the window's and outlives the sheet.
  AddRepositorySheet(Project project, std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
                     QWidget* parent = nullptr);

  NoticeBanner* noticeBanner() const { return notice_; }
  // Null while an account is connected.
  EmptyState* emptyState() const { return empty_; }
  ActionButton* connectButton() const { return connect_; }
  // Null without a connected account.
  FieldBox* searchField() const { return search_; }
  QScrollArea* list() const { return list_; }
  QLabel* missingLine() const { return missing_; }
  // By account id, in account order.
  std::vector<AccountGroup*> groups() const;
  // Null when no account is connected or the app name gives no install address.
  ActionButton* installButton() const { return install_; }
  ActionButton* lookAgainButton() const { return lookAgain_; }
  ActionButton* doneButton() const { return done_; }

 private:
  AddRepositorySheet(Project project, std::shared_ptr<AppModel> app, Navigation& navigation, OpenAddress open,
                     QWidget* parent, QWidget* content);
  void render();
  void renderAccounts(const std::vector<GitHubUser>& accounts);
  void add(const GitHubUser& account, const GitHubRepository& repository);

  Project project_;
  std::shared_ptr<AppModel> app_;
  std::shared_ptr<GitHubAccountsModel> accounts_;
  FollowedModel<WorkspaceModel> workspace_;
  Navigation& navigation_;
  OpenAddress open_;
  std::optional<bool> connected_;

  QVBoxLayout* stack_;
  NoticeBanner* notice_;
  EmptyState* empty_ = nullptr;
  ActionButton* connect_ = nullptr;
  QWidget* accountsPart_ = nullptr;
  FieldBox* search_ = nullptr;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* groupColumn_ = nullptr;
  QLabel* missing_ = nullptr;
  std::unordered_map<std::int64_t, AccountGroup*> groups_;
  ActionButton* install_ = nullptr;
  ActionButton* lookAgain_;
  ActionButton* done_;
};

}  // namespace qv

/*
 * Builds the sheet that registers GitHub repositories in a project. For each connected account an
 * AccountGroup shows a RepositoryChoiceList, whose rows carry a state badge or an Add button.
 * render runs again whenever the accounts model, the app model, the followed workspace or the
 * search text changes. It swaps between the empty state and the accounts part only when the
 * connected flag flips. renderAccounts then reuses groups by account id and gives each one its
 * loaded and matching lists with one shared state function. Lists load at construction, one
 * account after another, and Add starts a task that fetches a token, registers the repository and
 * refreshes its sync model.
 */
#include "project/add_repository_sheet.hpp"

#include <algorithm>

#include "kit/loading_task.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"
#include "project/project_parts.hpp"
#include "runtime/task_handle.hpp"

namespace qv {

namespace {

using ProjectParts::column;
using ProjectParts::qtext;

// Side in pixels of the lock or globe symbol; the label's fixed size and the pixmap are both made
// from it, so they match.
constexpr int privacySymbolSize = 13;


// Secondary-colored, medium-weight label used for a group's header and its message line.
QLabel* groupText(const QString& text, QWidget* parent) {
  return plainTextLabel(text, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true,
                        parent);
}

}  // namespace

// RepositoryChoiceRow

RepositoryChoiceRow::RepositoryChoiceRow(const GitHubRepository& repository, Add add, QWidget* parent)
    : QWidget(parent),
      repository_(repository),
      fullName_(qtext(repository.fullName)),
      onAdd_(std::move(add)),
      privacy_(new QLabel(this)),
      trailing_(new QWidget(this)) {
  privacy_->setFixedSize(privacySymbolSize, privacySymbolSize);
  privacy_->setAccessibleName(repository.isPrivate ? QStringLiteral("Private") : QStringLiteral("Public"));
  paintPrivacy();
  // The pixmap is drawn once with the color secondaryText has at that moment, so it is painted
  // again whenever the look changes; otherwise it would keep the old color.
  Tokens::followLook(*this, [this] { paintPrivacy(); });
  name_ = plainTextLabel(fullName_, Tokens::font(Tokens::FontSize::body, QFont::Medium), Tokens::Colors::text, false,
                         this);
  name_->setMinimumWidth(0);
  // Zero minimum width and an ignored horizontal policy let a long full name shrink, instead of
  // widening the row and pushing the badge or button out.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Holds the single badge or Add button that setState places; it has no margins, so it lines up
  // with the row.
  auto* trailing = new QHBoxLayout(trailing_);
  trailing->setContentsMargins(0, 0, 0, 0);

  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(static_cast<int>(Tokens::Space::s));
  line->addWidget(privacy_, 0, Qt::AlignVCenter);
  line->addWidget(name_, 1, Qt::AlignVCenter);
  line->addSpacing(static_cast<int>(Tokens::Space::s));
  line->addWidget(trailing_, 0, Qt::AlignVCenter);
}

void RepositoryChoiceRow::paintPrivacy() {
  privacy_->setPixmap(Symbols::icon(repository_.isPrivate ? "lock" : "globe", Tokens::Colors::secondaryText.current())
                          .pixmap(privacySymbolSize, privacySymbolSize));
}

void RepositoryChoiceRow::setRepository(const GitHubRepository& repository) {
  // An equal repository leaves the row as it is, so binding a row again to the same data does no
  // work.
  if (repository == repository_) return;
  // Privacy is compared before repository_ is overwritten; the accessible name and the pixmap are
  // only redone when it flips.
  const bool privacyChanged = repository.isPrivate != repository_.isPrivate;
  repository_ = repository;
  fullName_ = qtext(repository.fullName);
  name_->setText(fullName_);
  // add_ is null while a badge is shown; when the button exists, its accessible name follows the
  // new full name.
  if (add_ != nullptr) add_->setAccessibleName(QStringLiteral("Add ") + fullName_);
  if (privacyChanged) {
    privacy_->setAccessibleName(repository.isPrivate ? QStringLiteral("Private") : QStringLiteral("Public"));
    paintPrivacy();
  }
}

void RepositoryChoiceRow::setState(State state, bool canAdd) {
  state_ = state;
  // state_ is always recorded, but the trailing widget is only rebuilt when the shown state
  // differs. shown_ starts empty, so the first call always builds one. For example, going from
  // addable to addable with canAdd false only disables the existing button.
  if (shown_ != state) {
    shown_ = state;
    // Both are deleted because only one of them exists at a time; deleting a null pointer does
    // nothing.
    delete badge_;
    delete add_;
    badge_ = nullptr;
    add_ = nullptr;
    switch (state) {
      case State::inProject:
        badge_ = new Badge(QStringLiteral("In this project"), Tone::success, "checkmark", trailing_);
        break;
      case State::archived: badge_ = new Badge(QStringLiteral("Archived"), Tone::neutral, std::nullopt, trailing_); break;
      case State::readOnly: badge_ = new Badge(QStringLiteral("Read only"), Tone::neutral, std::nullopt, trailing_); break;
      case State::addable:
        add_ = new ActionButton(QStringLiteral("Add"), {ActionButtonStyle::Kind::secondary, false, true}, trailing_);
        add_->setAccessibleName(QStringLiteral("Add ") + fullName_);
        // A click leaves the focus where it is, in the search as the person types.
        add_->setFocusPolicy(Qt::TabFocus);
        // repository_ is read at click time, so after setRepository rebinds the row, a click adds
        // the current repository, not the one the row was made with.
        connect(add_, &QPushButton::clicked, this, [this] { onAdd_(repository_); });
        break;
    }
    // Each case of the switch sets exactly one of badge_ and add_, so exactly one widget is added
    // here.
    trailing_->layout()->addWidget(badge_ != nullptr ? static_cast<QWidget*>(badge_) : add_);
  }
  // Applied on every call, even when the state is unchanged, so a change in the workspace's
  // working flag reaches existing buttons.
  if (add_ != nullptr) add_->setEnabled(canAdd);
}

// RepositoryChoiceList

RepositoryChoiceList::RepositoryChoiceList(Add add, QWidget* parent)
    : RowsInView<GitHubRepository>(
          Look::plain, choiceRowHeight,
          [this](const GitHubRepository& repository) {
            // A new row gets the list's add callback and takes its state from state_ and canAdd_
            // as they stand when it is made.
            auto* row = new RepositoryChoiceRow(repository, add_);
            row->setState(state_(repository), canAdd_);
            return row;
          },
          [this](QWidget& row, const GitHubRepository& repository) {
            // The cast holds because the row-making lambda above only ever makes
            // RepositoryChoiceRow.
            auto& choice = static_cast<RepositoryChoiceRow&>(row);
            choice.setRepository(repository);
            choice.setState(state_(repository), canAdd_);
          },
          parent),
      add_(std::move(add)) {}

void RepositoryChoiceList::setRepositories(std::vector<GitHubRepository> repositories, const StateOf& state,
                                           bool canAdd) {
  // state_ and canAdd_ are stored before setItems, so rows made or rebound while the items change
  // already use the new state function.
  state_ = state;
  canAdd_ = canAdd;
  setItems(std::move(repositories));
}

std::map<std::size_t, RepositoryChoiceRow*> RepositoryChoiceList::madeRows() const {
  std::map<std::size_t, RepositoryChoiceRow*> rows;
  // Narrows the base map's rows to RepositoryChoiceRow; valid because the list makes no other kind
  // of row.
  for (const auto& [position, row] : RowsInViewBase::madeRows()) rows.emplace(position, static_cast<RepositoryChoiceRow*>(row));
  return rows;
}

// AccountGroup

AccountGroup::AccountGroup(const GitHubUser& account, RepositoryChoiceList::Add add, QWidget* parent)
    : QWidget(parent),
      header_(groupText(QStringLiteral("Through ") + qtext(account.login), this)),
      progress_(new BusyIndicator(this)),
      message_(groupText({}, this)),
      list_(new RepositoryChoiceList(std::move(add), this)) {
  auto* stack = column(this, static_cast<int>(Tokens::Space::s));
  stack->addWidget(header_);
  stack->addWidget(progress_, 0, Qt::AlignLeft);
  stack->addWidget(message_);
  stack->addWidget(list_);
}

void AccountGroup::showRepositories(const std::optional<std::vector<GitHubRepository>>& all,
                        std::vector<GitHubRepository> matching, const RepositoryChoiceList::StateOf& state,
                        bool canAdd) {
  // The busy indicator shows only while the account's list is not loaded yet.
  progress_->setVisible(!all);
  QString message;
  // With the list loaded, an empty list gives the install hint, and a non-empty list that the
  // search filters down to nothing gives the no-match line; while loading, no message is shown.
  if (all && all->empty()) {
    message = QStringLiteral(
        "The Quorvalent GitHub app is installed nowhere this account can reach. Install it for the repositories to "
        "manage, then look again.");
  } else if (all && matching.empty()) {
    message = QStringLiteral("No repository matches.");
  }
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  // The list is shown only when it is loaded and non-empty and something matches. Otherwise it
  // gets an empty vector, so rows from an earlier search are dropped.
  const bool listed = all && !all->empty() && !matching.empty();
  list_->setVisible(listed);
  list_->setRepositories(listed ? std::move(matching) : std::vector<GitHubRepository>{}, state, canAdd);
}

// AddRepositorySheet

AddRepositorySheet::AddRepositorySheet(Project project, std::shared_ptr<AppModel> app, Navigation& navigation,
                                       OpenAddress open, QWidget* parent)
    : AddRepositorySheet(std::move(project), std::move(app), navigation, std::move(open), parent, new QWidget) {}

// The public constructor makes content, so it exists before the SheetFrame base is built and this
// body can fill it.
AddRepositorySheet::AddRepositorySheet(Project project, std::shared_ptr<AppModel> app, Navigation& navigation,
                                       OpenAddress open, QWidget* parent, QWidget* content)
    : SheetFrame(QStringLiteral("Add repositories to ") + qtext(project.name),
                 QStringLiteral("Repositories where the Quorvalent GitHub app is installed and that a connected account "
                                "can write to."),
                 ProjectParts::sheetWidth, content, parent),
      project_(std::move(project)),
      app_(std::move(app)),
      accounts_(app_->gitHubAccounts()),
      navigation_(navigation),
      open_(std::move(open)) {
  notice_ = new NoticeBanner(content);
  // notice_ sits at index 0. render inserts the empty state or the accounts part at index 1, and
  // the footer stays after it.
  stack_ = column(content, static_cast<int>(Tokens::Space::l));
  stack_->addWidget(notice_);

  auto* footer = new QWidget(content);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(0, 0, 0, 0);
  footerRow->setSpacing(static_cast<int>(Tokens::Space::s));
  // The install button exists only when the model gives an install address and webAddress turns it
  // into a URL; otherwise install_ stays null.
  if (const auto address = accounts_->installURL()) {
    if (const auto url = webAddress(*address)) {
      install_ = new ActionButton(QStringLiteral("Install on GitHub"), {ActionButtonStyle::Kind::secondary, false, false},
                                  footer);
      install_->setToolTip(QStringLiteral("Opens the page of the Quorvalent GitHub app in the browser"));
      connect(install_, &QPushButton::clicked, this, [this, url = *url] { open_(url); });
      footerRow->addWidget(install_);
    }
  }
  lookAgain_ = new ActionButton(QStringLiteral("Look again"), {ActionButtonStyle::Kind::secondary, false, false}, footer);
  lookAgain_->setToolTip(QStringLiteral("Asks GitHub again where the GitHub app is installed"));
  done_ = new ActionButton(QStringLiteral("Done"), {ActionButtonStyle::Kind::secondary, false, false}, footer);
  footerRow->addWidget(lookAgain_);
  footerRow->addStretch(1);
  footerRow->addWidget(done_);
  stack_->addWidget(footer);
  setFooter(footer);

  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  // Holds the shared accounts model, not the sheet, so the reload started by Look again runs on
  // without the sheet. The button is disabled by render while lists are loading.
  connect(lookAgain_, &QPushButton::clicked, this, [accounts = accounts_] {
    TaskHandle::start([accounts](std::stop_token) { return accounts->loadAllRepositories(); });
  });
  // Any change in either model redraws the whole sheet.
  connect(accounts_.get(), &ObservableModel::changed, this, [this] { render(); });
  connect(app_.get(), &ObservableModel::changed, this, [this] { render(); });
  // Each account without a list, one after the other; lists loaded before are not asked again.
  loadingTask(*this, 0, [accounts = accounts_]() -> QCoro::Task<void> {
    // The accounts are copied into a local vector, so the loop does not depend on the model's list
    // while each load is awaited.
    const std::vector<GitHubUser> users = accounts->accounts();
    for (const GitHubUser& user : users) {
      if (accounts->repositories().contains(user.id)) continue;
      auto loading = accounts->loadRepositories(user);
      co_await loading;
    }
  });
  // First render, so the sheet has its content before either model changes.
  render();
}

void AddRepositorySheet::render() {
  // Points workspace_ at the app's current workspace on each render, with render as its change
  // callback.
  workspace_.follow(app_->workspace(), this, [this] { render(); });
  // A workspace notice takes precedence over one from the accounts model.
  notice_->setNotice(workspace_->notice() ? workspace_->notice() : accounts_->notice());
  const std::vector<GitHubUser>& accounts = accounts_->accounts();
  const bool connected = !accounts.empty();
  // connected_ starts empty, so the first render always builds one of the two parts.
  if (connected_ != connected) {
    connected_ = connected;
    // Only the two part roots are deleted; the other pointers are reset so none of them names a
    // widget from the old part.
    delete empty_;
    delete accountsPart_;
    empty_ = nullptr;
    connect_ = nullptr;
    accountsPart_ = nullptr;
    search_ = nullptr;
    list_ = nullptr;
    groupColumn_ = nullptr;
    missing_ = nullptr;
    groups_.clear();
    if (!connected) {
      connect_ = new ActionButton(QStringLiteral("Connect an account"), {ActionButtonStyle::Kind::primary, false, false});
      setDefaultButton(connect_);
      connect(connect_, &QPushButton::clicked, this, [this] {
        // navigation_ is read into a local before reject(), so no member of the sheet is touched
        // after it is dismissed.
        Navigation& navigation = navigation_;
        reject();
        navigation.show(Destination::gitHubAccounts());
      });
      empty_ = new EmptyState("person.crop.circle.badge.plus", QStringLiteral("No GitHub account connected"),
                              QStringLiteral("Connect the account you reach the repositories with."), connect_);
      stack_->insertWidget(1, empty_);
    } else {
      accountsPart_ = new QWidget;
      auto* part = column(accountsPart_, static_cast<int>(Tokens::Space::m));
      search_ = new FieldBox(accountsPart_);
      search_->lineEdit()->setPlaceholderText(QStringLiteral("Search by name"));
      search_->lineEdit()->setAccessibleName(QStringLiteral("Search"));
      // Each keystroke renders again, which filters every group anew through repositoriesMatching.
      connect(search_->lineEdit(), &QLineEdit::textChanged, this, [this] { render(); });
      auto* listContent = new QWidget;
      groupColumn_ = column(listContent, static_cast<int>(Tokens::Space::l));
      // The stretch stays last; renderAccounts inserts groups at indices in front of it.
      groupColumn_->addStretch(1);
      list_ = ProjectParts::sheetList(listContent, accountsPart_);
      missing_ = plainTextLabel(QStringLiteral("Is a repository missing? Install the Quorvalent GitHub app for it on "
                                               "GitHub, then look again."),
                                Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true,
                                accountsPart_);
      part->addWidget(search_);
      part->addWidget(list_);
      part->addWidget(missing_);
      stack_->insertWidget(1, accountsPart_);
    }
  }
  if (install_ != nullptr) install_->setVisible(connected);
  lookAgain_->setVisible(connected);
  // Disabled while any list is loading, so Look again cannot start a second load on top of the
  // first.
  lookAgain_->setEnabled(!accounts_->isLoadingRepositories());
  if (connected) renderAccounts(accounts);
}

void AddRepositorySheet::renderAccounts(const std::vector<GitHubUser>& accounts) {
  const auto& managed = workspace_->repositories();
  // A project with no entry in the workspace counts as having no repositories.
  const auto listed = managed.find(project_.id);
  // Only this project's repositories count: one registered elsewhere may be added here too.
  const RepositoryChoiceList::StateOf state = [inProject = listed == managed.end() ? std::vector<ManagedRepository>{}
                                                                                    : listed->second](
                                                  const GitHubRepository& repository) {
    using State = RepositoryChoiceRow::State;
    // The order of checks decides the badge: an archived repository already in the project shows
    // "In this project", and missing permissions count as read only.
    if (std::ranges::any_of(inProject, [&](const ManagedRepository& each) { return each.githubRepoId == repository.id; })) {
      return State::inProject;
    }
    if (repository.archived) return State::archived;
    if (!repository.permissions || !repository.permissions->push) return State::readOnly;
    return State::addable;
  };
  // While the workspace is working, every Add button is disabled, so a second registration cannot
  // start during one in progress.
  const bool canAdd = !workspace_->isWorking();
  const std::string search = search_->lineEdit()->text().toStdString();

  std::unordered_map<std::int64_t, AccountGroup*> kept;
  int place = 0;
  for (const GitHubUser& account : accounts) {
    AccountGroup* group = nullptr;
    // A found group is moved out of groups_. Whatever is left in groups_ afterwards belongs to
    // accounts no longer connected and is deleted below.
    if (auto found = groups_.find(account.id); found != groups_.end()) {
      group = found->second;
      groups_.erase(found);
    } else {
      group = new AccountGroup(account, [this, account](const GitHubRepository& repository) { add(account, repository); });
    }
    // Removing and inserting at place puts the groups in account order. For example, accounts [B,
    // A] with A already shown put B at index 0 and A at 1, ahead of the stretch.
    groupColumn_->removeWidget(group);
    groupColumn_->insertWidget(place++, group);
    // loaded stays empty until the account's list is in the model, which makes the group show its
    // busy indicator.
    const auto all = accounts_->repositories().find(account.id);
    std::optional<std::vector<GitHubRepository>> loaded;
    if (all != accounts_->repositories().end()) loaded = all->second;
    // An account the search cannot check counts as matching nothing.
    group->showRepositories(loaded, accounts_->repositoriesMatching(account, search).value_or(std::vector<GitHubRepository>{}), state,
                canAdd);
    kept.emplace(account.id, group);
  }
  for (auto& [id, gone] : groups_) delete gone;
  groups_ = std::move(kept);
}

void AddRepositorySheet::add(const GitHubUser& account, const GitHubRepository& repository) {
  // Holds the models, never the sheet: an addition runs on when the sheet closes.
  TaskHandle::start([app = app_, accounts = accounts_, workspace = workspace_.model(), project = project_, account,
                     repository](std::stop_token) -> QCoro::Task<void> {
    // Each step stops quietly when it fails: with no token nothing is registered, and without a
    // registered repository nothing is refreshed.
    auto asking = accounts->accessToken(account);
    const std::optional<std::string> token = co_await asking;
    if (!token) co_return;
    auto registering = workspace->addRepository(repository, project, *token);
    const std::optional<ManagedRepository> added = co_await registering;
    if (!added) co_return;
    // Refreshes the sync model of the newly registered repository within this project.
    auto reviewing = app->repositorySyncModel(*added, project)->refresh();
    co_await reviewing;
  });
}

std::vector<AccountGroup*> AddRepositorySheet::groups() const {
  std::vector<AccountGroup*> shown;
  // With no account connected there is no column, so the list is empty.
  if (groupColumn_ == nullptr) return shown;
  for (int index = 0; index < groupColumn_->count(); ++index) {
    // qobject_cast yields null for the stretch item, whose widget is null, so only groups are
    // collected, in layout order.
    if (auto* group = qobject_cast<AccountGroup*>(groupColumn_->itemAt(index)->widget())) shown.push_back(group);
  }
  return shown;
}

}  // namespace qv

#include "repository/write_mode_section.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/page_surfaces.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "review/review_texts.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

int px(double length) { return static_cast<int>(length); }

constexpr std::array strategies{SyncStrategy::auto_, SyncStrategy::direct, SyncStrategy::pullRequest};
enum Key { chooseKey, removeKey };

}  // namespace

RepositoryWriteModeSection::RepositoryWriteModeSection(std::shared_ptr<AppModel> app, Navigation& navigation,
                                                       std::shared_ptr<RepositorySyncModel> model, QWidget* parent)
    : QWidget(parent),
      app_(std::move(app)),
      navigation_(navigation),
      render_(new QueuedRender(this, [this] { render(); })),
      running_(new RunningActions(this)),
      remove_(new ActionButton(QStringLiteral("Remove from the project"), {ActionButtonStyle::Kind::danger, false, false})) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(Tokens::Space::m));

  // A group without a label of its own; each button is named by its label.
  auto* picker = new QWidget;
  auto* buttons = new QVBoxLayout(picker);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(px(Tokens::Space::xs));
  for (std::size_t index = 0; index < strategies.size(); ++index) {
    const SyncStrategy strategy = strategies[index];
    auto* radio = new QRadioButton(strategyLabel(strategy));
    Tokens::setTextColor(*radio, Tokens::Colors::text);
    group_.addButton(radio, static_cast<int>(index));
    buttons->addWidget(radio);
    radios_[index] = radio;
    connect(radio, &QRadioButton::clicked, this, [this, strategy] { choose(strategy); });
  }
  column->addWidget(picker);
  column->addWidget(new RowDivider);

  auto* removal = new QHBoxLayout;
  removal->setContentsMargins(0, 0, 0, 0);
  removal->setSpacing(px(Tokens::Space::m));
  removal->addWidget(plainTextLabel(QStringLiteral("Removing the repository from the project leaves its file as it is."),
                                    Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                    Tokens::Colors::secondaryText, true),
                     1, Qt::AlignVCenter);
  removal->addSpacing(px(Tokens::Space::s));
  removal->addWidget(remove_, 0, Qt::AlignVCenter);
  column->addLayout(removal);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(new PageSection(QStringLiteral("How changes reach the repository"), std::nullopt, nullptr,
                                   card(content, Tokens::Space::l)));

  connect(remove_, &QPushButton::clicked, this, &RepositoryWriteModeSection::confirmRemoval);
  connect(running_, &RunningActions::changed, render_, &QueuedRender::request);
  connect(app_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  setModel(std::move(model));
  render_->now();
}

QString RepositoryWriteModeSection::strategyLabel(SyncStrategy strategy) {
  switch (strategy) {
    case SyncStrategy::auto_: return QStringLiteral("Commit when allowed");
    case SyncStrategy::direct: return QStringLiteral("Always commit");
    case SyncStrategy::pullRequest: break;
  }
  return QStringLiteral("Always a pull request");
}

void RepositoryWriteModeSection::setModel(std::shared_ptr<RepositorySyncModel> model) {
  model_ = std::move(model);
  render_->request();
}

ManagedRepository RepositoryWriteModeSection::stored() const {
  const auto& lists = workspace_->repositories();
  if (const auto list = lists.find(model_->repository().projectId); list != lists.end()) {
    for (const ManagedRepository& repository : list->second) {
      if (repository.id == model_->repository().id) return repository;
    }
  }
  return model_->repository();
}

void RepositoryWriteModeSection::render() {
  // The workspace is the application model's of now: a new person gets a new one.
  workspace_.follow(app_->workspace(), render_, [render = render_] { render->request(); });
  const SyncStrategy shown = stored().syncStrategy;
  for (std::size_t index = 0; index < strategies.size(); ++index) {
    const QSignalBlocker quiet(radios_[index]);
    radios_[index]->setChecked(strategies[index] == shown);
  }
  const bool picking = !workspace_->isWorking() && !running_->isRunning(chooseKey);
  for (QRadioButton* radio : radios_) radio->setEnabled(picking);
  remove_->setEnabled(!running_->isRunning(removeKey));
}

void RepositoryWriteModeSection::choose(SyncStrategy strategy) {
  const ManagedRepository repository = stored();
  if (strategy != repository.syncStrategy && !workspace_->isWorking()) {
    running_->start(chooseKey, [workspace = workspace_.model(), strategy, repository]() -> QCoro::Task<void> {
      return workspace->setSyncStrategy(strategy, repository);
    });
  }
  // The click checked a button; the stored record decides which one is.
  render_->now();
}

void RepositoryWriteModeSection::confirmRemoval() {
  if (confirmation_ != nullptr) return;
  const ManagedRepository repository = stored();
  auto* dialog = new QMessageBox(this);
  dialog->setTextFormat(Qt::PlainText);
  dialog->setIcon(QMessageBox::Warning);
  dialog->setText(QStringLiteral("Remove ") + toQt(repository.fullName()) + QStringLiteral(" from ") +
                  toQt(model_->project().name) + QLatin1Char('?'));
  dialog->setInformativeText(
      QStringLiteral("Quorvalent stops keeping its settings in line. The file in the repository stays as it is."));
  QPushButton* destroy = dialog->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
  dialog->addButton(QMessageBox::Cancel);
  dialog->setDefaultButton(QMessageBox::Cancel);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_ = dialog;
  connect(destroy, &QPushButton::clicked, this, [this, repository] {
    // The removal holds the workspace and the navigation, never the section; the project's page
    // comes back whatever the outcome, and the workspace's notice tells of a refusal.
    running_->start(removeKey,
                    [workspace = workspace_.model(), navigation = &navigation_, repository]() -> QCoro::Task<void> {
                      // Named: g++ 12 may destroy a temporary made inside a co_await twice.
                      auto removing = workspace->removeRepository(repository);
                      co_await removing;
                      navigation->setRepository(std::nullopt);
                    });
  });
  dialog->open();
}

}  // namespace qv

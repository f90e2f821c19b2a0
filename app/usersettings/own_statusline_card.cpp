/*
 * Builds a card around one `OwnStatusline` value: a heading, the command in a code line inside a
 * card of its own, the verdict under it, and a row of three buttons, all inside one outer card.
 * `render` sets the buttons' enabled state from the model's working flag and the card's
 * `RunningActions`, and runs again on each change of either. A click goes to `start`, which
 * refuses while anything works and otherwise hands the matching model operation to `actions_`
 * under the action's number. `chosen` follows take and keep.
 */
#include "usersettings/own_statusline_card.hpp"

#include <QHBoxLayout>

#include <utility>

#include "kit/page_surfaces.hpp"
#include "kit/tokens.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"

namespace qv {

using ReviewTexts::toQt;

// `command_` and `verdict_` read `own_` in this list. That works because `own_` is declared, and
// so built, before them. Moving those members below `command_` would have them read `own_` before
// it is filled.
OwnStatuslineCard::OwnStatuslineCard(std::shared_ptr<UserSettingsModel> model, UserSettingsModel::OwnStatusline own,
                                     std::function<void()> chosen, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      own_(std::move(own)),
      chosen_(std::move(chosen)),
      actions_(this),
      command_(ReviewParts::codeLine(own_.command, true)),
      verdict_(ReviewParts::captionLine(verdict(own_.adoption))),
      take_(new ActionButton(QStringLiteral("Take it into my account"), {ActionButtonStyle::Kind::primary, false, false})),
      keep_(new ActionButton(QStringLiteral("Keep it below my lines"), {ActionButtonStyle::Kind::secondary, false, false})),
      replace_(new TextLinkButton(QStringLiteral("Replace it"))) {
  auto* content = new QWidget;
  QVBoxLayout* column = ReviewParts::column(content, Tokens::Space::m);
  auto* head = new QWidget;
  QVBoxLayout* headColumn = ReviewParts::column(head, Tokens::Space::xxs);
  headColumn->addWidget(ReviewParts::textLine(QStringLiteral("You have a statusline of your own"),
                                              Tokens::font(Tokens::FontSize::headline, QFont::DemiBold),
                                              Tokens::Colors::text));
  headColumn->addWidget(ReviewParts::textLine(
      QStringLiteral("Your settings file starts it. Choose what becomes of it before Quorvalent writes a statusline of "
                     "its own."),
      Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText));
  column->addWidget(head);
  column->addWidget(card(command_, Tokens::Space::s));
  column->addWidget(verdict_);

  take_->setToolTip(QStringLiteral("Every computer where you sign in gets it, below the lines you build"));
  keep_->setToolTip(QStringLiteral("This computer shows it below the lines you build. Other computers do not"));
  replace_->setToolTip(QStringLiteral("The lines you build take its place. Undo brings it back"));
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(static_cast<int>(Tokens::Space::s));
  buttons->addWidget(take_, 0, Qt::AlignVCenter);
  buttons->addWidget(keep_, 0, Qt::AlignVCenter);
  buttons->addWidget(replace_, 0, Qt::AlignVCenter);
  buttons->addStretch(1);
  column->addLayout(buttons);
  ReviewParts::column(this, 0)->addWidget(card(content, Tokens::Space::l));

  connect(take_, &QPushButton::clicked, this, [this] { start(Action::take); });
  connect(keep_, &QPushButton::clicked, this, [this] { start(Action::keep); });
  connect(replace_, &QPushButton::clicked, this, [this] { start(Action::replace); });
  connect(model_.get(), &ObservableModel::changed, this, &OwnStatuslineCard::render);
  connect(&actions_, &RunningActions::changed, this, &OwnStatuslineCard::render);
  // Runs once here so the buttons start in the right state before any change signal arrives.
  render();
}

QString OwnStatuslineCard::verdict(const StatuslineAdoption& adoption) {
  if (adoption.problem) {
    switch (*adoption.problem) {
      case StatuslineAdoption::Problem::outside:
        return QStringLiteral("It uses a file outside ~/.claude, which Quorvalent does not read. It can stay on this "
                              "computer, or be replaced.");
      case StatuslineAdoption::Problem::missing:
        return QStringLiteral("It names a file of ~/.claude that is not there. It can stay as it is, or be replaced.");
      case StatuslineAdoption::Problem::tooLarge:
        return QStringLiteral("One of its files is larger than 128 kB, too large to take along. It can stay on this "
                              "computer, or be replaced.");
    }
  }
  if (adoption.files.empty()) return QStringLiteral("It needs no file, so it works on every computer as it is.");
  std::vector<std::string> names;
  for (const Statusline::File& file : adoption.files) names.push_back(file.name);
  return QStringLiteral("Taking it in takes ") + toQt(ReviewTexts::joined(names)) +
         QStringLiteral(" along to every computer, next to the runner. Each computer needs what it needs, such as "
                        "Node.");
}

// Take stays disabled for any adoption problem, even when nothing works. Keep and replace wait
// only for the model and the running actions.
void OwnStatuslineCard::render() {
  const bool locked = model_->isWorking() || actions_.isAnyRunning();
  take_->setEnabled(!own_.adoption.problem && !locked);
  keep_->setEnabled(!locked);
  replace_->setEnabled(!locked);
}

void OwnStatuslineCard::start(Action action) {
  // A click queued before the buttons were disabled comes here too.
  if (model_->isWorking() || actions_.isAnyRunning()) return;
  // The task copies the model pointer, the callback and the action instead of capturing `this`, so
  // it does not use the card once started.
  actions_.start(static_cast<int>(action), [model = model_, chosen = chosen_, action]() -> QCoro::Task<void> {
    switch (action) {
      case Action::take: co_await model->adoptOwnStatusline(); break;
      case Action::keep: co_await model->keepOwnStatusline(); break;
      // `co_return` skips the `chosen` call below, so replacing never reports back.
      case Action::replace: co_await model->replaceOwnStatusline(); co_return;
    }
    // An empty `chosen` is allowed; it is tested before the call.
    if (chosen) chosen();
  });
}

}  // namespace qv

#pragma once
// The changes made by hand to a file since the system wrote it, one row each: the change as a
// sentence, and under it the choices the page offers as small buttons. The choice taken shows
// as a badge, with the other choices offered to choose again. The list records nothing: a
// press hands the change and the choice to the page, whose model keeps the decision and
// passes it back; only then does the row show it.
//
// `DriftListView` is the widget, over options by index; `DriftList<Choice>` is the same widget
// over the page's own choice type.

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/wrapping_text.hpp"
#include "repository/drift_decisions.hpp"
#include "settings/settings_file.hpp"

namespace qv {

// One choice as offered for a change. Titles within one list of options are distinct.
template <typename Choice>
struct DriftOption {
  Choice choice;
  std::string title;   // the button's: what the choice does
  std::string chosen;  // the badge's, once taken
  std::string help;    // the button's tooltip
  friend bool operator==(const DriftOption&, const DriftOption&) = default;
};

// The sentence of a change: its summary with the first character in upper case and a full stop.
std::string driftSentence(const DriftChange& change);

// An option as the widget shows it.
struct DriftOptionText {
  QString title;
  QString chosen;
  QString help;
  friend bool operator==(const DriftOptionText&, const DriftOptionText&) = default;
};

// One change's row; `chosen` is the option whose badge shows.
class DriftRow : public QWidget {
 public:
  DriftRow(const DriftChange& change, std::optional<std::size_t> chosen, const std::vector<DriftOptionText>& options,
           QWidget* parent = nullptr);

  WrappingText* sentenceView() const { return sentence_; }
  // Null without a choice taken.
  Badge* badge() const { return badge_; }
  WrappingText* againLabel() const { return again_; }
  // The buttons in order, and the option each stands for.
  const std::vector<ActionButton*>& buttons() const { return buttons_; }
  const std::vector<std::size_t>& buttonOptions() const { return buttonOptions_; }
  // The line of the badge and the buttons, disabled while the page works.
  QWidget* choiceLine() const { return choices_; }

 private:
  WrappingText* sentence_;
  QWidget* choices_;
  Badge* badge_ = nullptr;
  WrappingText* again_ = nullptr;
  std::vector<ActionButton*> buttons_;
  std::vector<std::size_t> buttonOptions_;
};

class DriftListView : public QWidget {
  Q_OBJECT

 public:
  using Option = DriftOptionText;
  struct Row {
    DriftChange change;
    std::optional<std::size_t> chosen;  // the option whose badge shows
    friend bool operator==(const Row&, const Row&) = default;
  };

  explicit DriftListView(QWidget* parent = nullptr);

  // Draws the rows again unless rows and options equal those shown; `isWorking` only disables
  // the choices.
  void setRows(std::vector<Row> rows, std::vector<Option> options, bool isWorking);
  const std::vector<DriftRow*>& rowViews() const { return rowViews_; }
  std::vector<RowDivider*> dividers() const;

 Q_SIGNALS:
  // A row's button pressed: the row's position and the option's.
  void pressed(int row, int option);

 private:
  class Card;

  std::vector<Row> rows_;
  std::vector<Option> options_;
  Card* card_;
  std::vector<DriftRow*> rowViews_;
};

template <typename Choice>
class DriftList final : public DriftListView {
 public:
  using Resolve = std::function<void(const DriftChange&, Choice)>;

  explicit DriftList(Resolve resolve, QWidget* parent = nullptr) : DriftListView(parent), resolve_(std::move(resolve)) {
    connect(this, &DriftListView::pressed, this, [this](int row, int option) {
      // Copied first: the page may pass new input from inside `resolve`.
      const DriftChange change = drift_.at(static_cast<std::size_t>(row));
      const Choice choice = options_.at(static_cast<std::size_t>(option)).choice;
      resolve_(change, choice);
    });
  }

  // The badge of a change is the first option whose choice is the one decided; a decision no
  // option carries shows none.
  void set(std::vector<DriftChange> drift, const DriftDecisions<Choice>& decisions,
           std::vector<DriftOption<Choice>> options, bool isWorking) {
    std::vector<Row> rows;
    for (const DriftChange& change : drift) {
      std::optional<std::size_t> chosen;
      if (const auto decided = decisions.choice(change)) {
        for (std::size_t i = 0; i < options.size() && !chosen; ++i) {
          if (options[i].choice == *decided) chosen = i;
        }
      }
      rows.push_back({change, chosen});
    }
    std::vector<Option> shown;
    for (const auto& option : options) {
      shown.push_back({QString::fromStdString(option.title), QString::fromStdString(option.chosen),
                       QString::fromStdString(option.help)});
    }
    drift_ = std::move(drift);
    options_ = std::move(options);
    setRows(std::move(rows), std::move(shown), isWorking);
  }

 private:
  Resolve resolve_;
  std::vector<DriftChange> drift_;
  std::vector<DriftOption<Choice>> options_;
};

}  // namespace qv

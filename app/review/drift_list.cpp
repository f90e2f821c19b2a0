#include "review/drift_list.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/page_surfaces.hpp"
#include "review/leading_symbol.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"

namespace qv {

std::string driftSentence(const DriftChange& change) { return ReviewTexts::uppercasedFirst(change.summary()) + "."; }

DriftRow::DriftRow(const DriftChange& change, std::optional<std::size_t> chosen,
                   const std::vector<DriftOptionText>& options, QWidget* parent)
    : QWidget(parent),
      sentence_(ReviewParts::textLine({}, Tokens::font(Tokens::FontSize::body), Tokens::Colors::text)),
      choices_(new QWidget) {
  sentence_->setCodeFormattedText(driftSentence(change));

  auto* line = new QHBoxLayout(choices_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(static_cast<int>(Tokens::Space::s));
  if (chosen && *chosen < options.size()) {
    badge_ = new Badge(options[*chosen].chosen, Tone::success, "checkmark");
    again_ = ReviewParts::textLine(ReviewTexts::toQt(ReviewTexts::chooseAgain), Tokens::font(Tokens::FontSize::caption),
                                   Tokens::Colors::secondaryText);
    again_->setTextInteractionFlags(Qt::NoTextInteraction);
    line->addWidget(badge_, 0, Qt::AlignVCenter);
    line->addWidget(again_, 0, Qt::AlignVCenter);
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (badge_ != nullptr && i == *chosen) continue;
    auto* button = new ActionButton(options[i].title, {ActionButtonStyle::Kind::secondary, false, true});
    button->setToolTip(options[i].help);
    line->addWidget(button, 0, Qt::AlignVCenter);
    buttons_.push_back(button);
    buttonOptions_.push_back(i);
  }
  line->addStretch(1);

  QVBoxLayout* stack = ReviewParts::column(this, Tokens::Space::s);
  stack->addWidget(new LeadingSymbol("exclamationmark.triangle.fill", Tokens::Colors::warning, sentence_, sentence_));
  stack->addWidget(choices_);
}

// The kit's card of rows; rows that go are deleted once control returns to the event loop, as
// the press that replaced them may still be under way.
class DriftListView::Card : public RowsBase {
 public:
  explicit Card(QWidget* parent) : RowsBase(parent) {}
  void showRows(const std::vector<DriftRow*>& rows) {
    for (QWidget* entry : entries_) {
      entry->hide();
      entry->deleteLater();
    }
    entries_.clear();
    for (DriftRow* row : rows) entries_.push_back(makeEntry(row));
    arrange(entries_);
  }

 private:
  std::vector<QWidget*> entries_;
};

DriftListView::DriftListView(QWidget* parent) : QWidget(parent), card_(new Card(this)) {
  ReviewParts::column(this, 0)->addWidget(card_);
}

void DriftListView::setRows(std::vector<Row> rows, std::vector<Option> options, bool isWorking) {
  if (rows != rows_ || options != options_) {
    rows_ = std::move(rows);
    options_ = std::move(options);
    rowViews_.clear();
    for (std::size_t position = 0; position < rows_.size(); ++position) {
      auto* row = new DriftRow(rows_[position].change, rows_[position].chosen, options_);
      const auto& options = row->buttonOptions();
      for (std::size_t i = 0; i < row->buttons().size(); ++i) {
        connect(row->buttons()[i], &QPushButton::clicked, this, [this, position, option = options[i]] {
          Q_EMIT pressed(static_cast<int>(position), static_cast<int>(option));
        });
      }
      rowViews_.push_back(row);
    }
    card_->showRows(rowViews_);
  }
  for (DriftRow* row : rowViews_) row->choiceLine()->setEnabled(!isWorking);
}

std::vector<RowDivider*> DriftListView::dividers() const { return card_->dividers(); }

}  // namespace qv

#include "review/review_views.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "review/leading_symbol.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"
#include "wording/explanation.hpp"

namespace qv {

namespace {

struct KindLook {
  std::string symbol;
  const Tokens::AdaptiveColor& tint;
};

const KindLook& kindLook(PlannedChange::Kind kind) {
  static const KindLook added{"plus.circle.fill", Tokens::Colors::success};
  static const KindLook changed{"pencil.circle.fill", Tokens::Colors::accent};
  static const KindLook removed{"minus.circle.fill", Tokens::Colors::danger};
  switch (kind) {
    case PlannedChange::Kind::add:
    case PlannedChange::Kind::addItem: return added;
    case PlannedChange::Kind::change: return changed;
    case PlannedChange::Kind::remove:
    case PlannedChange::Kind::removeItem: break;
  }
  return removed;
}

}  // namespace

PlanRow::PlanRow(const PlannedChange& change, QWidget* parent)
    : QWidget(parent),
      tint_(kindLook(change.kind).tint),
      summary_(ReviewParts::textLine({}, Tokens::font(Tokens::FontSize::body), Tokens::Colors::text)) {
  summary_->setCodeFormattedText(change.summary());
  auto* texts = new QWidget;
  auto* stack = ReviewParts::column(texts, Tokens::Space::xxs);
  stack->addWidget(summary_);
  if (change.overrides) {
    overrides_ = ReviewParts::textLine(ReviewTexts::toQt(ReviewTexts::overrides),
                                       Tokens::font(Tokens::FontSize::caption), Tokens::Colors::warning);
    stack->addWidget(overrides_);
  }
  line_ = new LeadingSymbol(kindLook(change.kind).symbol, tint_, texts, summary_, this);
  ReviewParts::column(this, 0)->addWidget(line_);
}

const std::string& PlanRow::symbol() const { return line_->symbol(); }

QRect PlanRow::symbolRect() const { return line_->symbolRect().translated(line_->pos()); }

// A row of the list with its insets and, from the second row on, the divider above it.
class PlanList::Entry : public QWidget {
 public:
  Entry(const PlannedChange& change, bool divided, QWidget* parent) : QWidget(parent), row_(new PlanRow(change)) {
    QVBoxLayout* stack = ReviewParts::column(this, 0);
    if (divided) {
      divider_ = new RowDivider;
      stack->addWidget(divider_);
    }
    auto* insets = new QWidget;
    auto* line = new QHBoxLayout(insets);
    line->setContentsMargins(rowInsetX, rowInsetY, rowInsetX, rowInsetY);
    line->addWidget(row_, 1);
    stack->addWidget(insets);
  }
  PlanRow* row() const { return row_; }
  RowDivider* divider() const { return divider_; }

  static constexpr int rowInsetX = static_cast<int>(Tokens::Space::l);
  static constexpr int rowInsetY = static_cast<int>(Tokens::Space::m);

 private:
  PlanRow* row_;
  RowDivider* divider_ = nullptr;
};

// The card the rows stand in; an empty plan draws nothing.
class PlanList::Surface : public Card {
 public:
  Surface(MeasuredRows* rows, QWidget* parent) : Card(rows, 0, parent), rows_(rows) {}

 protected:
  bool drawsSurface() const override { return rows_->rowCount() > 0; }

 private:
  MeasuredRows* rows_;
};

PlanList::PlanList(QWidget* parent)
    : QWidget(parent),
      rows_(new MeasuredRows([this](std::size_t position, int width) { return rowHeight(position, width); },
                           [this](std::size_t position) -> QWidget* {
                             return new Entry(plan_[position], position > 0, rows_);
                           })) {
  ReviewParts::column(this, 0)->addWidget(new Surface(rows_, this));
}

void PlanList::setPlan(std::vector<PlannedChange> plan) {
  if (plan == plan_) return;
  plan_ = std::move(plan);
  summaries_.clear();
  summaries_.reserve(plan_.size());
  for (const PlannedChange& change : plan_) summaries_.push_back(WrappingText::codeFormatted(change.summary()));
  // Rows are known by position: a new plan is drawn afresh.
  rows_->setRowCount(plan_.size());
  updateGeometry();
}

int PlanList::rowHeight(std::size_t position, int width) const {
  const int room = LeadingSymbol::contentWidth(width - 2 * Entry::rowInsetX);
  int height = 2 * Entry::rowInsetY + (position > 0 ? 1 : 0) +
               WrappingText::heightOf(summaries_[position], Tokens::font(Tokens::FontSize::body), room);
  if (plan_[position].overrides) {
    if (overridesHeight_.first != room) {
      overridesHeight_ = {room, WrappingText::heightOf({ReviewTexts::toQt(ReviewTexts::overrides), {}},
                                                       Tokens::font(Tokens::FontSize::caption), room)};
    }
    height += static_cast<int>(Tokens::Space::xxs) + overridesHeight_.second;
  }
  return height;
}

std::vector<PlanRow*> PlanList::rows() const {
  std::vector<PlanRow*> rows;
  for (const auto& [position, entry] : rows_->madeRows()) rows.push_back(static_cast<Entry*>(entry)->row());
  return rows;
}

std::vector<RowDivider*> PlanList::dividers() const {
  std::vector<RowDivider*> dividers;
  for (const auto& [position, entry] : rows_->madeRows()) {
    if (RowDivider* divider = static_cast<Entry*>(entry)->divider()) dividers.push_back(divider);
  }
  return dividers;
}

QRect PlanList::rowRect(std::size_t position) const {
  return QRect(rows_->mapTo(this, rows_->rowRect(position).topLeft()), rows_->rowRect(position).size());
}

TrustNote::TrustNote(const SettingsCatalog& catalog, QWidget* parent) : QWidget(parent), catalog_(catalog) {
  ReviewParts::column(this, 0);
  hide();
}

void TrustNote::setPlan(std::vector<PlannedChange> plan) {
  if (plan == plan_) return;
  plan_ = std::move(plan);
  delete banner_;
  banner_ = nullptr;
  const auto sentence = Explanation::explainTrustNeeded(catalog_.trustRequiringKeys(plan_));
  if (sentence) {
    banner_ = new Banner(QString::fromStdString(*sentence), Tone::accent);
    layout()->addWidget(banner_);
  }
  setVisible(banner_ != nullptr);
}

ReviewFindings::ReviewFindings(QWidget* parent) : QWidget(parent) {
  ReviewParts::column(this, Tokens::Space::s);
  hide();
}

void ReviewFindings::setFindings(std::vector<Finding> findings) {
  if (findings == findings_) return;
  findings_ = std::move(findings);
  for (Banner* banner : banners_) delete banner;
  banners_.clear();
  for (const Finding& finding : findings_) {
    banners_.push_back(
        new Banner(QString::fromStdString(Explanation::explainFinding(finding, false)), findingTone(finding.severity)));
    layout()->addWidget(banners_.back());
  }
  setVisible(!banners_.empty());
}

}  // namespace qv

#include "review/review_views.hpp"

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

PlanList::PlanList(QWidget* parent)
    : QWidget(parent),
      rows_(new Rows<Entry>(
          {}, [](const Entry& entry) { return new PlanRow(entry.change); }, this)) {
  ReviewParts::column(this, 0)->addWidget(rows_);
}

void PlanList::setPlan(std::vector<PlannedChange> plan) {
  if (plan == plan_) return;
  plan_ = std::move(plan);
  // Rows are known by position: a new plan is drawn afresh.
  rows_->setItems({});
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < plan_.size(); ++i) entries.push_back({i, plan_[i]});
  rows_->setItems(std::move(entries));
}

std::vector<PlanRow*> PlanList::rows() const {
  std::vector<PlanRow*> rows;
  for (QWidget* row : rows_->rowViews()) rows.push_back(static_cast<PlanRow*>(row));
  return rows;
}

std::vector<RowDivider*> PlanList::dividers() const { return rows_->dividers(); }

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

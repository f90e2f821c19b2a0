#include "catalog/catalog_page.hpp"

#include <QHBoxLayout>
#include <QScrollBar>

#include "kit/wrapping_row.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

// The column of cards is at most this wide, at the left of the page.
constexpr int columnWidth = 704;
// Beside the actions the intro keeps at least this width; narrower, the actions go under it.
constexpr int leastIntroWidth = 280;

QString unknownText(const std::vector<std::string>& names) {
  QStringList list;
  for (const auto& name : names) list << QString::fromStdString(name);
  return QStringLiteral("Quorvalent no longer offers ") + list.join(QStringLiteral(", ")) +
         QStringLiteral(". Nothing is written for it.");
}

}  // namespace

CatalogFrame::CatalogFrame(std::shared_ptr<CatalogChoiceModel> model, bool canEdit, const QString& reach,
                           SaveAction save, Words words, QWidget* parent)
    : QWidget(parent),
      canEdit_(canEdit),
      words_(std::move(words)),
      render_(new QueuedRender(this, [this] { render(); })),
      stack_(new QVBoxLayout(this)),
      intro_(new WrappingText(words_.beforeReach + reach + words_.afterReach)),
      actions_(new LayerActions(model->editor(), canEdit, std::move(save), *this)),
      notice_(new NoticeBanner),
      scroll_(new QScrollArea),
      list_(new QVBoxLayout) {
  pageBackground(*this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(px(Tokens::Space::l));

  // The intro keeps to the cards' measure however wide the window, and wraps inside a long name
  // where it is narrower; the actions stay whole at the end of the row.
  intro_->setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
  Tokens::setTextColor(*intro_, Tokens::Colors::secondaryText);
  intro_->setTextInteractionFlags(Qt::NoTextInteraction);
  intro_->setMaximumWidth(columnWidth);
  // On a narrow page the actions go under the intro rather than past the page's right edge.
  stack_->addLayout(new BesideOrUnderLayout(intro_, actions_, BesideOrUnderLayout::Follow::atEnd, leastIntroWidth,
                                            px(Tokens::Space::s)));
  stack_->addWidget(notice_);

  // The column keeps to its greatest width at the left; the rest of the width shows the page.
  auto* area = new QWidget;
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* column = new QWidget;
  column->setMaximumWidth(columnWidth);
  column->setLayout(list_);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(px(Tokens::Space::m));
  list_->addStretch(1);
  row->addWidget(column, 1);
  row->addStretch(0);
  scroll_->setWidget(area);
  scroll_->setWidgetResizable(true);
  scrollTabVertically(*scroll_);
  pageBackground(*scroll_->viewport());
  area->setAutoFillBackground(false);
  stack_->addWidget(scroll_, 1);

  attach(std::move(model));
}

void CatalogFrame::setCanEdit(bool canEdit) {
  canEdit_ = canEdit;
  actions_->setCanEdit(canEdit);
  render_->request();
}

void CatalogFrame::attach(std::shared_ptr<CatalogChoiceModel> model) {
  disconnect(following_);
  model_ = std::move(model);
  following_ = connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  actions_->setEditor(model_->editor());
  loadingTask(*this, model_->target(), [model = model_]() -> QCoro::Task<void> { return model->load(); });
  render_->request();
}

void CatalogFrame::setListHead(QWidget* head) {
  head_ = head;
  list_->insertWidget(0, head_);
}

void CatalogFrame::showEvent(QShowEvent* event) {
  handOver();
  QWidget::showEvent(event);
}

void CatalogFrame::render() {
  renderBanners();
  renderCards();
}

void CatalogFrame::renderBanners() {
  const auto& editor = *model_->editor();
  notice_->setNotice(editor.notice());

  const auto& problem = editor.problem();
  const QString problemText = problem ? QString::fromStdString(*problem) : QString();
  if (problem_ != nullptr && (!problem || problem_->text() != problemText)) delete problem_;
  if (problem && problem_ == nullptr) {
    problem_ = new Banner(problemText, Tone::danger);
    stack_->insertWidget(stack_->indexOf(notice_) + 1, problem_);
  }

  const auto names = model_->unknownNames();
  const QString text = names.empty() ? QString() : unknownText(names);
  if (unknown_ != nullptr && (names.empty() || unknown_->text() != text)) delete unknown_;
  if (!names.empty() && unknown_ == nullptr) {
    takeItOut_ = new ActionButton(QStringLiteral("Take it out"), {ActionButtonStyle::Kind::secondary, false, true});
    connect(takeItOut_, &QPushButton::clicked, this, [this] { model_->removeUnknown(); });
    unknown_ = new Banner(text, Tone::warning, takeItOut_);
    stack_->insertWidget(stack_->indexOf(scroll_), unknown_);
  }
  if (takeItOut_ != nullptr) takeItOut_->setEnabled(canEdit_);
}

void CatalogFrame::arrange(const std::vector<QWidget*>& cards) {
  if (cards.empty() && empty_ == nullptr) {
    empty_ = new EmptyState(words_.emptySymbol, words_.emptyTitle, words_.emptyText);
    list_->insertWidget(head_ != nullptr ? 1 : 0, empty_);
  } else if (!cards.empty() && empty_ != nullptr) {
    delete empty_;
  }
  // Cards follow the list head and the empty state, in the order given.
  int position = (head_ != nullptr ? 1 : 0) + (empty_ != nullptr ? 1 : 0);
  for (QWidget* card : cards) {
    if (list_->indexOf(card) != position) {
      list_->removeWidget(card);
      list_->insertWidget(position, card);
    }
    card->show();
    ++position;
  }
}

}  // namespace qv

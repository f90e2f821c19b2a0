#include "signin/setup_screen.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/scrolling.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"

namespace qv {
namespace {

int px(double length) { return static_cast<int>(length); }

QLabel* centredLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

constexpr int symbolSize = 48;

}  // namespace

SetupScreen::SetupScreen(const std::optional<std::string>& symbol, const QString& title, const QString& text,
                         int width, const std::vector<QWidget*>& content, QWidget* footer, QWidget* parent)
    : QScrollArea(parent), symbolName_(symbol) {
  scrollVertically(*this);
  setWidgetResizable(true);
  auto* surface = new QWidget;
  pageBackground(*surface);

  column_ = new QWidget(surface);
  column_->setMaximumWidth(width);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* stack = new QVBoxLayout(column_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::xl));

  auto* header = new QVBoxLayout;
  header->setSpacing(px(Tokens::Space::s));
  if (symbol) {
    symbol_ = new QLabel(column_);
    symbol_->setAlignment(Qt::AlignHCenter);
    symbol_->setFixedHeight(symbolSize);
    header->addWidget(symbol_);
  }
  title_ = centredLabel(title,
                        Tokens::font(symbol ? Tokens::FontSize::title : Tokens::FontSize::display, QFont::DemiBold),
                        column_);
  text_ = centredLabel(text, Tokens::font(Tokens::FontSize::body), column_);
  header->addWidget(title_);
  header->addWidget(text_);
  stack->addLayout(header);

  auto* controls = new QWidget;
  auto* controlStack = new QVBoxLayout(controls);
  controlStack->setContentsMargins(0, 0, 0, 0);
  controlStack->setSpacing(px(Tokens::Space::l));
  for (QWidget* control : content) controlStack->addWidget(control);
  card_ = new Card(controls, Tokens::Space::xl, column_);
  stack->addWidget(card_);
  if (footer != nullptr) stack->addWidget(footer);

  // The column takes the width up to its greatest; what is left goes to both sides alike.
  auto* across = new QHBoxLayout;
  across->setSpacing(0);
  across->addStretch(1);
  across->addWidget(column_, 1000);
  across->addStretch(1);
  auto* outer = new QVBoxLayout(surface);
  const int margin = px(Tokens::Space::xxl);
  outer->setContentsMargins(margin, margin, margin, margin);
  outer->addLayout(across);
  outer->addStretch(1);
  setWidget(surface);

  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void SetupScreen::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  // Only the first time: a window shown again keeps the field the person was in.
  if (firstField_) firstField_->setFocus(Qt::OtherFocusReason);
}

void SetupScreen::applyLook() {
  Tokens::setTextColor(*title_, Tokens::Colors::text);
  Tokens::setTextColor(*text_, Tokens::Colors::secondaryText);
  if (symbol_ != nullptr) {
    symbol_->setPixmap(Symbols::icon(*symbolName_, Tokens::Colors::accent.current()).pixmap(symbolSize, symbolSize));
  }
}

}  // namespace qv

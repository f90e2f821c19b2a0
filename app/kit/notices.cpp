#include "kit/notices.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

#include "kit/symbols.hpp"
#include "kit/text_width.hpp"

namespace qv {
namespace {

constexpr int badgeSymbolSize = 11;
constexpr int bannerSymbolSize = 14;
constexpr int emptyStateSymbolSize = 48;

QPixmap symbolPixmap(std::string_view name, const Tokens::AdaptiveColor& tint, int size) {
  return Symbols::icon(name, tint.current()).pixmap(size, size);
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  return label;
}

int px(double length) { return static_cast<int>(length); }

}  // namespace

Badge::Badge(const QString& text, Tone tone, std::optional<std::string> symbol, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone), symbol_(std::move(symbol)) {
  setFont(Tokens::font(Tokens::FontSize::caption, QFont::Medium));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setAccessibleName(text);
  Tokens::followLook(*this, [this] { update(); });
}

QSize Badge::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = textWidth(font(), text_) + 2 * px(Tokens::Space::s);
  if (symbol_) width += badgeSymbolSize + px(Tokens::Space::xs);
  return {width, std::max(metrics.height(), badgeSymbolSize) + 2 * px(Tokens::Space::xxs)};
}

QSize Badge::minimumSizeHint() const {
  return {2 * px(Tokens::Space::s) + textWidth(font(), QStringLiteral("\u2026")),
          sizeHint().height()};
}

void Badge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = outline.height() / 2;
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.setBrush(Tokens::Colors::pageBackground.current());
  painter.drawRoundedRect(outline, radius, radius);

  int x = px(Tokens::Space::s);
  const QColor color = toneColor(tone_).current();
  if (symbol_) {
    const QPixmap symbol = symbolPixmap(*symbol_, toneColor(tone_), badgeSymbolSize);
    painter.drawPixmap(x, (height() - badgeSymbolSize) / 2, symbol);
    x += badgeSymbolSize + px(Tokens::Space::xs);
  }
  const QRect textArea(x, 0, width() - x - px(Tokens::Space::s), height());
  const QString shown = fittedText(font(), text_, textArea.width());
  painter.setPen(color);
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}


Banner::Banner(const QString& text, Tone tone, QWidget* trailing, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone), symbolView_(new QLabel(this)), textView_(new WrappingText(this)) {
  const QFont body = Tokens::font(Tokens::FontSize::body);
  // As tall as the text's first line, so the symbol sits on that line however far the text wraps.
  symbolView_->setFixedSize(bannerSymbolSize, QFontMetrics(body).height());
  symbolView_->setAlignment(Qt::AlignCenter);
  textView_->setFont(body);
  textView_->setCodeFormattedText(text.toStdString());
  setAccessibleName(text);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(px(Tokens::Space::m), px(Tokens::Space::s), px(Tokens::Space::m), px(Tokens::Space::s));
  layout->setSpacing(px(Tokens::Space::s));
  layout->addWidget(symbolView_, 0, Qt::AlignTop);
  layout->addWidget(textView_, 1);
  if (trailing != nullptr) layout->addWidget(trailing, 0, Qt::AlignTop);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void Banner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), Tokens::Radius::medium, Tokens::Radius::medium);
  painter.setClipPath(shape);
  painter.fillRect(rect(), Tokens::Colors::surface.current());
  painter.fillRect(QRect(0, 0, 3, height()), toneColor(tone_).current());
  painter.setClipping(false);
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, Tokens::Radius::medium - 0.5, Tokens::Radius::medium - 0.5);
}


void Banner::applyLook() {
  symbolView_->setPixmap(symbolPixmap(bannerSymbol(tone_), toneColor(tone_), bannerSymbolSize));
  Tokens::setTextColor(*textView_, Tokens::Colors::text);
  update();
}

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  hide();
}

void NoticeBanner::setNotice(const std::optional<Notice>& notice) {
  const bool sameBanner = notice && notice_ && notice->id == notice_->id && banner_;
  notice_ = notice;
  if (sameBanner) return;
  if (banner_) delete banner_.data();
  if (!notice_) {
    hide();
    return;
  }
  const Tone tone = notice_->kind == Notice::Kind::problem ? Tone::danger : Tone::success;
  banner_ = new Banner(QString::fromStdString(notice_->text), tone, nullptr, this);
  layout()->addWidget(banner_);
  auto* fade = new QGraphicsOpacityEffect(banner_);
  fade->setOpacity(0);
  banner_->setGraphicsEffect(fade);
  auto* fadeIn = new QPropertyAnimation(fade, "opacity", banner_);
  fadeIn->setDuration(static_cast<int>(std::lround(Tokens::Duration::standard * 1000)));
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  // Once faded in the effect goes: the banner then draws (and its text selects) as any other.
  connect(fadeIn, &QPropertyAnimation::finished, banner_, [banner = banner_] { banner->setGraphicsEffect(nullptr); });
  fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
  show();
}

EmptyState::EmptyState(const std::string& symbol, const QString& title, const QString& text, QWidget* actions,
                       QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      column_(new QWidget(this)),
      symbolView_(new QLabel(column_)),
      title_(plainLabel(title, Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), column_)),
      text_(new WrappingText(text, column_)) {
  symbolView_->setAlignment(Qt::AlignCenter);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  text_->setFont(Tokens::font(Tokens::FontSize::body));
  text_->setAlignment(Qt::AlignHCenter);
  text_->setTextInteractionFlags(Qt::NoTextInteraction);
  auto* words = new QVBoxLayout;
  words->setSpacing(px(Tokens::Space::xs));
  words->addWidget(title_);
  words->addWidget(text_);

  const int padding = px(Tokens::Space::xl);
  auto* stack = new QVBoxLayout(column_);
  stack->setContentsMargins(padding, padding, padding, padding);
  stack->setSpacing(px(Tokens::Space::m));
  // Given more height than it needs, the state stays together in the middle.
  stack->addStretch(1);
  stack->addWidget(symbolView_);
  stack->addLayout(words);
  if (actions != nullptr) stack->addWidget(actions, 0, Qt::AlignHCenter);
  stack->addStretch(1);
  column_->setMaximumWidth(384 + 2 * padding);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(column_, 1000);  // takes the width up to its maximum before the stretches do
  row->addStretch(1);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}


void EmptyState::setCodeFormattedText(std::string_view text) { text_->setCodeFormattedText(text); }

void EmptyState::applyLook() {
  symbolView_->setPixmap(symbolPixmap(symbol_, Tokens::Colors::secondaryText, emptyStateSymbolSize));
  Tokens::setTextColor(*title_, Tokens::Colors::text);
  Tokens::setTextColor(*text_, Tokens::Colors::secondaryText);
}

Loading::Loading(const QString& text, QWidget* parent)
    : QWidget(parent), text_(plainLabel(text, Tokens::font(Tokens::FontSize::label, QFont::Medium), this)) {
  auto* progress = new QProgressBar(this);
  progress->setRange(0, 0);  // busy, without a known end
  progress->setTextVisible(false);
  progress->setFixedSize(96, 6);
  text_->setAlignment(Qt::AlignHCenter);
  auto* stack = new QVBoxLayout(this);
  stack->setSpacing(px(Tokens::Space::m));
  stack->addStretch(1);
  stack->addWidget(progress, 0, Qt::AlignHCenter);
  stack->addWidget(text_);
  stack->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}


void Loading::applyLook() {
  Tokens::setBackgroundColor(*this, Tokens::Colors::pageBackground);
  Tokens::setTextColor(*text_, Tokens::Colors::secondaryText);
}

}  // namespace qv

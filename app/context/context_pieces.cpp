#include "context/context_pieces.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "context/context_wording.hpp"
#include "kit/code_text.hpp"
#include "kit/focus_ring.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"

namespace qv::ContextPieces {

ElidedLabel* pathLabel(const std::string& path, QWidget* parent) {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  auto* view = elidedTextLabel(QString::fromStdString(path), font, Tokens::Colors::text, Qt::ElideMiddle, parent);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return view;
}

QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* stack = new QVBoxLayout(owner);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

QProgressBar* shareBar(double share, const QString& suffix, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 1000);
  bar->setValue(static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 1000)));
  bar->setTextVisible(false);
  bar->setFixedSize(96, 6);
  bar->setAccessibleName(QString::number(ContextWording::percent(share)) + suffix);
  auto tint = [bar] {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, Tokens::Colors::accent.current());
    bar->setPalette(palette);
  };
  tint();
  Tokens::followLook(*bar, tint);
  return bar;
}

namespace {

class ReadStop final : public QObject {
 public:
  ReadStop(QWidget& card, QWidget& section) : QObject(&card), card_(card), section_(&section), ring_(new FocusRing(card)) {
    ring_->hide();
    card.setFocusPolicy(Qt::TabFocus);
    card.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
        if (section_) scrollIntoView(*section_);
        scrollIntoView(card_);
        if (showsKeyboardFocus(card_)) {
          ring_->setGeometry(card_.rect());
          ring_->raise();
          ring_->show();
        }
        break;
      case QEvent::FocusOut:
        ring_->hide();
        break;
      case QEvent::Resize:
        ring_->setGeometry(card_.rect());
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget& card_;
  QPointer<QWidget> section_;
  FocusRing* ring_;
};

}  // namespace

void readStop(QWidget& card, QWidget& section) { new ReadStop(card, section); }

QScrollArea* reportArea(QVBoxLayout*& stack) {
  auto* area = new QScrollArea;
  scrollVertically(*area);
  area->setWidgetResizable(true);
  auto* inside = new QWidget;
  auto* row = new QHBoxLayout(inside);
  row->setContentsMargins(0, 0, 0, 0);
  auto* report = new QWidget;
  report->setMaximumWidth(704);
  row->addWidget(report, 1);
  row->addStretch(0);
  stack = column(report, 24);
  stack->addStretch(1);  // a short report stays at the top
  area->setWidget(inside);
  pageBackground(*area->viewport());
  return area;
}

ContentSlot::ContentSlot(QVBoxLayout* layout) : layout_(layout) { layout_->setContentsMargins(0, 0, 0, 0); }

void ContentSlot::show(QWidget* content, QWidget* kept) {
  if (content == shown_) return;
  if (shown_ != nullptr) {
    layout_->removeWidget(shown_);
    shown_->hide();
    // Later: the widget going may hold the button whose click got here.
    if (shown_ != kept) shown_->deleteLater();
  }
  shown_ = content;
  layout_->addWidget(content);
  content->show();
}

void ContentSlot::showReading(const QString& text, QWidget* kept) {
  auto* loading = qobject_cast<Loading*>(shown_);
  if (loading == nullptr || loading->textView()->text() != text) show(new Loading(text), kept);
}

ActionButton* ContentSlot::showNotRead(const QString& buttonTitle, const QString& text, QWidget* kept) {
  if (qobject_cast<EmptyState*>(shown_) != nullptr) return nullptr;
  auto* actions = new QWidget;
  auto* line = new QHBoxLayout(actions);
  line->setContentsMargins(0, 0, 0, 0);
  auto* read = new ActionButton(buttonTitle, {ActionButtonStyle::Kind::secondary, false, false});
  line->addWidget(read);
  show(new EmptyState("text.page", QStringLiteral("Not read yet"), text, actions), kept);
  return read;
}

void replaceInColumn(QVBoxLayout& column, std::initializer_list<QWidget*> old, std::initializer_list<QWidget*> made,
                     int position) {
  for (QWidget* gone : old) {
    if (gone == nullptr) continue;
    column.removeWidget(gone);
    gone->hide();
    gone->deleteLater();
  }
  for (QWidget* view : made) {
    if (view == nullptr) continue;
    column.insertWidget(position++, view);
    view->show();
  }
}

}  // namespace qv::ContextPieces

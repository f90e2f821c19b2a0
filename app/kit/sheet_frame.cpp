#include "kit/sheet_frame.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "kit/scrolling.hpp"
#include "kit/tab_order.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

bool isReturn(const QKeyEvent& event) {
  const bool key = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  return key && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

SheetFrame::SheetFrame(const QString& title, const std::optional<QString>& text, int width, QWidget* content,
                       QWidget* parent)
    : QDialog(parent),
      title_(new ElidedLabel(title, Qt::ElideRight, this)),
      close_(new TextLinkButton(QStringLiteral("Cancel"), this)),
      scroll_(new QScrollArea(this)) {
  setWindowTitle(title);
  // A title that names a project or an organization may be longer than the sheet is wide: it
  // ends in "…" with the whole title as its tooltip, and never pushes Cancel off the sheet.
  title_->setFont(Tokens::font(Tokens::FontSize::headline, QFont::DemiBold));
  auto* heading = new QVBoxLayout;
  heading->setSpacing(static_cast<int>(Tokens::Space::xs));
  heading->addWidget(title_);
  if (text) {
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setText(*text);
    text_->setWordWrap(true);
    text_->setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
    heading->addWidget(text_);
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(static_cast<int>(Tokens::Space::m));
  row->addLayout(heading, 1);
  row->addWidget(close_, 0, Qt::AlignTop);
  // The sheet's cancel action: Escape (QDialog's reject) and the button close alike. It is never
  // the button Return presses, not even while it has the focus.
  close_->setAutoDefault(false);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  // Title and content scroll together, so the cancel action can be reached on a short screen.
  auto* inside = new QWidget;
  const int inset = static_cast<int>(Tokens::Space::xl);
  auto* stack = new QVBoxLayout(inside);
  stack->setContentsMargins(inset, inset, inset, inset);
  stack->setSpacing(static_cast<int>(Tokens::Space::l));
  stack->addLayout(row);
  if (content != nullptr) {
    stack->addWidget(content);
    content->installEventFilter(this);
  }
  scroll_->setWidget(inside);
  scroll_->setWidgetResizable(true);
  scrollVertically(*scroll_);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setFocusPolicy(Qt::NoFocus);
  inside->installEventFilter(this);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(scroll_);
  // The focused control is in view, however it got the focus: first in the lists it stands in,
  // then in the sheet.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || !scroll_->widget()->isAncestorOf(now)) return;
    const int margin = static_cast<int>(Tokens::Space::l);
    for (QWidget* up = now->parentWidget(); up != nullptr && up != scroll_; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(now, margin, margin);
    }
    scroll_->ensureWidgetVisible(now, margin, margin);
  });

  setFixedWidth(width);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
  fit();
}

void SheetFrame::setWorking(bool working) {
  working_ = working;
  close_->setText(working ? QStringLiteral("Close") : QStringLiteral("Cancel"));
  close_->setToolTip(working ? QStringLiteral("Closes this window. What is running goes on.") : QString());
  close_->updateGeometry();
}

void SheetFrame::setDefaultButton(QPushButton* button) {
  default_ = button;
  if (button != nullptr) button->setDefault(true);
}

void SheetFrame::setFooter(QWidget* footer) { footer_ = footer; }

bool SheetFrame::eventFilter(QObject* watched, QEvent* event) {
  // What the content needs changes while the sheet is up: a notice that comes or goes, a text
  // that wraps onto another line, controls made once their data is there.
  if (event->type() == QEvent::LayoutRequest && !fitQueued_) {
    // Once the layouts asked for now have been laid out.
    fitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          fitQueued_ = false;
          fit();
          if (isVisible()) placeFocus();
        },
        Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void SheetFrame::showEvent(QShowEvent* event) {
  // Placed over its window at the height it shows with.
  fit();
  QDialog::showEvent(event);
  placeFocus();
  // Once up, the window's frame is known and takes its part of the screen.
  QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
}

void SheetFrame::keyPressEvent(QKeyEvent* event) {
  if (!isReturn(*event)) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Return from a field or a control that does not take it itself: the default action, and
  // nothing while Cancel has the focus.
  event->accept();
  focusSettled_ = true;
  if (focusWidget() == close_) return;
  if (default_ && default_->isVisible() && default_->isEnabled()) default_->click();
}

bool SheetFrame::focusNextPrevChild(bool next) {
  focusSettled_ = true;
  chainFooterLast();
  return QDialog::focusNextPrevChild(next);
}

void SheetFrame::fit() {
  if (fitting_) return;
  fitting_ = true;
  QWidget* inside = scroll_->widget();
  QLayout* layout = inside->layout();
  const int width = this->width();
  int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
  need = std::max(need, layout->totalMinimumSize().height());
  // The screen of the window the sheet comes up over; the window's frame takes its part of it.
  const QWidget* over = parentWidget() != nullptr ? parentWidget()->window() : this;
  const QScreen* screen = over->screen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QMargins decoration = isVisible() ? QMargins(geometry().left() - frameGeometry().left(),
                                                      geometry().top() - frameGeometry().top(),
                                                      frameGeometry().right() - geometry().right(),
                                                      frameGeometry().bottom() - geometry().bottom())
                                          : QMargins();
  int height = need;
  if (screen != nullptr) height = std::min(need, available.height() - decoration.top() - decoration.bottom());
  // Only a sheet taller than the screen scrolls. Qt would keep a scroll bar that once came up
  // whenever the content, made narrower by the bar, needs more than the sheet's height.
  scroll_->setVerticalScrollBarPolicy(height < need ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  // The whole sheet stays on the screen, also after it grew: its frame is moved in where it
  // stands out (its place is the frame's).
  if (isVisible() && screen != nullptr) {
    const QRect frame = geometry().marginsAdded(decoration);
    const int left = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int top = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    if (left != frame.left() || top != frame.top()) move(left, top);
  }
  fitting_ = false;
}

void SheetFrame::placeFocus() {
  if (focusSettled_) return;
  // The person has put the focus somewhere else since it was placed.
  QWidget* focused = focusWidget();
  if (focused != nullptr && focused != close_ && focused != placedOn_) {
    focusSettled_ = true;
    return;
  }
  chainFooterLast();
  QWidget* firstControl = nullptr;
  QWidget* firstField = nullptr;
  for (QWidget* widget = nextInFocusChain(); widget != nullptr && widget != this; widget = widget->nextInFocusChain()) {
    if (widget == close_ || widget->window() != this || !stopsTab(*widget)) continue;
    if (firstControl == nullptr) firstControl = widget;
    if (widget->testAttribute(Qt::WA_InputMethodEnabled)) {
      firstField = widget;
      break;
    }
  }
  // A field takes the focus for good; a control until a field comes, as a form that loads.
  QWidget* target = firstField != nullptr ? firstField : firstControl;
  if (target == nullptr || target == focused) return;
  target->setFocus(Qt::OtherFocusReason);
  placedOn_ = target;
  focusSettled_ = firstField != nullptr;
}

void SheetFrame::chainFooterLast() {
  if (!footer_) return;
  std::vector<QWidget*> controls;
  for (QWidget* widget : footer_->findChildren<QWidget*>()) {
    if (takesTab(*widget)) controls.push_back(widget);
  }
  std::ranges::stable_sort(controls, {}, [this](const QWidget* widget) { return widget->mapTo(footer_, QPoint(0, 0)).x(); });
  if (controls.empty()) return;
  // The last control of the chain outside the footer; the footer's follow it.
  QWidget* last = nullptr;
  for (QWidget* widget = previousInFocusChain(); widget != nullptr && widget != this;
       widget = widget->previousInFocusChain()) {
    if (!footer_->isAncestorOf(widget) && widget->focusPolicy() != Qt::NoFocus) {
      last = widget;
      break;
    }
  }
  if (last != nullptr) chainAfter(*last, controls);
}

void SheetFrame::applyLook() {
  Tokens::setBackgroundColor(*this, Tokens::Colors::pageBackground);
  Tokens::setTextColor(*title_, Tokens::Colors::text);
  if (text_ != nullptr) Tokens::setTextColor(*text_, Tokens::Colors::secondaryText);
}

}  // namespace qv

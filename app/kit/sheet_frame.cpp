#include "kit/sheet_frame.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/tokens.hpp"

namespace qv {

SheetFrame::SheetFrame(const QString& title, const std::optional<QString>& text, int width, QWidget* content,
                       QWidget* parent)
    : QDialog(parent), title_(new QLabel(this)), close_(new TextLinkButton(QStringLiteral("Cancel"), this)) {
  setWindowTitle(title);
  title_->setTextFormat(Qt::PlainText);
  title_->setText(title);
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
  // The sheet's cancel action: Escape (QDialog's reject) and the button close alike.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  const int inset = static_cast<int>(Tokens::Space::xl);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(inset, inset, inset, inset);
  stack->setSpacing(static_cast<int>(Tokens::Space::l));
  stack->addLayout(row);
  if (content != nullptr) stack->addWidget(content);
  setFixedWidth(width);
  Tokens::followLook(*this, [this] { applyLook(); });
  applyLook();
}

void SheetFrame::setWorking(bool working) {
  working_ = working;
  close_->setText(working ? QStringLiteral("Close") : QStringLiteral("Cancel"));
  close_->setToolTip(working ? QStringLiteral("Closes this window. What is running goes on.") : QString());
  close_->updateGeometry();
}


bool SheetFrame::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // The sheet is as tall as its content at its width, also when that changes while it is up
  // (a notice that comes or goes, a message that wraps onto another line).
  if (event->type() == QEvent::LayoutRequest) adjustSize();
  return handled;
}

void SheetFrame::applyLook() {
  Tokens::setBackgroundColor(*this, Tokens::Colors::pageBackground);
  Tokens::setTextColor(*title_, Tokens::Colors::text);
  if (text_ != nullptr) Tokens::setTextColor(*text_, Tokens::Colors::secondaryText);
}

}  // namespace qv

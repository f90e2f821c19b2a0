#include "review/review_parts.hpp"

#include <QHBoxLayout>

#include "kit/code_text.hpp"
#include "kit/tokens.hpp"
#include "review/review_texts.hpp"

namespace qv::ReviewParts {

namespace {

int px(double length) { return static_cast<int>(length); }

}  // namespace

QVBoxLayout* column(QWidget* widget, double spacing) {
  auto* stack = new QVBoxLayout(widget);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(spacing));
  return stack;
}

WrappingText* textLine(const QString& text, const QFont& font, const Tokens::AdaptiveColor& color) {
  auto* line = new WrappingText(text);
  line->setFont(font);
  Tokens::setTextColor(*line, color);
  return line;
}

WrappingText* codeLine(const std::string& text, bool selectable) {
  WrappingText* line = textLine(QString::fromStdString(text), codeFont(), Tokens::Colors::text);
  if (!selectable) line->setTextInteractionFlags(Qt::NoTextInteraction);
  return line;
}

WrappingText* captionLine(const QString& text) {
  return textLine(text, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText);
}

Card* linesCard(const std::vector<QWidget*>& lines, double spacing) {
  auto* content = new QWidget;
  QVBoxLayout* stack = column(content, spacing);
  for (QWidget* line : lines) stack->addWidget(line);
  return card(content, Tokens::Space::l);
}

ReplaceRow replaceRow(const std::string& shown, const std::optional<QString>& under, bool on, bool isWorking,
                      std::function<void(bool)> toggled) {
  auto* row = new QWidget;
  auto* texts = new QWidget;
  QVBoxLayout* stack = column(texts, Tokens::Space::xxs);
  WrappingText* name = codeLine(shown, true);
  stack->addWidget(name);
  if (under) stack->addWidget(captionLine(*under));

  auto* box = new QCheckBox(QString::fromUtf8(ReviewTexts::replaceWithOurs));
  box->setChecked(on);
  box->setEnabled(!isWorking);
  QObject::connect(box, &QCheckBox::clicked, box, [box, toggled = std::move(toggled)](bool checked) {
    box->setChecked(!checked);
    toggled(checked);
  });

  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(Tokens::Space::m));  // also the least room between the name and the box
  line->addWidget(texts, 1);
  line->addWidget(box, 0, Qt::AlignTop);
  return {row, box};
}

void retire(QWidget* widget) {
  if (widget == nullptr) return;
  widget->hide();
  widget->deleteLater();
}

}  // namespace qv::ReviewParts

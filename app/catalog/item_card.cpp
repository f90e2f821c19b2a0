#include "catalog/item_card.hpp"

#include <QHBoxLayout>

#include "kit/wrapping_row.hpp"
#include "kit/code_text.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

QString joined(const std::vector<std::string>& names) {
  QStringList list;
  for (const auto& name : names) list << QString::fromStdString(name);
  return list.join(QStringLiteral(", "));
}

}  // namespace

QString scopeWord(SettingsScope scope) {
  switch (scope) {
    case SettingsScope::user: return QStringLiteral("user");
    case SettingsScope::organization: return QStringLiteral("organization");
    case SettingsScope::project: return QStringLiteral("project");
    case SettingsScope::repository: break;
  }
  return QStringLiteral("repository");
}

QString comesWithText(const std::vector<std::string>& broughtBy, bool isSkipped) {
  return QStringLiteral("Comes with ") + joined(broughtBy) + (isSkipped ? QStringLiteral(", left out") : QString());
}

QLabel* textLine(const QString& text, double size, QFont::Weight weight, const Tokens::AdaptiveColor& color,
                 bool wraps) {
  return plainTextLabel(text, Tokens::font(size, weight), color, wraps);
}

QLabel* codeLine(const QString& text, double size, const Tokens::AdaptiveColor& color, bool wraps) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont font = codeFont();
  font.setPixelSize(px(size));
  label->setFont(font);
  label->setWordWrap(wraps);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setCursor(Qt::IBeamCursor);
  Tokens::setTextColor(*label, color);
  return label;
}

ItemCard::ItemCard(Parts parts, std::function<void(bool)> choose, QWidget* parent)
    : Card(new QWidget, Tokens::Space::l, parent),
      headerColumn_(new QVBoxLayout),
      column_(new QVBoxLayout(content())),
      trailing_(new QHBoxLayout),
      title_(textLine(parts.title, Tokens::FontSize::body, QFont::Medium, Tokens::Colors::text, false)),
      name_(codeLine(parts.name, Tokens::FontSize::label, Tokens::Colors::secondaryText, false)),
      summary_(textLine(parts.summary, Tokens::FontSize::body, QFont::Normal, Tokens::Colors::text, true)),
      toggle_(new Switch(parts.switchLabel)),
      comesWith_(textLine({}, Tokens::FontSize::caption, QFont::Normal, Tokens::Colors::secondaryText, true)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(px(Tokens::Space::s));

  // The name follows the title on its line where both fit, and goes under it on a narrow card.
  auto* names = new BesideOrUnderLayout(title_, name_, BesideOrUnderLayout::Follow::afterLead, 0,
                                        px(Tokens::Space::s));
  headerColumn_->setContentsMargins(0, 0, 0, 0);
  headerColumn_->setSpacing(px(Tokens::Space::xxs));
  headerColumn_->addLayout(names);
  headerColumn_->addWidget(summary_);

  trailing_->setContentsMargins(0, 0, 0, 0);
  trailing_->setSpacing(0);
  trailing_->addWidget(toggle_, 0, Qt::AlignTop);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(px(Tokens::Space::m));  // the least room between the texts and the switch
  header->addLayout(headerColumn_, 1);
  header->addLayout(trailing_, 0);
  column_->addLayout(header);

  comesWith_->hide();
  column_->addWidget(comesWith_);
  if (!parts.disclosureLabel.isEmpty()) {
    disclosure_ = new Disclosure(parts.disclosureLabel, std::move(parts.disclosure));
    column_->addWidget(disclosure_);
  }
  // Only a click or Space reaches the model; showing a state does not.
  QObject::connect(toggle_, &Switch::clicked, toggle_, [choose = std::move(choose)](bool on) { choose(on); });
}

void ItemCard::setState(const std::optional<SettingsScope>& inheritedFrom, bool isOn, bool canEdit) {
  toggle_->setVisible(!inheritedFrom);
  toggle_->setChecked(isOn);
  toggle_->setEnabled(canEdit);
  if (inheritedFrom != badgeScope_) {
    delete badge_;
    badge_ = nullptr;
    if (inheritedFrom) {
      badge_ = new Badge(QStringLiteral("Added by the ") + scopeWord(*inheritedFrom), Tone::accent, "checkmark");
      trailing_->addWidget(badge_, 0, Qt::AlignTop);
    }
    badgeScope_ = inheritedFrom;
  }
}

void ItemCard::setComesWith(const std::vector<std::string>& broughtBy, bool isSkipped) {
  comesWith_->setVisible(!broughtBy.empty());
  if (!broughtBy.empty()) comesWith_->setText(comesWithText(broughtBy, isSkipped));
}

void ItemCard::addHeaderLine(QWidget* line) { headerColumn_->addWidget(line); }

void ItemCard::addLineBefore(QWidget* line) { column_->insertWidget(before_++, line); }

void ItemCard::addLineAfter(QWidget* line) {
  column_->insertWidget(disclosure_ != nullptr ? column_->indexOf(disclosure_) : column_->count(), line);
}

}  // namespace qv

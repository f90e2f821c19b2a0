#include "organization/name_and_slug_fields.hpp"

#include <QVBoxLayout>

#include "kit/tokens.hpp"
#include "settings/name_rules.hpp"
#include "wording/explanation.hpp"

namespace qv {
namespace {

// What the name gives as a short name; the empty text when it gives no valid one.
std::string derivedSlug(const std::string& name) { return NameRule::makeSlug(name).value_or(std::string()); }

}  // namespace

NameAndSlugFields::NameAndSlugFields(const QString& nameLabel, const QString& slugHint, const QString& name,
                                     const QString& slug, QWidget* parent)
    : QWidget(parent), slugHint_(slugHint) {
  name_ = new LabeledField(nameLabel, this);
  slug_ = new LabeledField(QStringLiteral("Short name"), this);
  name_->lineEdit()->setText(name);
  slug_->lineEdit()->setText(slug);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(Tokens::Space::m));
  stack->addWidget(name_);
  stack->addWidget(slug_);
  showSlugMessage();
  // Connected after the first fill: texts passed in are not rewritten.
  connect(name_->lineEdit(), &QLineEdit::textChanged, this, [this] { nameChanged(); });
  connect(slug_->lineEdit(), &QLineEdit::textChanged, this, [this] { slugChanged(); });
}

void NameAndSlugFields::nameChanged() {
  // A short name set here goes through slugChanged like a typed one.
  if (!slugIsOwn_) showText(*slug_->lineEdit(), QString::fromStdString(derivedSlug(name())));
  Q_EMIT edited();
}

void NameAndSlugFields::slugChanged() {
  const std::string current = slug();
  slugIsOwn_ = !current.empty() && current != derivedSlug(name());
  showSlugMessage();
  Q_EMIT edited();
}

void NameAndSlugFields::showSlugMessage() {
  const auto problem = NameRule::problem(slug());
  auto message = slug().empty() || !problem
                     ? FieldMessage::hint(slugHint_)
                     : FieldMessage::problem(QString::fromStdString(Explanation::explainNameProblem(*problem)));
  if (slug_->message() != message) slug_->setMessage(std::move(message));
}

}  // namespace qv

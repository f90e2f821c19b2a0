#pragma once
// The name of a new organization or project and its short name. The short name follows the
// name until the person writes one of their own; emptying it, or typing exactly the one the
// name gives, lets it follow again from the next change of the name. Under the short name the
// hint, or the first problem the name rule finds, shows on every keystroke. The embedding form
// decides what may be submitted and attaches Return.

#include <QString>
#include <QWidget>

#include <string>

#include "kit/fields.hpp"

namespace qv {

class NameAndSlugFields : public QWidget {
  Q_OBJECT

 public:
  // Texts passed in are shown as they are: the short name follows only later changes.
  NameAndSlugFields(const QString& nameLabel, const QString& slugHint, const QString& name = {},
                    const QString& slug = {}, QWidget* parent = nullptr);

  LabeledField* nameField() const { return name_; }
  LabeledField* slugField() const { return slug_; }
  std::string name() const { return name_->lineEdit()->text().toStdString(); }
  std::string slug() const { return slug_->lineEdit()->text().toStdString(); }
  // The person gave the short name themselves: changes of the name leave it.
  bool slugIsOwn() const { return slugIsOwn_; }

 Q_SIGNALS:
  // Either text changed.
  void edited();

 private:
  void nameChanged();
  void slugChanged();
  void showSlugMessage();

  QString slugHint_;
  LabeledField* name_;
  LabeledField* slug_;
  bool slugIsOwn_ = false;
};

}  // namespace qv

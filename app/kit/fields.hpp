#pragma once
// The application's text inputs: a frameless line edit in a painted rounded box whose border
// shows focus and error (`FieldBox`), usually under a label and over a message
// (`LabeledField`). Labels and messages are plain text, shown exactly as given.

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <optional>

namespace qv {

struct FieldMessage {
  enum class Kind { hint, good, problem };
  Kind kind = Kind::hint;
  QString text;

  static FieldMessage hint(QString text) { return {Kind::hint, std::move(text)}; }
  static FieldMessage good(QString text) { return {Kind::good, std::move(text)}; }
  // Marks its field wrong.
  static FieldMessage problem(QString text) { return {Kind::problem, std::move(text)}; }

  friend bool operator==(const FieldMessage&, const FieldMessage&) = default;
};

// The border: danger when wrong, else accent while focused, else the border colour; 3 px wide
// while the line edit has focus, 1 px otherwise. Clicking anywhere in the box focuses the edit.
class FieldBox : public QWidget {
  Q_OBJECT

 public:
  explicit FieldBox(QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  bool isWrong() const { return wrong_; }
  void setWrong(bool wrong);
  bool isFocused() const { return edit_->hasFocus(); }
  // The border width now: 3 while focused, else 1.
  int borderWidth() const { return isFocused() ? 3 : 1; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyLook();

  QLineEdit* edit_;
  bool wrong_ = false;
};

// The box of a field over `rect`: the field background, and the border of FieldBox for a field
// that is wrong or focused. For editors of other kinds that must look the same.
void paintFieldBox(QPainter& painter, const QRect& rect, bool wrong, bool focused);

// Label, boxed field and optional message, 4 px apart. The message wraps under the field and
// takes no room when there is none; a `problem` message marks the field wrong. The line edit's
// accessible name is the label.
class LabeledField : public QWidget {
  Q_OBJECT

 public:
  explicit LabeledField(const QString& label, QWidget* parent = nullptr);

  FieldBox* fieldBox() const { return box_; }
  QLineEdit* lineEdit() const { return box_->lineEdit(); }
  QLabel* labelView() const { return label_; }
  QLabel* messageView() const { return message_; }

  const std::optional<FieldMessage>& message() const { return current_; }
  void setMessage(std::optional<FieldMessage> message);

 protected:

 private:
  void applyLook();

  QLabel* label_;
  FieldBox* box_;
  QLabel* message_;
  std::optional<FieldMessage> current_;
};

// Shows a model's `text` in `edit` only when it differs from what the field shows, keeping the
// cursor where it was (as far as the new text reaches): typing into the field is never
// disturbed by the model's answer to it.
void showText(QLineEdit& edit, const QString& text);

}  // namespace qv

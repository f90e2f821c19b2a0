#pragma once
// A disclosure: an arrow button with a label (12 medium, secondary text colour) that opens and
// closes the content under it, closed at first. The content is made the first time it opens
// and kept while the disclosure lives; it stands 4 below the button.

#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace qv {

// The disclosure's button: a small triangle pointing right (closed) or down (open) before the
// label, drawn flat in either state.
class DisclosureButton : public QToolButton {
 public:
  explicit DisclosureButton(const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class Disclosure : public QWidget {
  Q_OBJECT

 public:
  using Content = std::function<QWidget*()>;

  Disclosure(const QString& label, Content content, QWidget* parent = nullptr);

  DisclosureButton* button() const { return button_; }
  bool isOpen() const { return button_->isChecked(); }
  void setOpen(bool open) { button_->setChecked(open); }
  // Null until the disclosure first opens.
  QWidget* content() const { return content_; }

 private:
  void apply(bool open);

  DisclosureButton* button_;
  QVBoxLayout* stack_;
  Content make_;
  QWidget* content_ = nullptr;
};

}  // namespace qv

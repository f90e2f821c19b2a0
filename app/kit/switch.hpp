#pragma once
// An on/off switch: a rounded track (accent when on, border colour when off) with a round knob
// that sits at the end of its state. It has no visible label: the label the person would read is
// its accessible name. Clicks and Space flip it and emit clicked(bool); setChecked only shows a
// state, so a switch can follow a model without calling back into it.

#include <QAbstractButton>
#include <QString>

namespace qv {

class Switch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit Switch(const QString& label, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

}  // namespace qv

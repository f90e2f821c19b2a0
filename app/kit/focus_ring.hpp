#pragma once
// The ring that shows the keyboard's focus on a widget that draws none of its own (a scrolling
// area, a row that holds the focus for a control that went): two accent pixels just inside the
// ring's own rectangle, drawn over whatever lies below. It takes no mouse and no focus; its owner
// places, raises, shows and hides it.

#include <QWidget>

namespace qv {

class FocusRing final : public QWidget {
 public:
  explicit FocusRing(QWidget& parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qv

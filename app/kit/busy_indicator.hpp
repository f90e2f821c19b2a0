#pragma once
// A small busy indicator: an arc in the secondary text colour that turns while the indicator is
// shown. It takes its room only while shown, so hiding it leaves nothing in its place.

#include <QTimer>
#include <QWidget>

namespace qv {

class BusyIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit BusyIndicator(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {16, 16}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace qv

#pragma once
// A view in a scrolling window as a page shows it, 704 wide and 900 high: set in, laid out and
// painted once, as the first frame after a page shows it. Only what the window shows is painted.

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

namespace qv::bench {

class ScrolledView {
 public:
  static constexpr int width = 704;
  static constexpr int height = 900;

  ScrolledView() {
    area_.setWidgetResizable(true);
    area_.setFrameShape(QFrame::NoFrame);
    area_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area_.resize(width + area_.verticalScrollBar()->sizeHint().width(), height);
    area_.show();
    picture_ = QImage(area_.size(), QImage::Format_ARGB32_Premultiplied);
  }

  // Shows `view` in place of the one before (which goes), laid out and painted.
  void show(QWidget* view) {
    area_.setWidget(view);
    draw();
  }
  // Lays the view out again and paints what the window shows.
  void draw() {
    QApplication::sendPostedEvents();
    area_.render(&picture_);
  }
  // Scrolls to the end or the start and paints.
  void scrollToEnd() {
    area_.verticalScrollBar()->setValue(area_.verticalScrollBar()->maximum());
    draw();
  }
  void scrollToStart() {
    area_.verticalScrollBar()->setValue(0);
    draw();
  }
  QWidget* view() const { return area_.widget(); }

 private:
  QScrollArea area_;
  QImage picture_;
};

}  // namespace qv::bench

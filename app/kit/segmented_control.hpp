#pragma once
// A row of two or more segments of which exactly one is chosen, like the mode switch of a form:
// one rounded outline in the border colour, the chosen segment filled in the accent colour.
// Each segment is a checkable button with its title as its text, so it can be clicked, reached
// by keyboard and read by assistive technology; the control itself has no label. Tab stops at
// the chosen segment only; Right and Left choose the next and previous segment in order, and Up
// and Down are left to the parent, however many rows the segments take.
//
// The segments stand in one row where the width allows. Narrower, they wrap onto as few rows as
// fit, shared out so that the rows are about as wide as each other, inside one outline: no title
// is cut, and the control asks for no more width than its widest segment.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace qv {

class SegmentedControl : public QWidget {
  Q_OBJECT

 public:
  // The first segment is chosen.
  explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

  int currentIndex() const { return group_.checkedId(); }
  int count() const { return static_cast<int>(segments_.size()); }
  // Choosing the chosen segment changes nothing and tells no one.
  void setCurrentIndex(int index);
  QAbstractButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  // A segment was chosen, by the person or by setCurrentIndex.
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The natural width of each segment, in order.
  std::vector<int> segmentWidths() const;
  int rowHeight() const;
  // Places the segments in rows at the control's width.
  void arrange();

  QButtonGroup group_;
  std::vector<QAbstractButton*> segments_;
};

}  // namespace qv

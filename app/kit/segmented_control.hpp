#pragma once
// A row of two or more segments of which exactly one is chosen, like the mode switch of a form:
// one rounded outline in the border colour, the chosen segment filled in the accent colour.
// Each segment is a checkable button with its title as its text, so it can be clicked, reached
// by keyboard and read by assistive technology; the control itself has no label.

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

 Q_SIGNALS:
  // A segment was chosen, by the person or by setCurrentIndex.
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QButtonGroup group_;
  std::vector<QAbstractButton*> segments_;
};

}  // namespace qv

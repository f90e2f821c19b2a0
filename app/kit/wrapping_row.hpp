#pragma once
// Two parts of a row, the lead and what follows it (a page's intro and its buttons, a title and
// the name beside it): the second stands beside the lead where the row has room for both, and
// under the lead, at its left, where it has not. The row is never wider than the wider part
// needs at least, so a narrow page lays it out in two lines rather than scroll it sideways.

#include <QLayout>

#include <array>

namespace qv {

class BesideOrUnderLayout final : public QLayout {
 public:
  enum class Follow {
    atEnd,      // beside the lead, the second part stands at the end of the row
    afterLead,  // beside the lead, the second part follows it directly, on its first line's baseline
  };

  // The lead keeps `leastLeadWidth` at least (or its own least width, where that is more) while the
  // second part stands beside it.
  BesideOrUnderLayout(QWidget* lead, QWidget* follower, Follow follow, int leastLeadWidth, int spacing,
                      QWidget* parent = nullptr);
  ~BesideOrUnderLayout() override;

  // Whether the second part stands beside the lead at `width`.
  bool besideAt(int width) const;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;

 private:
  int leadNeedBeside() const;
  int heightOf(const QLayoutItem& item, int width) const;
  // Where each part stands in `rect`.
  std::array<QRect, 2> places(const QRect& rect) const;

  Follow follow_;
  int leastLeadWidth_;
  int gap_;
  QLayoutItem* lead_ = nullptr;
  QLayoutItem* follower_ = nullptr;
};

}  // namespace qv

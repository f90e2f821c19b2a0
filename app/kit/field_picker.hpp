#pragma once
// A menu picker drawn as the kit's fields are: the chosen entry in the body font on the field's
// rounded box (its border in the accent colour, 3 wide, while it has focus) with a chevron at
// the end, at half opacity while disabled. The list it opens is the desktop's. Entries are
// plain text.
//
// It is as wide as its widest entry. Its horizontal policy is fixed, so a layout keeps every
// entry whole; a picker given a policy that lets it shrink (one whose entries are names people
// chose, of any length) cuts the chosen entry with "…" where it is narrower, and shows it whole
// as the tooltip.

#include <QComboBox>
#include <QPixmap>
#include <QStringList>

namespace qv {

class FieldPicker : public QComboBox {
  Q_OBJECT

 public:
  explicit FieldPicker(QWidget* parent = nullptr);

  // The width that shows the widest of `texts` whole: pickers that stand in a column take the
  // width of every entry any of them may show.
  int widthFor(const QStringList& texts) const;

  // Where the chosen entry is drawn, cut at its end with an ellipsis when it is wider.
  QRect textRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyLook();

  QPixmap chevron_;  // drawn once per look
};

}  // namespace qv

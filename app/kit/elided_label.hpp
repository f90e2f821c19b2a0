#pragma once
// One line of plain text that is cut with "…" where the width offered is too small, at the
// chosen place (the middle for paths and names, so both ends stay readable). The whole text is
// kept: it is what `fullText` gives, what selecting and copying take and what assistive technology
// reads, and it is the tooltip while the line is cut. The label asks for the whole text's width
// and accepts any less.

#include <QLabel>
#include <QString>

namespace qv {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  ElidedLabel(const QString& text, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

  const QString& fullText() const { return full_; }
  void setFullText(const QString& text);
  // Whether the line shows less than the whole text now.
  bool isCut() const { return text() != full_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fit();

  QString full_;
  Qt::TextElideMode mode_;
};

}  // namespace qv

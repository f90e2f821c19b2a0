#pragma once
// The frame of every sheet: the title, an optional explanation under it, and on the right the
// sheet's cancel action, a link button that only closes the sheet ("Cancel"; while the sheet's
// work runs "Close", whose help says the work goes on); the content below. Escape triggers the
// cancel action, also from a focused field of the content. Closing stops nothing: a task the
// content started runs on. The frame is exactly the given width.
//
// The sheet is as tall as its title and content need at that width; on a screen too short for
// that, it is as tall as the screen and its title and content scroll, following the focus. It
// opens with the focus in the content's first field (its first control when it has none).
// Return presses the sheet's default button, if it has one and it is enabled, and never the
// cancel action. The controls of a footer the sheet names come last in Tab's order, left to
// right, after the rest of the content, also after content made later.

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

#include <optional>

#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"

namespace qv {

class SheetFrame : public QDialog {
  Q_OBJECT

 public:
  SheetFrame(const QString& title, const std::optional<QString>& text, int width, QWidget* content,
             QWidget* parent = nullptr);

  void setWorking(bool working);
  bool isWorking() const { return working_; }
  TextLinkButton* closeButton() const { return close_; }
  ElidedLabel* titleView() const { return title_; }
  // Null without a text.
  QLabel* textView() const { return text_; }
  // What scrolls when the screen is shorter than the sheet: the title and the content.
  QScrollArea* sheetScrollArea() const { return scroll_; }

  // The button Return presses from anywhere in the sheet, a field too; null for none. A
  // disabled or hidden default button makes Return do nothing.
  void setDefaultButton(QPushButton* button);
  QPushButton* defaultButton() const { return default_; }
  // The row at the foot of the content whose controls Tab reaches last.
  void setFooter(QWidget* footer);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void applyLook();
  // Takes the height the title and content need at the frame's width, at most the screen's.
  void fit();
  // Gives the focus to the first field of the content, else to its first control.
  void placeFocus();
  // Lays the footer's controls, left to right, at the end of the focus chain.
  void chainFooterLast();

  ElidedLabel* title_;
  QLabel* text_ = nullptr;
  TextLinkButton* close_;
  QScrollArea* scroll_;
  QPointer<QPushButton> default_;
  QPointer<QWidget> footer_;
  bool working_ = false;
  bool fitting_ = false;
  bool fitQueued_ = false;
  // Where the sheet put the focus; once it is in a field, or the person moved it, nothing made
  // later takes it.
  QPointer<QWidget> placedOn_;
  bool focusSettled_ = false;
};

}  // namespace qv

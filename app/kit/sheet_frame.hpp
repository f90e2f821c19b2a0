#pragma once
// The frame of every sheet: the title, an optional explanation under it, and on the right the
// sheet's cancel action, a link button that only closes the sheet ("Cancel"; while the sheet's
// work runs "Close", whose help says the work goes on); the content below. Escape triggers the
// cancel action, also from a focused field of the content. Closing stops nothing: a task the
// content started runs on. The frame is exactly the given width.

#include <QDialog>
#include <QLabel>
#include <QString>

#include <optional>

#include "kit/buttons.hpp"

namespace qv {

class SheetFrame : public QDialog {
  Q_OBJECT

 public:
  SheetFrame(const QString& title, const std::optional<QString>& text, int width, QWidget* content,
             QWidget* parent = nullptr);

  void setWorking(bool working);
  bool isWorking() const { return working_; }
  TextLinkButton* closeButton() const { return close_; }
  QLabel* titleView() const { return title_; }
  // Null without a text.
  QLabel* textView() const { return text_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void applyLook();

  QLabel* title_;
  QLabel* text_ = nullptr;
  TextLinkButton* close_;
  bool working_ = false;
};

}  // namespace qv

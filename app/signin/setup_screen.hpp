#pragma once
// The one layout of the full-window screens a person passes before the workspace: a column at
// most `width` wide, centred across the window and starting 32 from its top, holding a header
// (an optional symbol, the title, a text that wraps centred), a card with the screen's controls
// one under the other, and an optional footer. The screen scrolls when the window is shorter.
// A screen with a field to fill gives that field the keyboard focus when it first appears, so
// typing goes there at once.

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "kit/page_surfaces.hpp"

namespace qv {

class SetupScreen : public QScrollArea {
  Q_OBJECT

 public:
  // `footer` may be null. The title is 20 high with a symbol and 28 without.
  SetupScreen(const std::optional<std::string>& symbol, const QString& title, const QString& text, int width,
              const std::vector<QWidget*>& content, QWidget* footer, QWidget* parent = nullptr);

  QLabel* titleView() const { return title_; }
  QLabel* textView() const { return text_; }
  // Null without a symbol.
  QLabel* symbolView() const { return symbol_; }
  Card* card() const { return card_; }
  QWidget* column() const { return column_; }

  // The field that takes the keyboard focus when the screen first appears; none by default.
  void setFirstField(QWidget* field) { firstField_ = field; }
  QWidget* firstField() const { return firstField_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyLook();

  std::optional<std::string> symbolName_;
  QLabel* symbol_ = nullptr;
  QLabel* title_;
  QLabel* text_;
  Card* card_;
  QWidget* column_;
  QPointer<QWidget> firstField_;
  bool appeared_ = false;
};

}  // namespace qv

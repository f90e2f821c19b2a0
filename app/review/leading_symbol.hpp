#pragma once
// A line that begins with a small symbol: the symbol is painted beside the content, centred on
// the first line of a text in it, however far that text wraps. Painted rather than a widget of
// its own, so assistive technology passes it by.

#include <QWidget>

#include <string>

#include "kit/tokens.hpp"
#include "kit/wrapping_text.hpp"

namespace qv {

class LeadingSymbol : public QWidget {
 public:
  // `firstLine` is the text, inside `content`, whose first line the symbol sits on.
  LeadingSymbol(std::string symbol, const Tokens::AdaptiveColor& tint, QWidget* content, const WrappingText* firstLine,
                QWidget* parent = nullptr);

  // The width its content has in a line `width` wide.
  static int contentWidth(int width);

  const std::string& symbol() const { return symbol_; }
  // Where the symbol is painted.
  QRect symbolRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  const Tokens::AdaptiveColor& tint_;
  const WrappingText* firstLine_;
};

}  // namespace qv

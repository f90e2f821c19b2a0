#include "kit/code_text.hpp"

#include <QFontDatabase>

#include "kit/tokens.hpp"
#include "text/unicode_text.hpp"

namespace qv {

std::vector<CodePiece> codeFormattedText(std::string_view text) {
  std::vector<CodePiece> pieces(1);
  const auto starts = text::graphemeStarts(text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    const std::string_view character = text.substr(starts[i], end - starts[i]);
    if (character == "`") {
      pieces.push_back({{}, pieces.size() % 2 == 1});
    } else {
      pieces.back().text += character;
    }
  }
  return pieces;
}

void keepHyphensTogether(QString& shown, qsizetype start, qsizetype length) {
  for (qsizetype i = start; i < start + length; ++i) {
    if (shown[i] == QLatin1Char('-')) shown[i] = QChar(0x2011);
  }
}

QFont codeFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  return font;
}

}  // namespace qv

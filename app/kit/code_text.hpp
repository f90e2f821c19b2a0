#pragma once
// Messages name files, keys, commands and branches between backticks, as inline code. The text
// is cut at every backtick (a backtick joined to a combining mark is a character of its own, no
// cut); the backticks are dropped and every second piece is code, shown monospaced. So an
// unpaired backtick makes the rest code, and doubled backticks only add empty pieces.

#include <QFont>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct CodePiece {
  std::string text;
  bool isCode = false;  // shown in the monospaced font
  friend bool operator==(const CodePiece&, const CodePiece&) = default;
};

// The pieces of `text` in order, empty ones included: n backticks give n + 1 pieces.
std::vector<CodePiece> codeFormattedText(std::string_view text);

// Code pieces (commands with their options, branch and file names) are never broken at a
// hyphen: as shown, the hyphens of `length` characters from `start` become non-breaking
// hyphens, which look the same. One UTF-16 unit for another, so positions stay. A piece longer
// than its line still breaks anywhere (kit/wrapping_text.hpp).
void keepHyphensTogether(QString& shown, qsizetype start, qsizetype length);

// The monospaced system font of code pieces.
QFont codeFont();

}  // namespace qv

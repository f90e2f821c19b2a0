/*
 * Splits a shell command into words with their byte ranges, resolving quotes, backslash escapes
 * and the home folder. A Scanner holds the text, the home value and a cursor `at_`. `words` skips
 * separators and then hands each character to `takeCharacter`. That function dispatches to
 * single-quote, double-quote, escape and dollar handling, and each handler moves `at_` past what
 * it consumed. The ICU UTF-8 macros keep escapes and name checks on whole scalars rather than
 * single bytes.
 */
#include "catalog/shell_words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv {

namespace {

// Only bytes outside quotes reach this test; runs of these bytes are skipped between words, and
// any one of them ends a word.
bool isSeparator(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case ';': case '|': case '&': case '<': case '>': case '(': case ')':
      return true;
    default:
      return false;
  }
}

// The bytes of the scalar that starts at `at` (one byte for an ill-formed sequence).
std::size_t scalarLength(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(at);
  UChar32 c = 0;
  // U8_NEXT moves i past one scalar, or past one byte when the sequence is ill-formed, so the
  // difference is the length; a two-byte "é" at 0 gives 2.
  U8_NEXT(bytes, i, length, c);
  return static_cast<std::size_t>(i) - at;
}

// Whether the scalar at `at` could continue a variable name: a letter, a number or "_".
bool continuesName(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
  // U8_NEXT gives a negative code point for an ill-formed sequence, and such a sequence never
  // continues a name.
  if (c < 0) return false;
  // So "$HOMEx", "$HOME1" and "$HOME_" are not the home variable, while "$HOME/" and "$HOME." are.
  return c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

class Scanner {
 public:
  Scanner(std::string_view text, std::string_view home) : text_(text), home_(home) {}

  std::vector<ShellWords::Word> words() {
    std::vector<ShellWords::Word> result;
    while (true) {
      while (at_ < text_.size() && isSeparator(text_[at_])) ++at_;
      if (at_ >= text_.size()) break;
      const std::size_t start = at_;
      std::string value;
      // A tilde expands only at a word's start and only before the end, "/" or a separator: "~/a"
      // becomes home + "/a", while "~x" stays literal.
      if (text_[at_] == '~' && (at_ + 1 == text_.size() || text_[at_ + 1] == '/' || isSeparator(text_[at_ + 1]))) {
        value = home_;
        ++at_;
      }
      while (at_ < text_.size() && !isSeparator(text_[at_])) takeCharacter(value);
      // The range covers the raw text consumed, quotes included, while the value is the resolved
      // word.
      result.push_back({{start, at_}, std::move(value)});
    }
    return result;
  }

 private:
  void takeCharacter(std::string& value) {
    switch (text_[at_]) {
      case '\'': {
        // No escape or dollar applies inside single quotes, and an unclosed quote takes the rest
        // of the text.
        const std::size_t close = text_.find('\'', at_ + 1);
        const std::size_t end = close == std::string_view::npos ? text_.size() : close;
        value.append(text_.substr(at_ + 1, end - at_ - 1));
        // For 'ab' at offset 0, close is 3, "ab" is appended and `at_` becomes 4.
        at_ = close == std::string_view::npos ? end : close + 1;
        return;
      }
      case '"':
        ++at_;
        takeDoubleQuoted(value);
        return;
      case '\\':
        // A backslash at the very end adds nothing.
        ++at_;
        if (at_ < text_.size()) takeScalar(value);
        return;
      case '$':
        takeDollar(value);
        return;
      default:
        value.push_back(text_[at_++]);
    }
  }

  void takeDoubleQuoted(std::string& value) {
    // A missing closing quote lets the word run to the end of the text, separators included.
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return;
      }
      // Inside double quotes a backslash escapes any one scalar, and a trailing backslash is kept
      // literally, unlike outside quotes where it adds nothing.
      if (c == '\\') {
        ++at_;
        if (at_ < text_.size()) {
          takeScalar(value);
        } else {
          value.push_back('\\');
        }
      } else if (c == '$') {
        takeDollar(value);
      } else {
        value.push_back(c);
        ++at_;
      }
    }
  }

  void takeScalar(std::string& value) {
    const std::size_t length = scalarLength(text_, at_);
    value.append(text_.substr(at_, length));
    at_ += length;
  }

  void takeDollar(std::string& value) {
    const std::string_view rest = text_.substr(at_);
    if (rest.starts_with("${HOME}")) {
      value += home_;
      // 7 and 5 are the byte lengths of "${HOME}" and "$HOME".
      at_ += 7;
    } else if (rest.starts_with("$HOME") && (rest.size() == 5 || !continuesName(text_, at_ + 5))) {
      value += home_;
      at_ += 5;
    } else {
      // Any other dollar is kept as written, so "$PATH" stays "$PATH".
      value.push_back('$');
      ++at_;
    }
  }

  std::string_view text_;
  std::string_view home_;
  std::size_t at_ = 0;
};

}  // namespace

ShellWords::ShellWords(std::string_view text, std::string_view home) : words(Scanner(text, home).words()) {}

}  // namespace qv

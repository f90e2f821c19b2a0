/*
 * Turns a glob into two forms from a single reading. readPattern walks the pattern once and
 * reports each token to a PatternSink; TranslationSink writes the ICU regular-expression text, and
 * AutomatonSink builds a tree of Nodes over the atoms of a GlobExpression. build derives the
 * first, last and follow position sets from that tree. finish caches which atoms accept each ASCII
 * character, plus per-byte follow unions when the positions fit one word. matches then simulates
 * the automaton one code point at a time. Glob keeps the automaton only if the anchored
 * translation also compiles.
 */
#include "context/glob.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "context/text_lines.hpp"

namespace qv {

namespace {

// What reading a pattern produces, step by step; the translation and the automaton are both
// built from one reading so that they cannot disagree.
class PatternSink {
 public:
  virtual ~PatternSink() = default;
  virtual void literal(char32_t c) = 0;
  virtual void segmentRun() = 0;      // "*": any run of characters but "/"
  virtual void anyFolders() = 0;      // "**/": nothing, or any text that ends with "/"
  virtual void anything() = 0;        // "**": any text
  virtual void segmentChar() = 0;     // "?": one character but "/"
  virtual void bracket(const std::string& content) = 0;  // class content, already converted
  virtual void openGroup() = 0;
  virtual void closeGroup() = 0;
  virtual void alternative() = 0;
  virtual void never() = 0;           // an unclosed bracket: nothing can match
};

// "!" first becomes "^" (negation) and each backslash is doubled so that it stands for itself.
std::string bracketContent(std::string_view inside) {
  std::string content;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (i == 0 && inside[i] == '!') {
      content += '^';
    } else if (inside[i] == '\\') {
      content += "\\\\";
    } else {
      content += inside[i];
    }
  }
  return content;
}

// "**" followed by "/" is one anyFolders token, and "***" reads as "**" then "*". "}" and ","
// outside a group are literals. An unclosed "{" is left for the sinks to reject.
void readPattern(std::string_view pattern, PatternSink& sink) {
  std::size_t i = 0;
  int depth = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
        if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
          sink.anyFolders();
          i += 3;
        } else {
          sink.anything();
          i += 2;
        }
      } else {
        sink.segmentRun();
        ++i;
      }
    } else if (c == '?') {
      sink.segmentChar();
      ++i;
    } else if (c == '[') {
      // The first "]" after "[" closes the class, so "]" cannot be a member and "\]" does not
      // escape it.
      const std::size_t close = pattern.find(']', i + 1);
      if (close == std::string_view::npos) {
        sink.never();
        return;
      }
      sink.bracket(bracketContent(pattern.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else if (c == '{') {
      sink.openGroup();
      ++depth;
      ++i;
    } else if (c == '}' && depth > 0) {
      sink.closeGroup();
      --depth;
      ++i;
    } else if (c == ',' && depth > 0) {
      sink.alternative();
      ++i;
    } else if (c == '\\') {
      // A trailing lone backslash ends the reading and adds nothing.
      if (i + 1 == pattern.size()) return;
      ++i;
      // nextCodePoint moves i past the whole code point, so a multi-byte UTF-8 character becomes
      // one literal. This branch relies on that to advance.
      sink.literal(context::nextCodePoint(pattern, i));
    } else {
      sink.literal(context::nextCodePoint(pattern, i));
    }
  }
}

class TranslationSink final : public PatternSink {
 public:
  std::string text;

  void literal(char32_t c) override {
    // Every ASCII character but letters and digits is escaped; other characters are never
    // special to the engine.
    if (c < 0x80) {
      const auto ascii = static_cast<char>(c);
      const bool alphanumeric = (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z') ||
                                (ascii >= '0' && ascii <= '9');
      // For example "." becomes "\." and "/" becomes "\/", while "a" stays as it is.
      if (!alphanumeric) text += '\\';
      text += ascii;
      return;
    }
    std::string encoded;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(encoded);
    text += encoded;
  }
  void segmentRun() override { text += "[^/]*"; }
  void anyFolders() override { text += "(?:.*/)?"; }
  void anything() override { text += ".*"; }
  void segmentChar() override { text += "[^/]"; }
  void bracket(const std::string& content) override { text += "[" + content + "]"; }
  void openGroup() override { text += "(?:"; }
  void closeGroup() override { text += ")"; }
  void alternative() override { text += "|"; }
  // Replaces all text so far with a lookahead that always fails. readPattern stops right after
  // calling this, so nothing is appended after it.
  void never() override { text = "(?!)"; }
};

std::unique_ptr<icu::RegexPattern> compileRegex(const std::string& expression) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression), 0, where, status));
  // The error position in where is not used; a failed compile simply yields null.
  if (U_FAILURE(status)) return nullptr;
  return compiled;
}

using Bits = std::vector<std::uint64_t>;

}  // namespace

// A Glushkov automaton over the glob's atoms, simulated with bit sets: one state per atom,
// so a match costs at most (path length) x (number of atoms) steps.
class GlobExpression {
 public:
  // Null when the automaton cannot be built: an unbalanced group, a class ICU rejects, or
  // more than `maxPositions` positions.
  static std::shared_ptr<const GlobExpression> build(std::string_view pattern);

  // Bounds the automaton's tables (about 2 MiB); real path patterns stay far below it.
  static constexpr std::size_t maxPositions = 4096;
  bool matches(std::string_view path) const;

 private:
  // "*" and "?" become notSlash atoms, "**" becomes dot atoms, and a bracket class becomes a
  // bracket atom whose index points into brackets_.
  enum class AtomKind { literal, notSlash, dot, bracket };
  struct Atom {
    AtomKind kind;
    char32_t literal = 0;
    int bracket = -1;
  };
  struct Bracket {
    std::array<std::uint64_t, 2> ascii{};
    std::shared_ptr<const icu::RegexPattern> pattern;
  };

  friend class AutomatonSink;

  bool accepts(const Atom& atom, char32_t c) const;
  static bool bracketContains(const Bracket& bracket, char32_t c);
  static bool compiledBracketContains(const Bracket& bracket, char32_t c);
  void finish();
  bool run(std::string_view path, std::span<std::uint64_t> current, std::span<std::uint64_t> next) const;
  bool runSingleWord(std::string_view path) const;
  std::uint64_t acceptMask(std::uint64_t candidates, char32_t c) const;

  std::vector<Atom> atoms_;
  std::vector<Bracket> brackets_;
  // The number of words per position set: 70 atoms need (70 + 63) / 64 = 2.
  std::size_t words_ = 0;
  bool never_ = false;
  bool nullable_ = false;
  Bits first_, last_;
  std::vector<Bits> follow_;           // per atom
  std::vector<std::uint64_t> asciiAccept_;  // 128 x words_: atoms that accept each ASCII character
  // With at most 64 atoms: the union of the follow sets of each byte-sized slice of a state,
  // so a step costs one lookup per 8 atoms.
  std::vector<std::array<std::uint64_t, 256>> followBySlice_;
};

namespace {

// The regular structure of a glob: sequences, alternatives, an optional part and repetition.
struct Node {
  enum class Kind { atom, sequence, choice, optional, repeat } kind;
  int atom = -1;
  std::vector<int> children;
};

}  // namespace

class AutomatonSink final : public PatternSink {
 public:
  // The outermost group starts with one empty alternative, which receives the top-level nodes.
  explicit AutomatonSink(GlobExpression& expression) : expression_(expression) {
    groups_.push_back({{}});
  }

  bool failed = false;
  std::vector<Node> nodes;

  void literal(char32_t c) override { add(atom({GlobExpression::AtomKind::literal, c})); }
  // Each "*" adds one atom under a repeat, so "a*b*" has four atoms.
  void segmentRun() override { add(repeat(atom({GlobExpression::AtomKind::notSlash}))); }
  void anyFolders() override {
    const int dots = repeat(atom({GlobExpression::AtomKind::dot}));
    const int slash = atom({GlobExpression::AtomKind::literal, U'/'});
    add(make({Node::Kind::optional, -1, {make({Node::Kind::sequence, -1, {dots, slash}})}}));
  }
  void anything() override { add(repeat(atom({GlobExpression::AtomKind::dot}))); }
  void segmentChar() override { add(atom({GlobExpression::AtomKind::notSlash})); }
  void bracket(const std::string& content) override {
    // The limit is checked before compiling, because each class costs an ICU compile plus 128
    // probes.
    if (failed || expression_.atoms_.size() >= GlobExpression::maxPositions) {
      failed = true;  // too large anyway: spare compiling the rest of the classes
      return;
    }
    auto pattern = compileRegex("[" + content + "]");
    if (!pattern) {
      failed = true;
      return;
    }
    GlobExpression::Bracket bracket;
    bracket.pattern = std::move(pattern);
    // Probes each ASCII character once against the compiled class and stores the answer as a bit
    // in the 128-bit cache.
    for (char32_t c = 0; c < 128; ++c) {
      if (GlobExpression::compiledBracketContains(bracket, c)) bracket.ascii[c / 64] |= std::uint64_t{1} << (c % 64);
    }
    // Only ASCII membership is cached; other characters ask the compiled class.
    expression_.brackets_.push_back(std::move(bracket));
    add(atom({GlobExpression::AtomKind::bracket, 0, static_cast<int>(expression_.brackets_.size() - 1)}));
  }
  void openGroup() override { groups_.push_back({{}}); }
  void closeGroup() override {
    // readPattern closes only groups it opened. Without an open group the build fails rather than
    // popping the outermost group.
    if (groups_.size() < 2) {
      failed = true;
      return;
    }
    std::vector<int> choices;
    // Each alternative becomes a sequence. An empty alternative, as in "x{a,}", is a nullable
    // empty sequence, so that pattern matches both "x" and "xa".
    for (auto& alternative : groups_.back()) choices.push_back(make({Node::Kind::sequence, -1, alternative}));
    groups_.pop_back();
    add(make({Node::Kind::choice, -1, std::move(choices)}));
  }
  void alternative() override { groups_.back().push_back({}); }
  void never() override { expression_.never_ = true; }

  // The root node; -1 when groups are left open.
  int root() {
    // An unclosed "{" leaves more than one group open. The outermost group has one alternative,
    // because readPattern reports "," only inside a group.
    if (groups_.size() != 1 || groups_.back().size() != 1) return -1;
    return make({Node::Kind::sequence, -1, groups_.back().back()});
  }

 private:
  // Nodes refer to each other by index, which stays valid as the vector grows.
  int make(Node node) {
    nodes.push_back(std::move(node));
    return static_cast<int>(nodes.size() - 1);
  }
  // An atom's index in atoms_ is also its bit number in every position set.
  int atom(GlobExpression::Atom atom) {
    expression_.atoms_.push_back(atom);
    return make({Node::Kind::atom, static_cast<int>(expression_.atoms_.size() - 1), {}});
  }
  int repeat(int child) { return make({Node::Kind::repeat, -1, {child}}); }
  void add(int node) { groups_.back().back().push_back(node); }

  GlobExpression& expression_;
  // Open groups, innermost last; each a list of alternatives, each a list of nodes.
  std::vector<std::vector<std::vector<int>>> groups_;
};

namespace {

struct Positions {
  bool nullable = false;
  Bits first, last;
};

void unite(Bits& into, const Bits& from) {
  for (std::size_t w = 0; w < into.size(); ++w) into[w] |= from[w];
}

template <typename Each>
void forEachBit(const Bits& bits, Each each) {
  for (std::size_t w = 0; w < bits.size(); ++w) {
    // word & (word - 1) clears the lowest set bit, and countr_zero gives that bit's index.
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      each(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
    }
  }
}

// The classic construction: nullable, first and last positions of each node, and the
// positions that may follow each position.
Positions positionsOf(const std::vector<Node>& nodes, int index, std::size_t words,
                      std::vector<Bits>& follow) {
  const Node& node = nodes[static_cast<std::size_t>(index)];
  Positions result{false, Bits(words), Bits(words)};
  switch (node.kind) {
    case Node::Kind::atom: {
      const auto bit = static_cast<std::size_t>(node.atom);
      result.first[bit / 64] |= std::uint64_t{1} << (bit % 64);
      result.last = result.first;
      break;
    }
    case Node::Kind::sequence: {
      // An empty sequence is nullable. For each child, the positions that can end the part read so
      // far are followed by the child's first positions. The first set grows while the prefix is
      // nullable, and the last set restarts at a non-nullable child. For "*.md" (repeat n, ".",
      // "m", "d"), first is {n, "."}, last is {"d"}, and follow(n) holds n and ".".
      result.nullable = true;
      for (const int child : node.children) {
        Positions next = positionsOf(nodes, child, words, follow);
        forEachBit(result.last, [&](std::size_t p) { unite(follow[p], next.first); });
        if (result.nullable) unite(result.first, next.first);
        if (!next.nullable) result.last.assign(words, 0);
        unite(result.last, next.last);
        result.nullable = result.nullable && next.nullable;
      }
      break;
    }
    case Node::Kind::choice:
      for (const int child : node.children) {
        Positions next = positionsOf(nodes, child, words, follow);
        result.nullable = result.nullable || next.nullable;
        unite(result.first, next.first);
        unite(result.last, next.last);
      }
      break;
    case Node::Kind::optional:
      // Same positions as the child, but the whole may now be empty.
      result = positionsOf(nodes, node.children[0], words, follow);
      result.nullable = true;
      break;
    case Node::Kind::repeat:
      result = positionsOf(nodes, node.children[0], words, follow);
      // Each last position is also followed by the child's first positions, so the child can
      // repeat; allowing zero repetitions makes it nullable.
      forEachBit(result.last, [&](std::size_t p) { unite(follow[p], result.first); });
      result.nullable = true;
      break;
  }
  return result;
}

bool isLineTerminator(char32_t c) {
  // LF, VT, FF, CR, NEL and the two Unicode separators. Dot atoms refuse these characters, as the
  // translation's "." does.
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::shared_ptr<const GlobExpression> GlobExpression::build(std::string_view pattern) {
  auto expression = std::make_shared<GlobExpression>();
  AutomatonSink sink(*expression);
  readPattern(pattern, sink);
  // An unclosed class returns a working expression that matches nothing, not null. This return
  // comes before the group and size checks.
  if (expression->never_) return expression;
  const int root = sink.root();
  if (sink.failed || root < 0 || expression->atoms_.size() > maxPositions) return nullptr;

  expression->words_ = (expression->atoms_.size() + 63) / 64;
  expression->follow_.assign(expression->atoms_.size(), Bits(expression->words_));
  // positionsOf fills follow_ as a side effect while it returns the root's sets.
  Positions positions = positionsOf(sink.nodes, root, expression->words_, expression->follow_);
  expression->nullable_ = positions.nullable;
  expression->first_ = std::move(positions.first);
  expression->last_ = std::move(positions.last);
  expression->finish();
  return expression;
}

void GlobExpression::finish() {
  // Row c holds words_ words: the atoms that accept character c.
  asciiAccept_.assign(128 * words_, 0);
  for (char32_t c = 0; c < 128; ++c) {
    for (std::size_t p = 0; p < atoms_.size(); ++p) {
      if (accepts(atoms_[p], c)) asciiAccept_[c * words_ + p / 64] |= std::uint64_t{1} << (p % 64);
    }
  }
  // The byte tables exist only for patterns of at most 64 atoms, which runSingleWord handles.
  if (words_ != 1) return;
  // One table per 8 atoms, so 20 atoms give 3 tables. Each table maps a byte of the state to the
  // union of the follow sets of its set atoms; entry 0 stays zero.
  followBySlice_.assign((atoms_.size() + 7) / 8, {});
  for (std::size_t slice = 0; slice < followBySlice_.size(); ++slice) {
    for (std::size_t byte = 1; byte < 256; ++byte) {
      std::uint64_t follows = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        const std::size_t p = slice * 8 + bit;
        // The bound skips bits of the last slice that have no atom.
        if ((byte >> bit) & 1 && p < atoms_.size()) follows |= follow_[p][0];
      }
      followBySlice_[slice][byte] = follows;
    }
  }
}

std::uint64_t GlobExpression::acceptMask(std::uint64_t candidates, char32_t c) const {
  // With one word, row c of asciiAccept_ is the single entry [c].
  if (c < 128) return candidates & asciiAccept_[c];
  std::uint64_t accepted = candidates;
  // Non-ASCII characters ask each candidate atom in turn and clear those that refuse the
  // character.
  for (std::uint64_t left = candidates; left != 0; left &= left - 1) {
    const int bit = std::countr_zero(left);
    if (!accepts(atoms_[static_cast<std::size_t>(bit)], c)) accepted &= ~(std::uint64_t{1} << bit);
  }
  return accepted;
}

bool GlobExpression::runSingleWord(std::string_view path) const {
  if (path.empty()) return nullable_;
  std::size_t offset = 0;
  std::uint64_t state = acceptMask(first_[0], context::nextCodePoint(path, offset));
  // The loop ends early once no atom is alive; the path then cannot match.
  while (state != 0 && offset < path.size()) {
    std::uint64_t candidates = 0;
    for (std::size_t slice = 0; slice < followBySlice_.size(); ++slice) {
      // Each byte of the state picks one precomputed union, instead of walking every set bit.
      candidates |= followBySlice_[slice][(state >> (slice * 8)) & 0xFF];
    }
    state = acceptMask(candidates, context::nextCodePoint(path, offset));
  }
  // The path matches when some atom alive after its last character is a last position.
  return (state & last_[0]) != 0;
}

bool GlobExpression::bracketContains(const Bracket& bracket, char32_t c) {
  if (c < 128) return (bracket.ascii[c / 64] >> (c % 64)) & 1;
  return compiledBracketContains(bracket, c);
}

bool GlobExpression::compiledBracketContains(const Bracket& bracket, char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(
      bracket.pattern->matcher(icu::UnicodeString(static_cast<UChar32>(c)), status));
  // The class must match the one-character string as a whole, and any ICU error counts as no
  // match.
  return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

bool GlobExpression::accepts(const Atom& atom, char32_t c) const {
  switch (atom.kind) {
    case AtomKind::literal:
      return c == atom.literal;
    case AtomKind::notSlash:
      return c != U'/';
    case AtomKind::dot:
      return !isLineTerminator(c);  // the engine's "." without options
    case AtomKind::bracket:
      return bracketContains(brackets_[static_cast<std::size_t>(atom.bracket)], c);
  }
  return false;
}

bool GlobExpression::run(std::string_view path, std::span<std::uint64_t> current,
                         std::span<std::uint64_t> next) const {
  // The first character is tried against first_; each later one is tried against the follow sets
  // of the atoms alive after the previous character.
  bool atStart = true;
  std::size_t offset = 0;
  while (offset < path.size()) {
    const char32_t c = context::nextCodePoint(path, offset);
    if (atStart) {
      std::copy(first_.begin(), first_.end(), next.begin());
      atStart = false;
    } else {
      std::fill(next.begin(), next.end(), 0);
      for (std::size_t w = 0; w < words_; ++w) {
        for (std::uint64_t word = current[w]; word != 0; word &= word - 1) {
          const Bits& follows = follow_[w * 64 + static_cast<std::size_t>(std::countr_zero(word))];
          for (std::size_t v = 0; v < words_; ++v) next[v] |= follows[v];
        }
      }
    }
    bool any = false;
    for (std::size_t w = 0; w < words_; ++w) {
      std::uint64_t word = next[w];
      if (c < 128) {
        word &= asciiAccept_[c * words_ + w];
      } else {
        for (std::uint64_t left = word; left != 0; left &= left - 1) {
          const int bit = std::countr_zero(left);
          if (!accepts(atoms_[w * 64 + static_cast<std::size_t>(bit)], c)) word &= ~(std::uint64_t{1} << bit);
        }
      }
      current[w] = word;
      any = any || word != 0;
    }
    // When no atom is alive, no later character can revive one.
    if (!any) return false;
  }
  if (atStart) return nullable_;
  for (std::size_t w = 0; w < words_; ++w) {
    if (current[w] & last_[w]) return true;
  }
  return false;
}

bool GlobExpression::matches(std::string_view path) const {
  if (never_) return false;
  if (words_ == 1) return runSingleWord(path);
  // Up to 4 words (256 atoms), the two state sets live on the stack; beyond that they live on the
  // heap.
  constexpr std::size_t inlineWords = 4;
  if (words_ <= inlineWords) {
    std::array<std::uint64_t, 2 * inlineWords> store{};
    return run(path, std::span(store.data(), words_), std::span(store.data() + words_, words_));
  }
  std::vector<std::uint64_t> store(2 * words_);
  return run(path, std::span(store.data(), words_), std::span(store.data() + words_, words_));
}

Glob::Glob(std::string pattern) : pattern_(std::move(pattern)) {
  // The translation must compile as written; the automaton then carries it out.
  expression_ = GlobExpression::build(pattern_);
  // An expression the automaton accepts is still dropped when the anchored translation does not
  // compile, so the automaton only serves patterns that ICU takes too.
  if (expression_ && !compileRegex("^" + translate(pattern_) + "$")) expression_ = nullptr;
}

bool Glob::matches(std::string_view path) const { return expression_ && expression_->matches(path); }

std::string Glob::translate(std::string_view pattern) {
  TranslationSink sink;
  readPattern(pattern, sink);
  return std::move(sink.text);
}

}  // namespace qv

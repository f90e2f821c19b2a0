#pragma once
// A glob pattern of a rule's `paths` field, translated into a regular expression and matched
// against whole repository paths, case-sensitively.
//
// The translation is checked by ICU's regular-expression compiler, and bracket classes keep
// ICU's meaning. Matching runs on an automaton built from the same translation, so its time
// grows linearly with the path (times the pattern's size) and no pattern can make it
// backtrack exponentially. A pattern of more than 4,096 characters, classes and wildcards is
// refused like one that does not compile, which bounds the automaton's memory.

#include <memory>
#include <string>
#include <string_view>

namespace qv {

class GlobExpression;

class Glob {
 public:
  explicit Glob(std::string pattern);

  const std::string& pattern() const { return pattern_; }
  // The compiled translation; null when it does not compile.
  const std::shared_ptr<const GlobExpression>& expression() const { return expression_; }

  // True when the expression matches the entire path; false without an expression.
  bool matches(std::string_view path) const;

  // The regular expression of a pattern, without the anchors.
  static std::string translate(std::string_view pattern);

 private:
  std::string pattern_;
  std::shared_ptr<const GlobExpression> expression_;
};

}  // namespace qv

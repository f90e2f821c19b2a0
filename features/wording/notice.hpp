#pragma once
// One message of a model to the person: a problem or a success, in plain English. Every model
// keeps at most one; a failure of any kind reaches it through the wording table, never through
// an error's own description.

#include <string>
#include <utility>

#include "backend/uuid.hpp"
#include "wording/explanation.hpp"

namespace qv {

struct Notice {
  enum class Kind { problem, success };

  UUID id;  // fresh for every notice: a view tells a new notice from the one it shows by it
  Kind kind = Kind::problem;
  std::string text;

  static Notice problem(std::string text) { return {UUID::random(), Kind::problem, std::move(text)}; }
  static Notice success(std::string text) { return {UUID::random(), Kind::success, std::move(text)}; }
  // A problem worded by the wording table, for an error of any type as the service gave it.
  template <typename Error>
  static Notice fromError(const Error& error) {
    return problem(Explanation::explainError(error));
  }

  // The same message: kind and text; the id takes no part, so setting the same message again
  // changes nothing.
  friend bool operator==(const Notice& a, const Notice& b) { return a.kind == b.kind && a.text == b.text; }
};

}  // namespace qv

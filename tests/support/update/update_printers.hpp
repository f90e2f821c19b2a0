#pragma once
// Readable test failures for the updater's answers.

#include <ostream>

#include "json/json_writer.hpp"
#include "update/update_checker.hpp"

namespace qv {

inline void PrintTo(const UpdateCheck& check, std::ostream* out) {
  switch (check.kind) {
    case UpdateCheck::Case::available: *out << "available " << compactJSON(check.update->json()); break;
    case UpdateCheck::Case::needsNewerSystem: *out << "needsNewerSystem " << check.minimumSystem; break;
    case UpdateCheck::Case::refused: *out << "refused " << rawValue(check.problem); break;
    case UpdateCheck::Case::upToDate: *out << "upToDate"; break;
  }
}

inline void PrintTo(const UpdateError& error, std::ostream* out) {
  *out << "UpdateError " << static_cast<int>(error.kind);
  if (error.status) *out << " status " << *error.status;
  if (!error.application.empty()) *out << " " << error.application;
}

inline void PrintTo(const std::expected<UpdateCheck, UpdateError>& result, std::ostream* out) {
  if (result) PrintTo(*result, out);
  else PrintTo(result.error(), out);
}

}  // namespace qv

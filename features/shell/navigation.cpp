/*
 * Implements the two compound navigation moves: the open repository is cleared before a different
 * place is stored, and a sheet is dropped only while it is still the one shown.
 */
#include "shell/navigation.hpp"

namespace qv {

void Navigation::show(const Destination& destination) {
  if (destination_ != destination) setRepository(std::nullopt);
  setDestination(destination);
}

void Navigation::setPresented(const Sheet& sheet, bool presented) {
  if (presented) {
    setSheet(sheet);
  } else if (isPresented(sheet)) {
    setSheet(std::nullopt);
  }
}

}  // namespace qv

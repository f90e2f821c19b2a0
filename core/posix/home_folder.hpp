#pragma once
// The person's home folder, the one place every module takes it from.

#include <string>

namespace qv {

// $HOME when set and not empty, else the password database's entry of this user; empty when
// neither names one.
std::string homeFolder();

}  // namespace qv

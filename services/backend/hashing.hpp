#pragma once
// Combines hashes of the fields that a record's equality compares.

#include <cstddef>
#include <functional>

namespace qv {

template <class T>
void hashCombine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace qv

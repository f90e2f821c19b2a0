#pragma once
// What a pointer a test expects to be set points to. Reading through a null pointer brings down
// the whole test program, so a change that makes a lookup find nothing would take every later
// test's result with it; read through this, it throws and fails the one test where it is read.

#include <stdexcept>

namespace qv::test {

template <class T>
T& pointee(T* pointer) {
  if (pointer == nullptr) throw std::logic_error("a pointer the test expected to be set is null");
  return *pointer;
}

}  // namespace qv::test

#pragma once
// The stop token of the work running on this thread. A read of a read group runs under its own
// token, so the clients whose operations take no token (the hosted backend behind `Backend`, and
// GitHub calls made without one) still end a request in flight when that read is cancelled.

#include <stop_token>

namespace qv::RequestStop {

// The token of the innermost scope on this thread; one that can never stop outside any scope.
std::stop_token current();

// Makes `token` the thread's token for its lifetime, then restores the one before.
class Scope {
 public:
  explicit Scope(std::stop_token token);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace qv::RequestStop

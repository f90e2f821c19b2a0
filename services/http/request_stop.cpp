#include "http/request_stop.hpp"

#include <utility>

namespace qv::RequestStop {

namespace {

thread_local std::stop_token threadToken;

}  // namespace

std::stop_token current() { return threadToken; }

Scope::Scope(std::stop_token token) : previous_(std::exchange(threadToken, std::move(token))) {}

Scope::~Scope() { threadToken = std::move(previous_); }

}  // namespace qv::RequestStop

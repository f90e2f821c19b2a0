#pragma once
// The failure of an operation of the repository settings sync: its own refusal, or the error of
// the backend or GitHub call that failed, handed on unchanged. A GitHub call fails with GitHub's
// answer or, below HTTP, with the transport's or the network's failure; all three stay apart so
// that a lost connection is never reported as something GitHub said.

#include <expected>
#include <utility>
#include <variant>

#include "backend/backend_error.hpp"
#include "github/github_client.hpp"
#include "github/github_error.hpp"
#include "http/http_errors.hpp"
#include "review/sync_error.hpp"

namespace qv {

using RepositorySyncError = std::variant<SyncError, BackendError, GitHubError, HTTPTransportError, URLError>;

template <class T>
using RepositorySyncResult = std::expected<T, RepositorySyncError>;

// A GitHub call's failure as the sync's.
inline RepositorySyncError repositorySyncError(GitHubFailure failure) {
  return std::visit([](auto&& error) { return RepositorySyncError(std::move(error)); }, std::move(failure));
}

}  // namespace qv

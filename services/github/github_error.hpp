#pragma once
// The one failure type of the GitHub client. Its texts are GitHub's own messages, unchanged; the
// only text it derives is the permission a `forbidden` failure asks for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "github/github_model.hpp"

namespace qv {

struct GitHubError {
  enum class Case {
    forbidden,                   // message; may end with " Needs " and the permissions needed
    rateLimited,                 // retryAt, when GitHub gave a moment
    protectedBranch,             // message
    conflict,                    // message: what the change would replace has changed
    invalid,                     // message
    unexpected,                  // status and message
    missingWorkflowsPermission,  // message
    unauthorized,
    notFound,
    unreadableResponse,
  };

  Case kind = Case::unexpected;
  std::string message;
  int status = 0;
  std::optional<GitHubTime> retryAt;

  static GitHubError forbidden(std::string message) { return {Case::forbidden, std::move(message)}; }
  static GitHubError rateLimited(std::optional<GitHubTime> retryAt) { return {Case::rateLimited, {}, 0, retryAt}; }
  static GitHubError protectedBranch(std::string message) { return {Case::protectedBranch, std::move(message)}; }
  static GitHubError conflict(std::string message) { return {Case::conflict, std::move(message)}; }
  static GitHubError invalid(std::string message) { return {Case::invalid, std::move(message)}; }
  static GitHubError unexpected(int status, std::string message) {
    return {Case::unexpected, std::move(message), status};
  }
  static GitHubError missingWorkflowsPermission(std::string message) {
    return {Case::missingWorkflowsPermission, std::move(message)};
  }
  static GitHubError unauthorized() { return {Case::unauthorized}; }
  static GitHubError notFound() { return {Case::notFound}; }
  static GitHubError unreadableResponse() { return {Case::unreadableResponse}; }

  bool carriesMessage() const {
    return kind != Case::rateLimited && kind != Case::unauthorized && kind != Case::notFound &&
           kind != Case::unreadableResponse;
  }

  // The permissions a `forbidden` failure asks for: what follows the first " Needs " of its
  // message, less one final "."; absent for every other case and for a message without it.
  std::optional<std::string> neededPermission() const;

  // Same case with equal payloads.
  friend bool operator==(const GitHubError& a, const GitHubError& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Case::rateLimited) return a.retryAt == b.retryAt;
    if (a.kind == Case::unexpected && a.status != b.status) return false;
    return !a.carriesMessage() || a.message == b.message;
  }
};

// GitHub's "X-Accepted-GitHub-Permissions" header: alternatives separated by ";", each a list of
// entries separated by ",", entries trimmed of spaces and tabs (not line breaks); empty entries
// and alternatives are dropped. Entries stay as written ("contents=write").
std::vector<std::vector<std::string>> parseAcceptedPermissions(std::string_view header);

}  // namespace qv

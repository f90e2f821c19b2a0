#pragma once
// The one wording table of the application: every failure, settings finding and checkout state
// the person reads is worded here, so the same thing reads the same on every page. Pure, total
// functions; all texts are English.
//
// `explainError` takes each service's error as it comes: one overload per error type that has
// words of its own, one for any std::variant (the alternative it holds is worded), and the
// fallback "Something went wrong. Try again." for every other type (transport and cancellation
// failures among them; of a command's failures only a missing work folder has words of its own).
// Callers pass `result.error()` as it is. Every overload is
// declared in this header, so no caller can miss one and fall back by accident.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/backend_error.hpp"
#include "checkout/checkout_plan.hpp"
#include "device/git_checkouts.hpp"
#include "github/github_error.hpp"
#include "json/json_error.hpp"
#include "platform/command_runner.hpp"
#include "platform/secret_store.hpp"
#include "review/sync_error.hpp"
#include "settings/finding.hpp"
#include "settings/name_rules.hpp"
#include "settings/settings_file_store.hpp"
#include "writes/ci_sync.hpp"

namespace qv::Explanation {

inline constexpr std::string_view fallbackText = "Something went wrong. Try again.";

inline constexpr std::string_view workflowsPermissionText =
    "GitHub refused the workflow files: the GitHub App Quorvalent may not change `.github/workflows` here. "
    "The owner of the app grants it the repository permission `workflows: write`, and an owner of this "
    "installation accepts the new permission on GitHub (Settings, GitHub Apps, Quorvalent). Then write again.";

inline constexpr std::string_view printWidthUnknownText =
    "Run the repository's Prettier on .github/ci.json before merging: Quorvalent could not tell its print width.";

// Errors of the services.
std::string explainBackendError(const BackendError& error);
std::string explainGitHubError(const GitHubError& error);
std::string explainSyncError(const SyncError& error);
std::string explainJSONFileError(const JSONFileError& error);
std::string explainGitError(const GitError& error);
std::string explainCIRefusal(const CISyncRefusal& refusal);
std::string explainCommandError(const CommandError& error);

// Settings findings; `statusline` asks for the wording of a statusline configuration's findings.
std::string explainFinding(const Finding& finding, bool statusline);

// The parts the texts above are made of.
// A server's message as a sentence: trimmed, first character in upper case, a final full stop.
std::string sentenceFromMessage(std::string_view message);
// What git wrote to its error output, as the end of "git <command> did not work: ".
std::string explainGitMessage(std::string_view message);
std::string explainNeededPermission(std::string_view permission);
// The time of day of `retryAt` in the person's short time format.
std::string explainRetryTime(GitHubTime retryAt);
std::string explainStatuslineFinding(const Finding& finding);
std::string statuslineSubject(const KeyPath& path);
std::string explainSecret(std::string_view subject, Finding::Severity severity);
std::string describeFileKinds(const std::optional<std::vector<SettingsFileKind>>& kinds);
std::string describeSources(const std::optional<std::vector<SettingsSource>>& sources);
std::string explainScriptMissing(const Finding& finding);

// States of checkouts, notes beside reviews, and the name rule.
// `branch` is the repository's default branch; a fast-forwarded folder is named from the home
// folder as "~/…".
std::string explainCheckoutPlan(const CheckoutPlan::Update& update, std::string_view branch);
std::string explainCheckoutState(const CheckoutPlan::Behind& behind, std::string_view branch);
// No note for no keys.
std::optional<std::string> explainTrustNeeded(const std::vector<std::string>& keys);
// Called with at least one name; callers show no note for none.
std::string explainStatuslineReplaced(const std::vector<std::string>& names);
std::string explainNameProblem(NameRule::Problem problem);

// Any error, as the person reads it.
inline std::string explainError(const BackendError& error) { return explainBackendError(error); }
inline std::string explainError(const GitHubError& error) { return explainGitHubError(error); }
inline std::string explainError(const SyncError& error) { return explainSyncError(error); }
std::string explainError(const SettingsFileStoreError& error);
inline std::string explainError(const JSONFileError& error) { return explainJSONFileError(error); }
std::string explainError(const KeychainError& error);
inline std::string explainError(const GitError& error) { return explainGitError(error); }
inline std::string explainError(const CISyncRefusal& refusal) { return explainCIRefusal(refusal); }
inline std::string explainError(const CommandError& error) { return explainCommandError(error); }

template <typename Error>
std::string explainError(const Error&) {
  return std::string(fallbackText);
}

template <typename... Alternatives>
std::string explainError(const std::variant<Alternatives...>& error) {
  return std::visit([](const auto& held) { return explainError(held); }, error);
}

}  // namespace qv::Explanation

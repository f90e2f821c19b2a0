/*
 * Checks three GitHubError helpers: neededPermission, which takes the text after the first Needs
 * in a forbidden error's message; parseAcceptedPermissions, which splits a header into
 * alternatives made of permissions; and equality, which compares both the case and its payload.
 */
#include <gtest/gtest.h>

#include "github/github_error.hpp"

using namespace qv;
using Alternatives = std::vector<std::vector<std::string>>;

TEST(GitHubError, NeededPermissionIsWhatFollowsTheFirstNeeds) {
  // The match is case-sensitive, and only one trailing period is dropped. A message that opens
  // with Needs gives nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"x Needs a=read..", "a=read."},
      {"x Needs a=read, or b=write.", "a=read, or b=write"},
      {"x Needs a=read", "a=read"},
      {"x Needs ", ""},
      {"x Needs .", ""},
      {"x Needs a Needs b.", "a Needs b"},
      {"x needs a.", std::nullopt},
      {"Needs a.", std::nullopt},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(GitHubError::forbidden(message).neededPermission(), expected) << message;
  }
  // Only forbidden errors carry a needed permission; the same text in any other case gives
  // nothing.
  EXPECT_EQ(GitHubError::invalid("x Needs a").neededPermission(), std::nullopt);
  EXPECT_EQ(GitHubError::missingWorkflowsPermission("x Needs a.").neededPermission(), std::nullopt);
  EXPECT_EQ(GitHubError::unexpected(500, "x Needs a.").neededPermission(), std::nullopt);
}

TEST(GitHubError, ParseAcceptedPermissionsKeepsNonEmptyEntriesInOrder) {
  // Semicolons separate alternatives and commas separate the permissions within one; each entry is
  // trimmed.
  EXPECT_EQ(parseAcceptedPermissions("a=read;b=write, c=read"), (Alternatives{{"a=read"}, {"b=write", "c=read"}}));
  EXPECT_EQ(parseAcceptedPermissions(" workflows=write \t; ;contents=write,"),
            (Alternatives{{"workflows=write"}, {"contents=write"}}));
  // No-break and ideographic spaces are trimmed; a line break is not white space here.
  EXPECT_EQ(parseAcceptedPermissions("\xC2\xA0" "a=read\xE3\x80\x80"), (Alternatives{{"a=read"}}));
  EXPECT_EQ(parseAcceptedPermissions("a=read\n"), (Alternatives{{"a=read\n"}}));
  // Input with no non-empty entry gives no alternatives at all, not a list of empty ones.
  for (const char* empty : {"", "   ", " ; , ;", ";;,,"}) {
    EXPECT_EQ(parseAcceptedPermissions(empty), Alternatives{}) << empty;
  }
}

TEST(GitHubError, EqualWhenTheCaseAndPayloadsAre) {
  EXPECT_EQ(GitHubError::unexpected(500, "M"), GitHubError::unexpected(500, "M"));
  EXPECT_NE(GitHubError::unexpected(500, "M"), GitHubError::unexpected(502, "M"));
  EXPECT_NE(GitHubError::unexpected(500, "M"), GitHubError::unexpected(500, "N"));
  // An absent retry time differs from a present one, even the zero time.
  EXPECT_NE(GitHubError::rateLimited(std::nullopt), GitHubError::rateLimited(GitHubTime{}));
  EXPECT_NE(GitHubError::conflict("M"), GitHubError::invalid("M"));
  EXPECT_EQ(GitHubError::notFound(), GitHubError::notFound());
}

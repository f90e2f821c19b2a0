#include <gtest/gtest.h>

#include "github/github_model.hpp"

using namespace qv;

TEST(SyncStrategy, RawTextsMatchExactly) {
  EXPECT_EQ(rawValue(SyncStrategy::pullRequest), "pull_request");
  EXPECT_EQ(syncStrategyFromRaw("pull_request"), SyncStrategy::pullRequest);
  EXPECT_EQ(syncStrategyFromRaw("auto"), SyncStrategy::auto_);
  for (const char* text : {"pullRequest", "Auto", " direct", ""}) {
    EXPECT_EQ(syncStrategyFromRaw(text), std::nullopt) << text;
  }
}

TEST(GitHubRepository, IsWritableNeedsPushOnAnUnarchivedRepository) {
  GitHubRepository repository{7, "hello", "octo/hello", {"octo"}, false, "main", false, std::nullopt};
  EXPECT_FALSE(repository.isWritable());
  repository.permissions = GitHubRepository::Permissions{false, true, false};
  EXPECT_TRUE(repository.isWritable());
  repository.archived = true;
  EXPECT_FALSE(repository.isWritable());
  repository.archived = false;
  repository.permissions = GitHubRepository::Permissions{true, false, true};
  EXPECT_FALSE(repository.isWritable());
}

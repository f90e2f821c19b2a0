/*
 * Checks where cacheFolder points: an absolute XDG_CACHE_HOME as is, else .cache under an absolute
 * HOME; with HOME unset or empty it uses the password database's home, and a relative HOME gives
 * none. Each case sets or unsets both variables through a test::ScopedEnvironment made for that
 * pass.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "posix/home_folder.hpp"
#include "support/scoped_environment.hpp"

using namespace qv;
namespace fs = std::filesystem;

TEST(HomeFolder, TheCacheFolderIsAnAbsoluteXdgCacheHomeElseDotCacheInTheHomeFolder) {
  // The fallback comes from the current user's entry, so the expectations hold on any machine.
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const fs::path listed(entry->pw_dir);
  struct Case {
    const char* name;
    std::optional<std::string> cache;  // XDG_CACHE_HOME; none: unset
    std::optional<std::string> home;   // HOME; none: unset
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"absolute cache", "/var/cache/someone", "/home/someone", fs::path("/var/cache/someone")},
      {"relative cache ignored", "cache", "/home/someone", fs::path("/home/someone/.cache")},
      {"dotted relative cache ignored", "./cache", "/home/someone", fs::path("/home/someone/.cache")},
      {"empty cache ignored", "", "/home/someone", fs::path("/home/someone/.cache")},
      {"no cache", std::nullopt, "/home/someone", fs::path("/home/someone/.cache")},
      {"no home: the password database's", std::nullopt, std::nullopt, listed / ".cache"},
      {"empty home: the password database's", "relative", "", listed / ".cache"},
      {"relative home: none", std::nullopt, "someone", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnvironment environment;
    // Unsetting explicitly keeps the real environment's value out of the case.
    c.cache ? environment.set("XDG_CACHE_HOME", *c.cache) : environment.unset("XDG_CACHE_HOME");
    c.home ? environment.set("HOME", *c.home) : environment.unset("HOME");
    EXPECT_EQ(cacheFolder(), c.expected);
  }
}

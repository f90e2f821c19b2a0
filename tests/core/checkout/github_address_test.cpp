/*
 * Tests GitHubAddress::parse, which takes an owner and repository name out of a git remote text,
 * and GitHubAddress::matches, which compares that pair. It also tests
 * GitHubAppInstall::installURL, which builds an app's new-installation page from an app name and
 * an optional web base. Each case table runs through one loop that streams the input into the
 * failure message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "checkout/github_address.hpp"

using namespace qv;

TEST(GitHubAddress, ReadsTheUsualRemoteForms) {
  const std::pair<std::string_view, GitHubAddress> cases[] = {
      {"https://github.com/acme/shop", {"acme", "shop"}},
      {"https://github.com/acme/shop.git", {"acme", "shop"}},
      {"https://github.com/acme/shop/", {"acme", "shop"}},
      {"https://github.com/acme/shop.git/", {"acme", "shop"}},
      {"https://www.github.com/acme/shop", {"acme", "shop"}},
      {"HTTPS://GitHub.COM/acme/shop", {"acme", "shop"}},
      {"http://github.com/acme/shop", {"acme", "shop"}},
      {"git@github.com:acme/shop.git", {"acme", "shop"}},
      {"github.com:acme/shop", {"acme", "shop"}},
      {"ssh://git@github.com:22/acme/shop.git", {"acme", "shop"}},
      {"git://github.com/acme/shop.git", {"acme", "shop"}},
      {" \t https://github.com/acme/shop.git\r\n", {"acme", "shop"}},
      {"\xE2\x80\xA8git@github.com:acme/shop\xC2\x85", {"acme", "shop"}},
      {"https://user:pw@github.com:443/Octo-Org/Widgets.git/", {"Octo-Org", "Widgets"}},
      {"git@GitHub.com:Octo-Org/widgets", {"Octo-Org", "widgets"}},
      {"https://github.com/acme/shop.GIT", {"acme", "shop.GIT"}},  // ".git" is dropped in that letter case only
      {"https://github.com/acme/shop.git.git", {"acme", "shop.git"}},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(GitHubAddress::parse(text), address) << text;
}

TEST(GitHubAddress, RefusesEverythingElse) {
  // Each of these is refused: empty or blank input, other hosts (including ones that only begin or
  // end like github.com), ftp and file schemes, a host with no path or with a slash instead of a
  // colon, local paths holding a colon, a missing owner or repository, extra segments, doubled or
  // leading slashes, and a repository that is only .git.
  for (const std::string_view text : {
           "",
           " \n ",
           "https://gitlab.com/acme/shop",
           "ssh://git@git.example.com/acme/shop",
           "git@github.com.evil.example:acme/shop",
           "https://notgithub.com/acme/shop",
           "ftp://github.com/acme/shop",
           "file://github.com/acme/shop",
           "https://github.com",
           "github.com/acme/shop",
           "/home/me/repos:x/shop",
           "./a:b/acme/shop",
           "https://github.com/acme",
           "git@github.com:acme",
           "https://github.com/acme/shop/blob/main/README.md",
           "https://github.com/acme//shop",
           "git@github.com:acme/shop/extra.git",
           "git@github.com:/acme/shop",
           "https://github.com//shop",
           "https://github.com/acme/.git",
           "https://github.com/acme/shop//",
       }) {
    EXPECT_EQ(GitHubAddress::parse(text), std::nullopt) << text;
  }
}

TEST(GitHubAddress, WebHostIsConfiguration) {
  EXPECT_EQ(GitHubAddress::parse("git@GHE.Example.com:acme/shop", "ghe.example.com"), (GitHubAddress{"acme", "shop"}));
  EXPECT_EQ(GitHubAddress::parse("https://www.ghe.example.com/acme/shop", "GHE.example.com"), (GitHubAddress{"acme", "shop"}));
  EXPECT_EQ(GitHubAddress::parse("https://github.com/acme/shop", "ghe.example.com"), std::nullopt);
}

TEST(GitHubAddress, MatchesWithoutLetterCaseButEqualityKeepsIt) {
  const GitHubAddress address{"Acme", "Shop"};
  EXPECT_TRUE(address.matches("acme", "SHOP"));
  EXPECT_TRUE((GitHubAddress{"\xC3\x89" "cole", "x"}.matches("\xC3\xA9" "COLE", "X")));  // École, Unicode lower case
  EXPECT_FALSE(address.matches("acme", "shop2"));
  EXPECT_FALSE(address.matches("shop", "acme"));
  // Equality is case-sensitive, so an address that matches a lower-case pair is still unequal to
  // it.
  EXPECT_NE(address, (GitHubAddress{"acme", "shop"}));
}

TEST(GitHubAppInstall, InstallURL) {
  EXPECT_EQ(GitHubAppInstall::installURL("Team-Sync-01"), "https://github.com/apps/Team-Sync-01/installations/new");
  // The app name is trimmed of surrounding whitespace before it goes into the path.
  EXPECT_EQ(GitHubAppInstall::installURL(" \tteam-sync\r\n"), "https://github.com/apps/team-sync/installations/new");
  EXPECT_EQ(GitHubAppInstall::installURL("team", "https://ghe.example.com"),
            "https://ghe.example.com/apps/team/installations/new");
  // Each name here gives nullopt: a dot, space, underscore, tab, slash or question mark, a
  // non-ASCII letter, or nothing at all.
  for (const std::string_view name : {"app.name", "a b", "a_b", "\t", "", "caf\xC3\xA9", "a/b", "a?b"}) {
    EXPECT_EQ(GitHubAppInstall::installURL(name), std::nullopt) << name;
  }
  // A web base is refused when it is empty, lacks a scheme, has a scheme but no host, has a space
  // in the host, or has text before the scheme.
  for (const std::string_view web : {"", "github.com", "https://", "https://git hub.com", "1http://github.com"}) {
    EXPECT_EQ(GitHubAppInstall::installURL("team", web), std::nullopt) << web;
  }
}

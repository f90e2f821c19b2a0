#pragma once
// GitHub addresses as text: the owner and name of a repository read out of a git remote's
// address, and the page on which a person installs the application's GitHub App.

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct GitHubAddress {
  std::string owner;  // as written in the address
  std::string name;   // as written, without a trailing ".git"

  // The repository a remote address names, or none when it is no GitHub repository address.
  // Accepted: "<scheme>://[user@]host[:port]/owner/name[.git][/]" with the schemes https,
  // http, ssh and git, and the short form "[user@]host:owner/name[.git][/]"; the host is
  // `webHost` or "www." before it, in any letter case. White space around the text is ignored.
  static std::optional<GitHubAddress> parse(std::string_view text, std::string_view webHost = "github.com");

  // Owner and name equal the given ones without regard to letter case.
  bool matches(std::string_view owner, std::string_view name) const;

  // Exact, letter case included.
  friend bool operator==(const GitHubAddress&, const GitHubAddress&) = default;
};

namespace GitHubAppInstall {

// `webAddress` + "/apps/" + name + "/installations/new", for an App name of ASCII letters,
// digits and "-" (white space around it ignored); none for any other name, or when the result
// does not read as an address.
std::optional<std::string> installURL(std::string_view appName, std::string_view webAddress = "https://github.com");

}  // namespace GitHubAppInstall

}  // namespace qv

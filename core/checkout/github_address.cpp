#include "checkout/github_address.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/unicode_text.hpp"

namespace qv {

namespace {

constexpr std::array<std::string_view, 4> kSchemes{"https", "http", "ssh", "git"};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Empty pieces are kept, so "a//b" gives "a", "", "b". There is always at least one piece, which
// parse relies on when it calls back().
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// A scheme (a letter, then letters, digits, "+", "-" or "."), "://", a non-empty host, and no
// space or control character anywhere.
bool readsAsURL(std::string_view text) {
  // Any byte at or below space, or DEL, rejects the whole text.
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) return false;
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0 || !isAsciiLetter(text[0])) return false;
  const std::string_view scheme = text.substr(0, separator);
  if (!std::ranges::all_of(scheme, [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'; })) {
    return false;
  }
  const std::string_view rest = text.substr(separator + 3);
  return !rest.empty() && rest.front() != '/';
}

}  // namespace

std::optional<GitHubAddress> GitHubAddress::parse(std::string_view text, std::string_view webHost) {
  text = text::trimWhitespaceAndNewlines(text);
  if (text.empty()) return std::nullopt;

  std::string_view host;
  std::string_view path;
  if (const std::size_t separator = text.find("://"); separator != std::string_view::npos) {
    const std::string scheme = text::lowercased(text.substr(0, separator));
    if (std::ranges::find(kSchemes, scheme) == kSchemes.end()) return std::nullopt;
    const std::string_view rest = text.substr(separator + 3);
    const std::size_t slash = rest.find('/');
    // A slash must follow the host, so a URL with no path is rejected.
    if (slash == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, slash);
    path = rest.substr(slash + 1);
  } else {
    // The secure-shell short form: user@host:owner/name.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    // A slash before the colon, as in "/tmp/x:y", marks a local path rather than a host.
    if (host.find('/') != std::string_view::npos) return std::nullopt;  // a local path
    path = text.substr(colon + 1);
  }

  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  const std::string lowerHost = text::lowercased(host);
  const std::string lowerWebHost = text::lowercased(webHost);
  if (lowerHost != lowerWebHost && lowerHost != "www." + lowerWebHost) return std::nullopt;

  auto pieces = splitKeepingEmpty(path, '/');
  // One trailing slash is allowed: "o/n/" yields o and n. "o//n" keeps its empty middle piece and
  // fails the count, as does "o/n//".
  if (pieces.back().empty()) pieces.pop_back();
  if (pieces.size() != 2 || pieces[0].empty()) return std::nullopt;
  std::string_view name = pieces[1];
  // Only one suffix is removed, so "n.git.git" gives "n.git", and ".git" alone leaves an empty
  // name that is rejected.
  if (name.ends_with(".git")) name.remove_suffix(4);
  if (name.empty()) return std::nullopt;
  return GitHubAddress{std::string(pieces[0]), std::string(name)};
}

bool GitHubAddress::matches(std::string_view otherOwner, std::string_view otherName) const {
  return text::lowercased(owner) == text::lowercased(otherOwner) && text::lowercased(name) == text::lowercased(otherName);
}

// After trimming, the name may hold only ASCII letters, digits and hyphens. The web address is
// used as given, so one without a scheme fails the URL check and yields none.
std::optional<std::string> GitHubAppInstall::installURL(std::string_view appName, std::string_view webAddress) {
  const std::string_view name = text::trimWhitespaceAndNewlines(appName);
  if (name.empty()) return std::nullopt;
  if (!std::ranges::all_of(name, [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-'; })) return std::nullopt;
  std::string url = std::string(webAddress) + "/apps/" + std::string(name) + "/installations/new";
  if (!readsAsURL(url)) return std::nullopt;
  return url;
}

}  // namespace qv

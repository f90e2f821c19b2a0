#pragma once
// Opening an address in the person's browser. Views take the action through their constructor,
// so tests can see what would be opened; the application hands them `systemOpenAddress()`.

#include <QUrl>

#include <functional>
#include <optional>
#include <string_view>

namespace qv {

using OpenAddress = std::function<void(const QUrl&)>;

// Opens the address with the desktop's default handler (the browser for web addresses).
OpenAddress systemOpenAddress();

// An address that came from outside (GitHub's answers) as something the browser may be handed:
// a strict parse with the scheme http or https and a host; none for anything else, so a
// `file:`, custom-scheme or malformed address is never opened.
std::optional<QUrl> webAddress(std::string_view text);

// `site` with `path` appended as path components: exactly one "/" between the two, whether or
// not the site ends with one or the path starts with one.
QUrl siteAddress(std::string_view site, std::string_view path);

}  // namespace qv

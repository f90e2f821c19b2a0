#pragma once
// Opening an address in the person's browser. Views take the action through their constructor,
// so tests can see what would be opened; the application hands them `systemOpenAddress()`.

#include <QUrl>

#include <concepts>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace qv {

// Opens an address; a caller that wants to know may pass what to do when the address could not
// be opened (no browser, nothing that opens such addresses). That may be told later, once the
// desktop's opener has ended, and is called on the user-interface thread. An action that never
// fails is made from any function of the address alone.
class OpenAddress {
 public:
  using Failed = std::function<void()>;

  OpenAddress() = default;
  template <typename Open>
    requires(!std::same_as<Open, OpenAddress> && std::invocable<Open&, const QUrl&>)
  OpenAddress(Open open)  // NOLINT(google-explicit-constructor): any opener of an address serves
      : open_([open = std::move(open)](const QUrl& address, const Failed&) mutable { open(address); }) {}
  template <typename Open>
    requires(!std::same_as<Open, OpenAddress> && !std::invocable<Open&, const QUrl&> &&
             std::invocable<Open&, const QUrl&, const Failed&>)
  OpenAddress(Open open)  // NOLINT(google-explicit-constructor)
      : open_(std::move(open)) {}

  void operator()(const QUrl& address, const Failed& failed = {}) const { open_(address, failed); }
  explicit operator bool() const { return static_cast<bool>(open_); }

 private:
  std::function<void(const QUrl&, const Failed&)> open_;
};

// Opens the address with the desktop's opener (the browser for web addresses) and tells when
// the opener could not start or found nothing to open it with.
OpenAddress systemOpenAddress();

// An address that came from outside (GitHub's answers) as something the browser may be handed:
// a strict parse with the scheme http or https and a host; none for anything else, so a
// `file:`, custom-scheme or malformed address is never opened.
std::optional<QUrl> webAddress(std::string_view text);

// `site` with `path` appended as path components: exactly one "/" between the two, whether or
// not the site ends with one or the path starts with one.
QUrl siteAddress(std::string_view site, std::string_view path);

}  // namespace qv

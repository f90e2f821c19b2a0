#include "kit/open_address.hpp"

#include <QDesktopServices>
#include <QString>

namespace qv {

OpenAddress systemOpenAddress() {
  return [](const QUrl& address) { QDesktopServices::openUrl(address); };
}

std::optional<QUrl> webAddress(std::string_view text) {
  const QUrl address(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  if (!address.isValid() || address.host().isEmpty()) return std::nullopt;
  const QString scheme = address.scheme().toLower();
  if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return std::nullopt;
  return address;
}

QUrl siteAddress(std::string_view site, std::string_view path) {
  while (site.ends_with('/')) site.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  const auto text = [](std::string_view part) {
    return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
  };
  return QUrl(text(site) + QLatin1Char('/') + text(path));
}

}  // namespace qv

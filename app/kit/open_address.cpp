#include "kit/open_address.hpp"

#include <QDesktopServices>
#include <QString>

namespace qv {

OpenAddress systemOpenAddress() {
  return [](const QUrl& address) { QDesktopServices::openUrl(address); };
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

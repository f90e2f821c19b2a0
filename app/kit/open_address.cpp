#include "kit/open_address.hpp"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace qv {

OpenAddress systemOpenAddress() {
  return [](const QUrl& address, const OpenAddress::Failed& failed) {
    // The desktop's opener is run here rather than through QDesktopServices, which starts it and
    // forgets it: a desktop without a browser would show nothing at all.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
      if (!QDesktopServices::openUrl(address) && failed) failed();
      return;
    }
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({address.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The opener may wait for the browser it started; it is never stopped from here.
    QObject::connect(process, &QProcess::finished, process, [process, failed](int code, QProcess::ExitStatus status) {
      if ((status != QProcess::NormalExit || code != 0) && failed) failed();
      process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      if (failed) failed();
      process->deleteLater();
    });
    process->start();
  };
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

#pragma once
// A virtual X display for the tests that start the program: Xvfb on a free display number and
// its top-level windows listed by xwininfo.

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <functional>

namespace qv::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Xvfb writes its display number to descriptor 3 once it accepts clients.
    server_.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                          QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp "
                                                         "3>&1 >/dev/null 2>&1")});
    if (server_.waitForReadyRead(20000)) {
      const QString number = QString::fromUtf8(server_.readLine()).trimmed();
      if (!number.isEmpty()) name_ = QStringLiteral(":") + number;
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
  }

  // ":<number>"; empty when Xvfb did not start.
  const QString& name() const { return name_; }

  // The environment of a program shown on this display.
  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name_);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
  }

  // Every window of the display as xwininfo lists the tree.
  QString tree() const {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), name_, QStringLiteral("-root"),
                                            QStringLiteral("-tree")});
    info.waitForFinished(10000);
    return QString::fromUtf8(info.readAllStandardOutput());
  }
  // The windows titled exactly `title` that are mapped (viewable).
  int viewableWindows(const QString& title) const {
    int count = 0;
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") + QRegularExpression::escape(title) +
                                  QStringLiteral("\""));
    for (const QString& entry : tree().split(QLatin1Char('\n'))) {
      const auto match = line.match(entry);
      if (!match.hasMatch()) continue;
      QProcess info;
      info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), name_, QStringLiteral("-id"), match.captured(1)});
      info.waitForFinished(10000);
      if (QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("IsViewable"))) ++count;
    }
    return count;
  }

  // Polls `condition` for up to `limit`, keeping the test's event loop going.
  static bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      QTest::qWait(100);
    }
    return condition();
  }

 private:
  QProcess server_;
  QString name_;
};

}  // namespace qv::testing

#pragma once
// A virtual X display for the tests that start the program: Xvfb on a free display number of
// 1600×1000 without a window manager or tray host, its top-level windows listed and measured by
// xwininfo, and a window asked to close as a window manager's close button does.

#include <xcb/xcb.h>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace qv::testing {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Xvfb writes its display number to descriptor 3 once it accepts clients. It never resets:
    // by default it starts over each time its last client leaves, and the tests' own short
    // visits (xwininfo, a closed program) leave it so while the program is still starting, which
    // then finds no display to connect to.
    server_.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                          QStringLiteral("exec Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 "
                                                         "-nolisten tcp 3>&1 >/dev/null 2>&1")});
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
  int viewableWindows(const QString& title) const { return static_cast<int>(viewable(title).size()); }

  // Where the one viewable window titled `title` lies on the screen; none unless there is one.
  std::optional<QRect> geometry(const QString& title) const {
    const QStringList windows = viewable(title);
    if (windows.size() != 1) return std::nullopt;
    const QString shown = info(windows.front());
    const auto number = [&](const char* label) {
      const auto match = QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label))).match(shown);
      return match.captured(1).toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
  }

  // Asks the one viewable window titled `title` to close, as a window manager's close button
  // does; true once the display has taken the message. The message is awaited before the
  // connection closes: a connection closed right after sending may lose it at the display, and
  // the window then never hears of it.
  bool close(const QString& title) const {
    const QStringList windows = viewable(title);
    if (windows.size() != 1) return false;
    const auto window = static_cast<xcb_window_t>(windows.front().toUInt(nullptr, 16));
    xcb_connection_t* connection = xcb_connect(name_.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return false;
    }
    const auto atom = [&](const char* atomName) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
          connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(atomName)), atomName),
          nullptr);
      const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
      std::free(reply);
      return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&event)));
    const bool taken = error == nullptr && !xcb_connection_has_error(connection);
    std::free(error);
    xcb_disconnect(connection);
    return taken;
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
  // What xwininfo tells of the window `id`.
  QString info(const QString& id) const {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), name_, QStringLiteral("-id"), id});
    info.waitForFinished(10000);
    return QString::fromUtf8(info.readAllStandardOutput());
  }
  // The ids of the mapped windows titled exactly `title`.
  QStringList viewable(const QString& title) const {
    QStringList windows;
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") + QRegularExpression::escape(title) +
                                  QStringLiteral("\""));
    for (const QString& entry : tree().split(QLatin1Char('\n'))) {
      const auto match = line.match(entry);
      if (match.hasMatch() && info(match.captured(1)).contains(QStringLiteral("IsViewable"))) {
        windows.push_back(match.captured(1));
      }
    }
    return windows;
  }

  QProcess server_;
  QString name_;
};

}  // namespace qv::testing

#include "shell/single_instance.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

// A message: its length as 4 bytes (big-endian), then the address in UTF-8. The answer is one
// byte.
constexpr int lengthBytes = 4;
constexpr char answer = '1';

QString nativePath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

std::expected<std::filesystem::path, std::string> SingleInstance::socketPath() {
  constexpr std::string_view name = "quorvalent-instance";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::filesystem::path(runtime) / name;
  }
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error || temporary.empty()) temporary = "/tmp";
  const std::filesystem::path folder = temporary / ("quorvalent-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot make " + folder.string() + ": " + std::strerror(errno));
  }
  // Someone else may have made it first: only a real folder of ours, closed to others, will do.
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return std::unexpected("cannot read " + folder.string());
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
    return std::unexpected(folder.string() + " is not a private folder of this user");
  }
  return folder / name;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

SingleInstance::Claim SingleInstance::claim(const std::filesystem::path& path, const QString& address) {
  // Listening takes the path over even where a socket exists, so whoever is there is asked first.
  if (send(path, address)) return Claim::anotherRuns;
  // Nobody answers: no socket, or one left by a run that ended without removing it.
  const QString name = nativePath(path);
  QLocalServer::removeServer(name);
  return server_.listen(name) ? Claim::listening : Claim::failed;
}

bool SingleInstance::send(const std::filesystem::path& path, const QString& address) {
  QLocalSocket socket;
  socket.connectToServer(nativePath(path));
  const int wait = static_cast<int>(answerTime.count());
  if (!socket.waitForConnected(wait)) return false;
  const QByteArray text = address.toUtf8();
  QByteArray message(lengthBytes, '\0');
  qToBigEndian(static_cast<quint32>(text.size()), message.data());
  message += text;
  socket.write(message);
  // Whether the bytes went at once or only now, the answer tells that they arrived.
  socket.waitForBytesWritten(wait);
  if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(wait)) {
    std::fprintf(stderr, "quorvalent: no answer from the running copy (%s)\n", qPrintable(socket.errorString()));
    return false;
  }
  return socket.read(1) == QByteArray(1, answer);
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      *buffer += socket->readAll();
      if (buffer->size() < lengthBytes) return;
      const quint32 length = qFromBigEndian<quint32>(buffer->constData());
      if (length > maximumMessage) {
        socket->abort();
        return;
      }
      if (buffer->size() < lengthBytes + static_cast<qint64>(length)) return;
      const QString address = QString::fromUtf8(buffer->mid(lengthBytes, length));
      socket->write(QByteArray(1, answer));
      socket->flush();
      socket->disconnectFromServer();
      Q_EMIT received(address);
    });
  }
}

}  // namespace qv

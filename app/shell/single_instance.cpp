#include "shell/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/private_folders.hpp"
#include "platform/temporary_work_folder.hpp"
#include "posix/home_folder.hpp"

namespace qv {

namespace {

// A message: its length as 4 bytes (big-endian), then the address in UTF-8. The answer is one
// byte.
constexpr int lengthBytes = 4;
constexpr char answer = '1';

QString nativePath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Whether the process at the other end of a connected local socket runs as this user, as the
// system tells it (not as the socket file's mode suggests).
bool peerIsThisUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return descriptor >= 0 &&
         ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == ::geteuid();
}

}  // namespace

std::expected<std::filesystem::path, std::string> SingleInstance::socketPath() {
  constexpr std::string_view name = "quorvalent-instance";
  const uid_t user = ::geteuid();
  // A socket's path, with its closing zero byte, must fit the system's address of a local
  // socket; in a folder too deep for that no one could listen.
  const auto socketFits = [name](const std::filesystem::path& folder) {
    return (folder / name).native().size() < sizeof(sockaddr_un::sun_path);
  };
  // The socket's name is fixed, so its folder must also be one where no one else can add an
  // entry, not even to a sticky folder (another user's listener put there first would be
  // handed every start's address).
  const auto holdsOnlyOurs = [user](const std::filesystem::path& folder) {
    struct stat status {};
    return isChangeableOnlyByTheUser(folder) && ::stat(folder.c_str(), &status) == 0 && status.st_uid == user &&
           !anotherUserCanWriteInto(folder, status);
  };
  std::vector<std::string> refused;

  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    if (socketFits(runtime) && holdsOnlyOurs(runtime)) return std::filesystem::path(runtime) / name;
    refused.emplace_back(runtime);
  }

  // A folder of ours in the temporary folder. Others may add entries to a sticky temporary
  // folder (as /tmp is) but never move ours, so the folder is ours when we made it or find it a
  // private folder of ours; one another user made first is passed over.
  const std::filesystem::path temporary = temporaryFolder();
  const std::filesystem::path folder = temporary / ("quorvalent-" + std::to_string(user));
  if (socketFits(folder) && isChangeableOnlyByTheUser(temporary)) {
    if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user &&
        (status.st_mode & 077) == 0) {
      return folder / name;
    }
  }
  refused.push_back(folder.string());

  // Else the person's own cache folder, where work folders go too.
  if (const auto cache = cacheFolder()) {
    const std::filesystem::path ours = *cache / "quorvalent";
    if (socketFits(ours) && createPrivateFolders(ours) && holdsOnlyOurs(ours)) return ours / name;
    refused.push_back(ours.string());
  }
  std::string text = "no folder for the socket that only this user can change:";
  for (const auto& path : refused) text += " " + path;
  return std::unexpected(text);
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
  // Another user's listener gets nothing, not even the length of the address.
  if (!peerIsThisUser(socket.socketDescriptor())) {
    std::fprintf(stderr, "quorvalent: the socket %s is another user's; nothing was handed over\n", path.c_str());
    socket.abort();
    return false;
  }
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
    // Another user's process is dropped before anything is read from it or sent to it.
    if (!peerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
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

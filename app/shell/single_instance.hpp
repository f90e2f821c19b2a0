#pragma once
// One running application per person. The first process to listen on the person's own socket is
// the application; a later start hands over the address it was opened with (the sign-in
// callback), or nothing, waits for the answer and ends. The socket lives in a folder no other
// user can change or add to (see `socketPath`); both ends ask the system who the other is and
// deal only with the person's own processes. A socket left by a run that crashed is replaced.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace qv {

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // A message longer than this is dropped unread.
  static constexpr qint64 maximumMessage = 8 * 1024;
  static constexpr std::chrono::milliseconds answerTime{5000};

  // The socket's path: "quorvalent-instance" in the first usable folder of $XDG_RUNTIME_DIR (when
  // absolute), "quorvalent-<uid>" in the temporary folder (made 0700 where missing) and
  // "quorvalent" in the person's cache folder (the same). A folder is usable when it is ours,
  // no one else can write to it, no one else can change anything above it, and the socket's
  // path fits a local socket's address (107 bytes); the one in the temporary folder must also
  // be closed to others, so one another user made first is passed over. Fails with the folders
  // tried when none is usable.
  static std::expected<std::filesystem::path, std::string> socketPath();

  explicit SingleInstance(QObject* parent = nullptr);

  enum class Claim { listening, anotherRuns, failed };
  // Listens at `path`, or hands `address` (empty for none) to the process listening there.
  Claim claim(const std::filesystem::path& path, const QString& address);

  // Hands `address` to the process listening at `path` and waits for its answer; false when
  // none answered.
  static bool send(const std::filesystem::path& path, const QString& address);

  QLocalServer& server() { return server_; }

 Q_SIGNALS:
  // A later start's address; empty when it came without one.
  void received(const QString& address);

 private:
  void accept();
  QLocalServer server_;
};

}  // namespace qv

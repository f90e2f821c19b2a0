#pragma once
// One running application per person. The first process to listen on the person's own socket is
// the application; a later start hands over the address it was opened with (the sign-in
// callback), or nothing, waits for the answer and ends. The socket lives in $XDG_RUNTIME_DIR,
// else in a folder of ours in the temporary folder (0700, checked to be ours); it accepts only
// the person's own processes. A socket left by a run that crashed is replaced.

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

  // The socket's path: "quorvalent-instance" in $XDG_RUNTIME_DIR when it is an absolute path,
  // else in "quorvalent-<uid>" of the temporary folder, made 0700 where missing. Fails with
  // the reason when that folder is not a directory of ours that only we can enter.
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

#pragma once
// An in-memory backend that logs its layer and sync-state calls ("readSettings organization
// statusline", "readSyncStates hooks", "recordSync agents", "saveSettings repository mcp",
// "storeLanguages") and fails the one call whose log line is `failing` with `error`, after
// logging it and running `onCall` with the line on the caller's thread (a test may hold a call
// there). Everything else goes to the in-memory backend.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "support/forwarding_backend.hpp"

namespace qv::testing {

class LoggingBackend final : public test::ForwardingBackend {
 public:
  LoggingBackend() : LoggingBackend(InMemoryBackend::create()) {}
  explicit LoggingBackend(std::shared_ptr<InMemoryBackend> memory)
      : ForwardingBackend(memory), memory(std::move(memory)) {}

  std::shared_ptr<InMemoryBackend> memory;
  std::optional<std::string> failing;
  BackendError error = BackendError::unexpected("the backend is down");
  std::function<void(const std::string& line)> onCall;

  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) override {
    if (fails("readSettings " + text(target.scope) + " " + text(kind))) return std::unexpected(error);
    return memory->readSettings(target, kind);
  }
  BackendResult<std::optional<SyncState>> readSyncStates(const UUID& repositoryId, SettingsKind kind) override {
    if (fails("readSyncStates " + text(kind))) return std::unexpected(error);
    return memory->readSyncStates(repositoryId, kind);
  }
  BackendResult<void> recordSync(const SyncState& state) override {
    if (fails("recordSync " + text(state.kind))) return std::unexpected(error);
    return memory->recordSync(state);
  }
  BackendResult<void> storeLanguages(const LanguageBytes& languages, const UUID& repositoryId) override {
    if (fails("storeLanguages")) return std::unexpected(error);
    return memory->storeLanguages(languages, repositoryId);
  }
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override {
    if (fails("saveSettings " + text(layer.target.scope) + " " + text(layer.kind))) return std::unexpected(error);
    return memory->saveSettings(layer);
  }


 private:
  template <class T>
  static std::string text(T value) {
    return std::string(RawCases<T>::texts[static_cast<std::size_t>(value)]);
  }
  bool fails(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    }
    if (onCall) onCall(line);
    return failing == line;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace qv::testing

#pragma once
// An in-memory backend that logs the calls the writes make, with the names the test gave the
// ids ("readSettings organization acme statusline", "listRepositories a"), and fails any call
// whose log line the test chose, after logging it.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/in_memory_backend.hpp"
#include "support/forwarding_backend.hpp"

namespace qv::testing {

class CallLogBackend final : public test::ForwardingBackend {
 public:
  explicit CallLogBackend(std::shared_ptr<InMemoryBackend> memory)
      : ForwardingBackend(memory), memory(std::move(memory)) {}

  std::shared_ptr<InMemoryBackend> memory;

  void name(const UUID& id, std::string name) {
    std::lock_guard lock(mutex_);
    names_[id] = std::move(name);
  }
  void failOn(std::string line, BackendError error) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign(std::move(line), std::move(error));
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  BackendResult<std::vector<Project>> listProjects(const UUID& organizationId) override {
    if (auto error = logged("listProjects " + nameOf(organizationId))) return std::unexpected(*error);
    return inner->listProjects(organizationId);
  }
  BackendResult<std::vector<ManagedRepository>> listRepositories(const UUID& projectId) override {
    if (auto error = logged("listRepositories " + nameOf(projectId))) return std::unexpected(*error);
    return inner->listRepositories(projectId);
  }
  BackendResult<SettingsLayer> readSettings(const LayerTarget& target, SettingsKind kind) override {
    if (auto error = logged("readSettings " + text(target.scope) + " " + nameOf(target.id) + " " + text(kind))) {
      return std::unexpected(*error);
    }
    return inner->readSettings(target, kind);
  }
  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override {
    if (auto error = logged("saveSettings " + text(layer.kind) + " " + std::to_string(layer.version))) {
      return std::unexpected(*error);
    }
    return inner->saveSettings(layer);
  }
  BackendResult<void> registerDevice(const DeviceRegistration& registration) override {
    if (auto error = logged("registerDevice " + registration.platform)) return std::unexpected(*error);
    return inner->registerDevice(registration);
  }
  BackendResult<void> reportDeviceFile(const DeviceReport& report, SettingsKind kind, const UUID& deviceId) override {
    if (auto error = logged("reportDeviceFile " + text(kind))) return std::unexpected(*error);
    return inner->reportDeviceFile(report, kind, deviceId);
  }

 private:
  template <class T>
  static std::string text(T value) {
    return std::string(RawCases<T>::texts[static_cast<std::size_t>(value)]);
  }
  std::string nameOf(const UUID& id) const {
    std::lock_guard lock(mutex_);
    const auto found = names_.find(id);
    return found != names_.end() ? found->second : id.text();
  }
  std::optional<BackendError> logged(std::string line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
    const auto failure = failures_.find(line);
    if (failure == failures_.end()) return std::nullopt;
    return failure->second;
  }

  mutable std::mutex mutex_;
  std::map<UUID, std::string> names_;
  std::map<std::string, BackendError> failures_;
  std::vector<std::string> log_;
};

}  // namespace qv::testing

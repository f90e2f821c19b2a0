#pragma once
// A backend on which someone else saves a layer between this application's read and its save:
// while armed, the next save is preceded by a save of the stored layer as it stands, so the
// version the application read is no longer the stored one.

#include <memory>

#include "support/forwarding_backend.hpp"

namespace qv::testing {

class SavedMeanwhileBackend final : public test::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;

  bool armed = false;

  BackendResult<SettingsLayer> saveSettings(const SettingsLayer& layer) override {
    if (armed) {
      armed = false;
      auto stored = inner->readSettings(layer.target, layer.kind);
      if (stored) (void)inner->saveSettings(*stored);
    }
    return inner->saveSettings(layer);
  }
};

}  // namespace qv::testing

#pragma once
// The person's own settings on a temporary home folder with real files, the device store on a
// SQLite file beside it, a signed-in in-memory backend behind a recorder that can fail a chosen
// call, and the real editor of the account's settings layer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "../support/recording_backend.hpp"
#include "../support/saved_meanwhile_backend.hpp"
#include "editor/layer_editor_model.hpp"
#include "runtime/tasks.hpp"
#include "support/temporary_folder.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv::testing {

inline JSONObject object(std::string_view text) {
  auto parsed = JSONObject::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : JSONObject();
}

inline std::string noticeText(const std::optional<Notice>& notice) { return notice ? notice->text : "(none)"; }

class OwnSettingsFixture : public ::testing::Test {
 protected:
  test::TemporaryFolder root;
  std::filesystem::path home = root.path() / "home";
  std::filesystem::path settingsFile = home / ".claude" / "settings.json";
  Account account{UUID::random(), "ana@example.com", std::nullopt};
  std::shared_ptr<RecordingBackend> recorder = std::make_shared<RecordingBackend>(InMemoryBackend::create(account));
  // What the models talk to: the recorder, with someone else's save slipped in when armed.
  std::shared_ptr<SavedMeanwhileBackend> backend = std::make_shared<SavedMeanwhileBackend>(recorder);
  DeviceStore device = *DeviceStore::open(root.path() / "device" / "device.sqlite");
  LayerTarget target = LayerTarget::user(account.id);
  InlineTasks tasks;
  std::shared_ptr<LayerEditorModel> editor =
      std::make_shared<LayerEditorModel>(target, SettingsKind::settings, backend, tasks, SettingsCatalog::shared());

  UserSettingsSync sync() {
    return UserSettingsSync{backend,
                            SettingsFileStore(root.path() / "backups",
                                              [] { return SystemTime(std::chrono::seconds(1'750'000'000)); }),
                            device,
                            SettingsCatalog::shared(),
                            settingsFile,
                            ThisDevice{"Ana's laptop", "1.2.3"},
                            [] { return SystemTime(std::chrono::seconds(1'750'000'000)); }};
  }

  void putLayer(SettingsKind kind, std::string_view content, std::int64_t version = 1) {
    recorder->inner->putLayer({target, kind, object(content), version, std::nullopt});
  }
  SettingsLayer storedLayer(SettingsKind kind = SettingsKind::settings) {
    return recorder->inner->readSettings(target, kind).value();
  }
  void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

}  // namespace qv::testing

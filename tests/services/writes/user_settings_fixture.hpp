#pragma once
// A temporary home folder with real files, the device store on a SQLite file beside it and an
// in-memory backend signed in and logged, around one user settings sync.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "services/writes/call_log_backend.hpp"
#include "support/temporary_folder.hpp"
#include "writes/user_settings_sync.hpp"

namespace qv::testing {

inline JSONObject object(std::string_view text) {
  auto parsed = JSONObject::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : JSONObject();
}

inline std::string describe(const UserSyncError& error) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SyncError>) return "sync error " + std::to_string(static_cast<int>(value.kind));
        if constexpr (std::is_same_v<T, BackendError>) return "backend error " + value.text;
        if constexpr (std::is_same_v<T, SettingsFileStoreError>) return "file store: " + value.message();
        if constexpr (std::is_same_v<T, DeviceStoreError>) return "device store error";
      },
      error);
}

class UserSettingsFixture : public ::testing::Test {
 protected:
  test::TemporaryFolder root;
  std::filesystem::path home = root.path() / "home";
  std::filesystem::path claude = home / ".claude";
  std::filesystem::path settingsFile = claude / "settings.json";
  std::filesystem::path folder = claude / "quorvalent";
  Account account{UUID::random(), "ana@example.com", std::nullopt};
  std::shared_ptr<CallLogBackend> backend = std::make_shared<CallLogBackend>(InMemoryBackend::create(account));
  DeviceStore device = *DeviceStore::open(root.path() / "device" / "device.sqlite");
  SystemTime clock = SystemTime(std::chrono::seconds(1'750'000'000));
  SettingsFileStore::StepFault fault;  // set by a test to make a step of the file store fail

  UserSettingsSync sync() {
    return UserSettingsSync{backend,
                            SettingsFileStore(
                                root.path() / "backups", [this] { return clock; },
                                [this](SettingsFileStep step, const std::filesystem::path& path) {
                                  return fault ? fault(step, path) : std::error_code();
                                }),
                            device,
                            SettingsCatalog::shared(),
                            settingsFile,
                            ThisDevice{"Ana's laptop", "1.2.3"},
                            [this] { return clock; }};
  }

  void signOut() { ASSERT_TRUE(backend->memory->signOut()); }

  void putLayer(SettingsKind kind, std::string_view content, std::int64_t version = 1) {
    backend->memory->putLayer({LayerTarget::user(account.id), kind, object(content), version, std::nullopt});
  }

  static void write(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::optional<std::string> contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  static unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  UserSettingsSync::Review review() {
    auto reviewed = sync().review();
    EXPECT_TRUE(reviewed) << describe(reviewed.error());
    return reviewed ? std::move(*reviewed) : UserSettingsSync::Review{};
  }
};

}  // namespace qv::testing

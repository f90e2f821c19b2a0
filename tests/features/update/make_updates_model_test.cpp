#include "update/make_updates_model.hpp"

#include <gtest/gtest.h>

#include "text/base64.hpp"
#include "support/update/update_fakes.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

const fs::path bundle = "/home/ana/Apps/Quorvalent.app";

std::string keyOf(std::size_t bytes) { return text::base64Encoded(std::string(bytes, '\x5a')); }

JSONObject validInfo() {
  return {{"CFBundleIdentifier", "com.quorvalent.mac"},
          {"CFBundleShortVersionString", "2.1.0"},
          {"CFBundleVersion", "41"},
          {"QVTUpdateFeedURL", "https://downloads.quorvalent.com/feed.json"},
          {"QVTUpdatePublicKey", keyOf(32)},
          {"QVTUpdateTeam", "QV4TEAM"}};
}

UpdaterEnvironment recorded() {
  return UpdaterEnvironment{std::make_shared<InlineTasks>(), std::make_shared<RecordedWait>(),
                            std::make_shared<test::RecordingRelauncher>(), 4242, {}};
}

std::shared_ptr<UpdatesModel> make(const JSONObject& info, std::optional<fs::path> in = bundle) {
  return makeUpdatesModel(info, in, recorded());
}

}  // namespace

TEST(MakeUpdatesModel, NoUpdaterWithoutEveryValidKeyOrABundle) {
  struct Case {
    std::string name;
    std::string key;
    std::optional<JSONValue> value;  // none removes the key
  };
  const std::string key = keyOf(32);
  const std::vector<Case> cases = {
      {"no feed", "QVTUpdateFeedURL", std::nullopt},
      {"an http feed", "QVTUpdateFeedURL", "http://downloads.quorvalent.com/feed.json"},
      {"an upper-case scheme", "QVTUpdateFeedURL", "HTTPS://downloads.quorvalent.com/feed.json"},
      {"a feed without host", "QVTUpdateFeedURL", "https:/feed.json"},
      {"a feed that is no text", "QVTUpdateFeedURL", JSONValue(JSONNumber::fromInteger(1))},
      {"a key that is not Base64", "QVTUpdatePublicKey", "not a key!"},
      {"a key of 31 bytes", "QVTUpdatePublicKey", keyOf(31)},
      {"a key of 33 bytes", "QVTUpdatePublicKey", keyOf(33)},
      {"a key with a line break inside", "QVTUpdatePublicKey", key.substr(0, 20) + "\n" + key.substr(20)},
      {"a blank team", "QVTUpdateTeam", " \t\n"},
      {"no identifier", "CFBundleIdentifier", std::nullopt},
      {"the identifier ..", "CFBundleIdentifier", ".."},
      {"the identifier .", "CFBundleIdentifier", "."},
      {"an identifier with a slash", "CFBundleIdentifier", "com.quorvalent/../../.."},
      {"an identifier with a NUL", "CFBundleIdentifier", std::string("com\0x", 5)},
      {"the build 1.2", "CFBundleVersion", "1.2"},
      {"an empty build", "CFBundleVersion", ""},
      {"a build beyond 64 bits", "CFBundleVersion", "9223372036854775808"},
      {"a build that is only a sign", "CFBundleVersion", "-"},
      {"a build with two signs", "CFBundleVersion", "+-5"},
  };
  for (const Case& c : cases) {
    JSONObject info = validInfo();
    info.setValue(c.value, c.key);
    EXPECT_EQ(make(info), nullptr) << c.name;
  }
  EXPECT_NE(make(validInfo()), nullptr);
  EXPECT_EQ(make(validInfo(), std::nullopt), nullptr) << "a program outside a bundle";
}

TEST(MakeUpdatesModel, TakesTheRunningFactsAndTheDownloadPageFromTheKeys) {
  JSONObject info = validInfo();
  info.setValue(JSONValue(" 42 "), "CFBundleVersion");
  const auto model = make(info);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->running(), (UpdatesModel::Running{"2.1.0", 42, SystemVersion::current(), bundle, 4242}));
  EXPECT_EQ(model->downloadPage(), QUrl("https://quorvalent.com/download"));
  EXPECT_EQ(model->state(), UpdatesModel::State(UpdatesModel::State::idle{}));

  const std::vector<std::pair<std::string, std::string>> sites = {
      {"https://example.org/product", "https://example.org/product/download"},
      {"https://example.org/product/", "https://example.org/product/download"},
      {"https://example.org", "https://example.org/download"},
      {"no address", "https://quorvalent.com/download"},
  };
  for (const auto& [site, page] : sites) {
    info.setValue(JSONValue(site), "QVTSiteURL");
    EXPECT_EQ(make(info)->downloadPage(), QUrl(QString::fromStdString(page))) << site;
  }

  info.setValue(std::nullopt, "CFBundleShortVersionString");
  info.setValue(JSONValue("-3"), "CFBundleVersion");
  const auto bare = make(info);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->running().version, "");
  EXPECT_EQ(bare->running().build, -3);
}

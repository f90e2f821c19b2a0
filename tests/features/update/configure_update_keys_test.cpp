// The configure command writes the update keys a build's updater is made from, and refuses by
// name a feed or key the updater would not take, changing nothing.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temporary_folder.hpp"
#include "support/update/signing_kit.hpp"
#include "text/base64.hpp"
#include "update/make_updates_model.hpp"
#include "support/update/update_fakes.hpp"

using namespace qv;
using qv::test::readFile;
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

TEST(ConfigureUpdateKeys, WritesTheKeysTheUpdaterIsMadeFromAndRefusesBadOnes) {
  test::TemporaryFolder folder;
  const fs::path build = folder.path() / "build";
  const fs::path output = folder.path() / "output.txt";
  const auto run = [&](const std::string& command) {
    return std::system((command + " >" + quoted(output) + " 2>&1").c_str());
  };
  const auto configure = [&](const std::string& options) {
    return run("QV_BUILD_DIR=" + quoted(build) + " " QV_SOURCE_ROOT "/scripts/configure-build-info " + options);
  };
  ASSERT_EQ(run("cmake -S " QV_SOURCE_ROOT "/tests/features/shell/build_info_project -B " + quoted(build) + " -G Ninja"), 0)
      << readFile(output);

  const std::string key = text::base64Encoded(std::string(32, '\x7f'));
  ASSERT_EQ(configure("--update-feed-url ' https://downloads.quorvalent.com/feed.json ' --update-public-key " + key +
                      " --update-team QV4TEAM"),
            0)
      << readFile(output);
  ASSERT_EQ(run("cmake --build " + quoted(build)), 0) << readFile(output);
  ASSERT_EQ(run(quoted(build / "print_build_info")), 0);
  const JSONObject info = JSONObject::parse(readFile(output)).value_or(JSONObject{});
  EXPECT_EQ(*info.getValue("CFBundleIdentifier"), JSONValue("com.quorvalent.mac"));
  EXPECT_NE(makeUpdatesModel(info, fs::path("/opt/Quorvalent.app"),
                             UpdaterEnvironment{std::make_shared<InlineTasks>(), std::make_shared<RecordedWait>(),
                                                std::make_shared<test::RecordingRelauncher>(), 1, {}}),
            nullptr);

  const std::string cache = readFile(build / "CMakeCache.txt");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--update-feed-url http://downloads.quorvalent.com/feed.json", "QVTUpdateFeedURL"},
      {"--update-feed-url HTTPS://downloads.quorvalent.com/feed.json", "QVTUpdateFeedURL"},
      {"--update-public-key " + text::base64Encoded(std::string(31, 'k')), "QVTUpdatePublicKey"},
      {"--update-public-key " + text::base64Encoded(std::string(33, 'k')), "QVTUpdatePublicKey"},
      {"--update-public-key 'not a key'", "QVTUpdatePublicKey"},
  };
  for (const auto& [options, name] : refused) {
    EXPECT_NE(configure(options + " --update-team Other"), 0) << options;
    EXPECT_NE(readFile(output).find(name), std::string::npos) << readFile(output);
  }
  EXPECT_EQ(readFile(build / "CMakeCache.txt"), cache);
}

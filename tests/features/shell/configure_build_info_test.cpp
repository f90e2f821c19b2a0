/*
 * Runs scripts/configure-build-info through the shell against a scratch CMake build of a small
 * project, then rebuilds it and reads back the build information the rebuilt program prints. Each
 * test calls makeBuild first, then configure with options, then embedded to build and print. Every
 * command writes both streams into one output file, and the next command overwrites it, so that
 * file must be read before the next run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app_configuration.hpp"
#include "shell/startup.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Wraps the path in single quotes so that spaces in the temporary folder survive the shell.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The configure command over a scratch build of a small project that embeds the build
// information as the application does.
class ConfigureBuildInfoTest : public ::testing::Test {
 protected:
  test::TemporaryFolder folder;
  fs::path build = folder.path() / "build";
  fs::path output = folder.path() / "output.txt";

  int run(const std::string& command) {
    // Each run replaces what the previous run wrote to `output`; std::system's raw status is only
    // ever compared with zero.
    return std::system((command + " >" + quoted(output) + " 2>&1").c_str());
  }
  // `clientID` is the environment's QVT_GITHUB_CLIENT_ID; none leaves it unset.
  int configure(const std::string& options, const std::string& clientID = {}) {
    // With no id, `env -u` removes any QVT_GITHUB_CLIENT_ID inherited from the test runner, so it
    // cannot reach the script.
    const std::string environment = clientID.empty() ? "env -u QVT_GITHUB_CLIENT_ID" : "QVT_GITHUB_CLIENT_ID=" + clientID;
    // QV_SOURCE_ROOT is a string literal pasted next to its neighbour; QV_BUILD_DIR points the
    // script at the scratch build.
    return run(environment + " QV_BUILD_DIR=" + quoted(build) + " " QV_SOURCE_ROOT "/scripts/configure-build-info " +
               options);
  }
  void makeBuild() {
    // ASSERT inside a void helper only returns from the helper, so the calling test goes on after
    // a failed cmake configure.
    ASSERT_EQ(run("cmake -S " QV_SOURCE_ROOT "/tests/features/shell/build_info_project -B " + quoted(build) +
                  " -G Ninja"),
              0)
        << readFile(output);
  }
  // The information the rebuilt program embeds.
  JSONObject embedded() {
    // Building again makes the embedded resource reflect what configure just wrote.
    EXPECT_EQ(run("cmake --build " + quoted(build)), 0) << readFile(output);
    EXPECT_EQ(run(quoted(build / "print_build_info")), 0);
    // Output that does not parse becomes an empty object, so the comparisons that follow fail
    // rather than the test crashing.
    return JSONObject::parse(readFile(output)).value_or(JSONObject{});
  }
};

TEST_F(ConfigureBuildInfoTest, WritesTheGivenValuesKeepsTheOthersAndRefusesAnAddressWithoutHost) {
  makeBuild();
  // The key holds a space and double quotes, single-quoted for the shell, so the check shows it is
  // stored and read back verbatim.
  ASSERT_EQ(configure("--supabase-url https://q.test --supabase-key 'anon \"key\"' --site-url https://site.test "
                      "--github-client-id Iv1.abc"),
            0)
      << readFile(output);
  JSONObject info = embedded();
  EXPECT_EQ(AppConfiguration::load(info),
            (AppConfiguration{QUrl("https://q.test"), "anon \"key\"", "Iv1.abc", "", QUrl("https://site.test")}));
  // A value that configure was not given keeps the project's own.
  EXPECT_EQ(*info.getValue("CFBundleShortVersionString"), JSONValue("3.4.5"));

  // Only the site changes; the values from the first run stay, and the trailing slash is kept.
  ASSERT_EQ(configure("--site-url https://other.test/"), 0) << readFile(output);
  EXPECT_EQ(AppConfiguration::load(embedded()),
            (AppConfiguration{QUrl("https://q.test"), "anon \"key\"", "Iv1.abc", "", QUrl("https://other.test/")}));

  // Snapshot of the cache, so the check below can show that refused runs leave it byte for byte.
  const std::string cache = readFile(build / "CMakeCache.txt");
  for (const char* refused : {"--supabase-url example.com", "--site-url https://", "--supabase-url ' '"}) {
    EXPECT_NE(configure(std::string(refused) + " --supabase-key changed"), 0) << refused;
    // The error must name the refused key: QVTSiteURL when the option mentions site, otherwise
    // QVTSupabaseURL.
    EXPECT_NE(readFile(output).find(std::string(refused).find("site") != std::string::npos ? "QVTSiteURL"
                                                                                             : "QVTSupabaseURL"),
              std::string::npos)
        << readFile(output);
  }
  // Not even the valid --supabase-key given alongside was written.
  EXPECT_EQ(readFile(build / "CMakeCache.txt"), cache);
}

TEST_F(ConfigureBuildInfoTest, TakesTheClientIdFromTheEnvironmentOnlyWhenNoOptionGivesIt) {
  makeBuild();
  // No --github-client-id option is given, so the environment's Iv1.env is stored.
  ASSERT_EQ(configure("--supabase-url https://q.test --supabase-key k --site-url https://site.test", "Iv1.env"), 0)
      << readFile(output);
  EXPECT_EQ(AppConfiguration::load(embedded()).value().gitHubClientID, "Iv1.env");
  // An option wins over the environment.
  ASSERT_EQ(configure("--github-client-id Iv1.option", "Iv1.env"), 0) << readFile(output);
  EXPECT_EQ(AppConfiguration::load(embedded()).value().gitHubClientID, "Iv1.option");
  // Unset: the stored id stays.
  ASSERT_EQ(configure("--site-url https://other.test"), 0) << readFile(output);
  EXPECT_EQ(AppConfiguration::load(embedded()).value().gitHubClientID, "Iv1.option");
}

TEST_F(ConfigureBuildInfoTest, TheCommandTheStartUpFailureNamesWritesTheMissingValues) {
  makeBuild();
  // Only the key is written, so both addresses are missing and start-up fails.
  ASSERT_EQ(configure("--supabase-key anon"), 0) << readFile(output);
  Startup::Environment environment;
  environment.info = embedded();
  Startup startup(std::move(environment));
  // get_if gives null for any outcome other than Failed, which the assert then catches.
  const auto* failed = std::get_if<Startup::Failed>(&startup.outcome());
  ASSERT_TRUE(failed);
  // The command between the backticks, each ellipsis given a value.
  const std::size_t start = failed->text.find('`') + 1;
  // Takes the text between the first two backticks, e.g. `scripts/configure-build-info
  // --supabase-url … --site-url …`.
  std::string command = failed->text.substr(start, failed->text.find('`', start) - start);
  ASSERT_TRUE(command.starts_with("scripts/configure-build-info ")) << command;
  // Drops the script name and keeps only its options.
  std::string options = command.substr(command.find(' ') + 1);
  // Fills the ellipses in order: the Supabase URL first, then the site URL, matching the order of
  // the options in the failure text.
  for (const char* value : {"https://q.test", "https://site.test"}) {
    const std::size_t ellipsis = options.find("\u2026");
    ASSERT_NE(ellipsis, std::string::npos) << options;
    // The ellipsis is replaced by its UTF-8 byte length, which is three, not by one character.
    options.replace(ellipsis, std::string_view("\u2026").size(), value);
  }
  EXPECT_EQ(options.find("\u2026"), std::string::npos) << options;
  ASSERT_EQ(configure(options), 0) << readFile(output);
  // The key from the first run is kept alongside the two filled-in addresses.
  EXPECT_EQ(AppConfiguration::load(embedded()),
            (AppConfiguration{QUrl("https://q.test"), "anon", "", "", QUrl("https://site.test")}));
}

}  // namespace

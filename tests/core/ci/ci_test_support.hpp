#pragma once
// Small helpers shared by the CI tests: JSON from text, and running a script under node.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "json/json_value.hpp"

namespace qv::testing {

inline JSONValue json(std::string_view text) {
  auto value = JSONValue::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : JSONValue();
}

// A value parsed from text that lives until the end of the test program, for the APIs that
// take a JavaScript value as a pointer.
inline const JSONValue* held(std::string_view text) {
  static std::deque<JSONValue> values;
  return &values.emplace_back(json(text));
}

inline JSONObject object(std::string_view text) {
  auto value = JSONObject::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : JSONObject();
}

inline bool hasProgram(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// True in a CI run, where scripts/bootstrap has installed every test oracle.
inline bool inCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace qv::testing

// A test oracle that is not installed skips the test on a developer's machine; in CI it fails
// the test, saying what is missing, so that a green run always means the oracle ran.
#define QV_REQUIRE_ORACLE(present, what)                                                          \
  if (!(present)) {                                                                             \
    if (::qv::testing::inCI()) GTEST_FAIL() << (what) << ": scripts/bootstrap should have installed it"; \
    GTEST_SKIP() << (what) << " (scripts/bootstrap installs it)";                                \
  }

namespace qv::testing {

// A folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-ci-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, std::string_view text) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Runs a command and returns what it printed, or none when it could not run or failed.
inline std::optional<std::string> capture(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Runs a node script with one input file; its output, or none when node failed.
inline std::optional<std::string> runNode(std::string_view script, std::string_view input) {
  TemporaryFolder folder;
  const auto scriptFile = folder.write("script.js", script);
  const auto inputFile = folder.write("input.txt", input);
  return capture("node " + scriptFile.string() + " " + inputFile.string());
}

}  // namespace qv::testing

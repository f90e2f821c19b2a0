#pragma once
// A temporary folder for tests with real git: HOME and the global git configuration point at
// empty ones inside it, the system's configuration is off and commits get a fixed author, so
// the machine's own git settings stay out. Everything is put back and removed when it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process_runner.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

namespace qv::test {

class GitSandbox {
 public:
  GitSandbox() {
    std::filesystem::create_directories(root() / "home");
    std::ofstream(root() / "home" / "gitconfig");
    environment_.set("HOME", (root() / "home").string());
    environment_.set("GIT_CONFIG_GLOBAL", (root() / "home" / "gitconfig").string());
    environment_.set("GIT_CONFIG_NOSYSTEM", "1");
    for (const char* who : {"AUTHOR", "COMMITTER"}) {
      environment_.set(std::string("GIT_") + who + "_NAME", "Test");
      environment_.set(std::string("GIT_") + who + "_EMAIL", "test@example.com");
    }
  }

  const std::filesystem::path& root() const { return folder_.path(); }

  // Runs a shell script in `in` that must succeed; its output without the final line break.
  std::string sh(const std::filesystem::path& in, const std::string& script) {
    const auto result = shell_.run("/bin/sh", {"-c", script}, in, {}, std::chrono::seconds(60));
    EXPECT_TRUE(result && result->status == 0) << script << "\n" << (result ? result->errors : "cannot start");
    std::string output = result ? result->output : "";
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

 private:
  TemporaryFolder folder_;
  ScopedEnvironment environment_;
  ProcessRunner shell_;
};

}  // namespace qv::test

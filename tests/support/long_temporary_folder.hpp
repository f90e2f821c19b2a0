#pragma once
// The system's temporary folder moved, for as long as this lives, into a fresh folder whose name
// is one word longer than any line a page shows: whatever a test makes under the temporary folder
// (a home folder, a settings file, repositories) then has a path as long as a person's may be. A
// test run again by its own program (on a small screen) gets the long folder handed down and
// keeps it.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/scoped_environment.hpp"

namespace qv::test {

class LongTemporaryFolder {
 public:
  LongTemporaryFolder() {
    const std::filesystem::path now = std::filesystem::temp_directory_path();
    if (now.filename().string().starts_with(name)) return;
    std::string pattern = (now / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    made_ = std::filesystem::canonical(pattern);
    environment_.set("TMPDIR", made_.string());
  }
  LongTemporaryFolder(const LongTemporaryFolder&) = delete;
  LongTemporaryFolder& operator=(const LongTemporaryFolder&) = delete;
  ~LongTemporaryFolder() {
    if (made_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(made_, ignored);
  }

 private:
  // 110 characters.
  static constexpr const char* name =
      "SharedTemporaryFilesOfTheDevelopmentTeamKeptOnTheNetworkDriveOfTheBuildingWithALongNameNobodyShortenedYetAtAll";

  std::filesystem::path made_;
  ScopedEnvironment environment_;
};

}  // namespace qv::test

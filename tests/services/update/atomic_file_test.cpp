#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temporary_folder.hpp"
#include "support/update/signing_kit.hpp"
#include "update/atomic_file.hpp"

using namespace qv;
using qv::test::TemporaryFolder;
namespace fs = std::filesystem;

// Signed images and signatures are read by others (0644) and the downloaded image by the person
// alone (0600): the file gets the mode it is given, whatever the umask and whatever file it
// replaces.
TEST(WriteFileAtomically, GivesTheFileTheModeItIsGiven) {
  TemporaryFolder folder;
  struct StrictUmask {
    mode_t before = ::umask(077);
    ~StrictUmask() { ::umask(before); }
  } strictUmask;
  for (const auto& [name, mode] : {std::pair{"0644", mode_t{0644}}, {"0755", mode_t{0755}}, {"0600", mode_t{0600}}}) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(name) + (replacing ? " over a file of another mode" : " as a new file"));
      const fs::path file = folder.path() / (std::string(name) + (replacing ? "-replacing" : ""));
      if (replacing) test::writeFile(file, "before", mode == 0600 ? 0644 : 0600);

      ASSERT_TRUE(writeFileAtomically(file, {"first ", "second"}, mode));

      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
      EXPECT_EQ(test::readFile(file), "first second");
    }
  }
  // Nothing but the files themselves: no staged file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 6);
}

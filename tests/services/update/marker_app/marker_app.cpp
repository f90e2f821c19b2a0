// A stand-in for the application in relaunch tests. Installed as `bin/quorvalent` of a bundle,
// it writes to the file named by QV_TEST_MARKER which build of which bundle started, whether it
// leads its own session and which descriptors it was given; it also writes to its standard
// output and error, so a test can tell where they went.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "json/json_value.hpp"
#include "update/app_relauncher.hpp"

namespace fs = std::filesystem;

int main() {
  std::puts("marker app output");
  std::fputs("marker app errors\n", stderr);
  const char* marker = std::getenv("QV_TEST_MARKER");
  if (marker == nullptr) return 1;

  std::string text;
  if (const auto bundle = qv::RunningBundle::current()) {
    std::ifstream in(*bundle / "build-info.json");
    const auto info = qv::JSONValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    const qv::JSONValue* build = info && info->ifObject() ? info->ifObject()->getValue("CFBundleVersion") : nullptr;
    text = "build " + (build && build->isString() ? build->ifString()->str() : std::string("?")) + " of " + bundle->string();
  } else {
    text = "no bundle";
  }
  text += getsid(0) == getpid() ? "\nsession leader" : "\nin another session";
  text += "\ndescriptors";
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) text += " " + std::to_string(fd);
  }
  text += "\n";
  // Written whole under a temporary name, so the test never reads half of it.
  const std::string staged = std::string(marker) + ".part";
  std::ofstream(staged) << text;
  fs::rename(staged, marker);
  return 0;
}

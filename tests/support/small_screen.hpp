#pragma once
// A test run once more on a small screen: a 1366 × 768 screen at twice the scale, 683 × 384 to the
// application, as a laptop with a high-density screen shows it.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <fstream>
#include <string>
#include <utility>

#include "support/temporary_folder.hpp"

namespace qv::testing {

// Set in the run on the small screen.
inline constexpr const char* onASmallScreenVariable = "QV_ON_A_SMALL_SCREEN";

inline bool onASmallScreen() { return !qEnvironmentVariableIsEmpty(onASmallScreenVariable); }

// Runs the test named `test` of this program once more on the small screen, with
// `QV_ON_A_SMALL_SCREEN` set; gives its exit code (-1 when it crashed or hung) and output.
inline std::pair<int, std::string> runOnASmallScreen(const std::string& test) {
  test::TemporaryFolder folder;
  const auto config = folder.path() / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + QString::fromStdString(config.string()));
  environment.insert("QT_SCALE_FACTOR", "2");
  environment.insert(onASmallScreenVariable, "1");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString("--gtest_filter=" + test)});
  if (!child.waitForFinished(110000)) child.kill();
  child.waitForFinished();
  return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, child.readAll().toStdString()};
}

}  // namespace qv::testing

/*
 * Checks the built desktop entry three ways in order: desktop-file-validate must accept it, the
 * registration script must succeed with the build folder, and xdg-mime must then name it as the
 * default handler of the quorvalent scheme, all reading one environment.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "support/temporary_folder.hpp"

namespace {

// Runs `program` with `arguments` in `environment`; its exit code, and its output in `output`.
int run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
        QString* output = nullptr) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  // A program that does not finish within 60 seconds, or never starts, gives -1, which fails every
  // check against 0.
  if (!process.waitForFinished(60000)) return -1;
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  return process.exitCode();
}

TEST(DesktopEntryTest, TheBuildsEntryIsValidAndRegistersAsTheHandlerOfTheAddressScheme) {
  const QString entry = QStringLiteral(QV_BUILD_ROOT "/quorvalent.desktop");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString output;
  EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {entry}, environment, &output), 0) << output.toStdString();

  qv::test::TemporaryFolder home;
  const QString root = QString::fromStdString(home.path().string());
  // The later calls point their home and XDG folders at a temporary folder, so the registration
  // and the query share settings that start empty.
  environment.insert(QStringLiteral("HOME"), root);
  environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
  ASSERT_EQ(run(QStringLiteral(QV_SOURCE_ROOT "/scripts/register-desktop-entry"), {QStringLiteral(QV_BUILD_ROOT)},
                environment),
            0);
  EXPECT_EQ(run(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/quorvalent"}, environment, &output),
            0);
  EXPECT_EQ(output, "quorvalent.desktop");
}

}  // namespace

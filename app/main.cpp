// The program: one application per person. A later start hands the address it was opened with
// (the sign-in callback), or nothing, to the running one and ends.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "json/json_value.hpp"
#include "kit/choice_marks.hpp"
#include "kit/placeholder_colors.hpp"
#include "resources/resource_bundle.hpp"
#include "shell/quorvalent_app.hpp"
#include "shell/single_instance.hpp"
#include "update/make_updates_model.hpp"

namespace qv::build_information::detail {
const std::span<const ::qv::resources::detail::EmbeddedResource> embeddedResources();
}

namespace {

// The build information the build embedded; a build for the tests reads the file named by
// QV_BUILD_INFO_FILE instead. An unreadable one is empty, which start-up reports as missing keys.
qv::JSONObject buildInformation() {
  std::string text;
#ifdef QV_BUILD_INFO_FROM_FILE
  if (const char* file = std::getenv("QV_BUILD_INFO_FILE")) {
    std::ifstream stream(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(stream), {});
  }
#else
  for (const auto& resource : qv::build_information::detail::embeddedResources()) {
    if (resource.fileName == "build-info.json") text = resource.bytes;
  }
#endif
  return qv::JSONObject::parse(text).value_or(qv::JSONObject{});
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvalent"));
  QApplication::setOrganizationName(QStringLiteral("Quorvalent"));
  QApplication::setDesktopFileName(QStringLiteral("quorvalent"));
  qv::useChoiceMarks();
  qv::usePlaceholderColors();
  // The desktop opens the application with the address as its one argument.
  const QStringList arguments = QApplication::arguments();
  const QString address = arguments.size() > 1 ? arguments.at(1) : QString();

  qv::SingleInstance instance;
  if (const auto socket = qv::SingleInstance::socketPath()) {
    const auto claim = instance.claim(*socket, address);
    if (claim == qv::SingleInstance::Claim::anotherRuns) return 0;
    if (claim == qv::SingleInstance::Claim::failed) {
      std::fprintf(stderr, "quorvalent: runs without handing over to a running copy: cannot listen at %s\n",
                   socket->c_str());
    }
  } else {
    std::fprintf(stderr, "quorvalent: runs without handing over to a running copy: %s\n", socket.error().c_str());
  }

  qv::JSONObject info = buildInformation();
  if (const auto* version = info.getValue("CFBundleShortVersionString"); version && version->ifString()) {
    QApplication::setApplicationVersion(QString::fromStdString(*version->ifString()));
  }
  if (const auto* build = info.getValue("CFBundleVersion"); build && build->ifString()) {
    application.setProperty(qv::MainWindow::buildNumberProperty, QString::fromStdString(*build->ifString()).trimmed());
  }
  // The updater exists only when the build carries valid update keys.
  std::shared_ptr<qv::UpdatesModel> updates = qv::makeUpdatesModel(info, qv::RunningBundle::current());
  auto environment = qv::Startup::Environment::live(std::move(info));
  std::shared_ptr<qv::Wait> wait = environment.wait;
  qv::QuorvalentApp app(std::make_unique<qv::Startup>(std::move(environment)), wait, std::move(updates));
  QObject::connect(&instance, &qv::SingleInstance::received, &app, &qv::QuorvalentApp::handOver);
  app.window().showFittedToScreen();
  if (!address.isEmpty()) app.openAddress(address);
  application.exec();
  return 0;
}

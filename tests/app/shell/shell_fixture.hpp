#pragma once
// The application model of the shell's view tests: over the in-memory backend behind the
// recorder, a device store on a SQLite file in a temporary folder, and blocking calls run inline.

#include <QApplication>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "features/support/recording_backend.hpp"
#include "shell/app_model.hpp"
#include "shell/shell_services.hpp"
#include "shell/startup.hpp"
#include "support/offline_app_model.hpp"
#include "support/temporary_folder.hpp"
#include "support/view_pictures.hpp"

namespace qv::testing {

struct ShellFixture {
  test::TemporaryFolder root;
  std::shared_ptr<InMemoryBackend> memory = InMemoryBackend::signedIn("ana");
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(memory);
  Profile ana = **memory->readProfile();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  InlineTasks tasks;
  HeldWait wait;
  std::shared_ptr<AppModel> app =
      test::makeOfflineAppModel(backend, test::unreachableGitHub(), *secrets, root.path(), tasks);
  Startup::Outcome outcome = Startup::Ready{secrets, app};
  Navigation navigation;
  std::vector<QUrl> opened;
  ShellServices services{&wait, [this](const QUrl& address) { opened.push_back(address); }};

  Organization addOrganization(std::string name, std::optional<MemberRole> role = MemberRole::owner) {
    Organization organization{UUID::random(), name, name};
    std::vector<Member> members;
    if (role) members.push_back(Member{ana, *role});
    memory->addOrganization(organization, members);
    return organization;
  }
  Project addProject(const Organization& organization, std::string name) {
    Project project{UUID::random(), organization.id, name, name};
    memory->addProject(project);
    return project;
  }
  ManagedRepository addRepository(const Project& project, std::string name) {
    ManagedRepository repository{UUID::random(), project.id, nextGitHubId++, "acme", std::move(name), "main"};
    memory->addRepository(repository);
    return repository;
  }
  std::int64_t nextGitHubId = 100;

  // A settings store of the test's own in place of the desktop's.
  std::unique_ptr<QSettings> settingsStore() const {
    return std::make_unique<QSettings>(QString::fromStdString((root.path() / "s.conf").string()), QSettings::IniFormat);
  }
};

// Lets the window settle once the navigation moved on, as the running program's event loop does:
// the pages it replaced (handed to deleteLater) are deleted, so none can answer in a test, and the
// layouts settle.
inline void settleWindow() {
  settleLayouts();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  settleLayouts();
}

// Fails the running test for each of `failures` (the picture check's findings) but a long name cut
// with "…": one that names one of `names` (by its first 16 characters, or shows the start of one)
// and is elided or shows only a part.
inline void expectOnlyLongNamesCut(const std::vector<std::string>& failures, const std::vector<std::string>& names) {
  for (const std::string& failure : failures) {
    const auto shown = failure.find("shows only \"");
    const std::string start = shown == std::string::npos ? std::string() : failure.substr(shown + 12);
    const std::string part = start.substr(0, start.find("\u2026"));
    const bool named = std::ranges::any_of(names, [&](const std::string& name) {
      return failure.find(name.substr(0, 16)) != std::string::npos || (part.size() >= 4 && name.starts_with(part));
    });
    const bool cut = failure.find("is elided") != std::string::npos || failure.find("shows only") != std::string::npos;
    EXPECT_TRUE(named && cut) << failure;
  }
}

inline void present(QWidget& view) {
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

}  // namespace qv::testing

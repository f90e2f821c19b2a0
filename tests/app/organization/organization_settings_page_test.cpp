/*
 * Checks the settings page of one organization: its header and role badge, its tab strip, which
 * layers it reads, what a viewer may change, and how the chosen tab carries across organizations.
 * Application builds an offline app model over a recorder that wraps an in-memory backend. It adds
 * organizations with the person's role, loads the workspace and shows a page. The recorder's
 * readSettings calls then tell which settings kinds the page read. The chosen tab lives in one
 * Navigation that every page shown by the fixture shares, and settle runs after each step so
 * posted events and deferred deletions are done before the next check.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/agents_page.hpp"
#include "catalog/hooks_page.hpp"
#include "catalog/plugins_page.hpp"
#include "editor/layer_editor_view.hpp"
#include "features/support/recording_backend.hpp"
#include "kit/switch.hpp"
#include "organization/organization_settings_page.hpp"
#include "platform/secret_store.hpp"
#include "runtime/tasks.hpp"
#include "statusline/statusline_editor.hpp"
#include "support/offline_app_model.hpp"
#include "support/temporary_folder.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Three passes, because handling one round of events can post more; each pass also deletes widgets
// queued with deleteLater.
void settle() {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The application model of a signed-in person over the in-memory backend behind the recorder,
// with a device store on a SQLite file in a temporary folder; GitHub is never asked.
struct Application {
  test::TemporaryFolder root;
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(InMemoryBackend::signedIn("ana"));
  // Members initialise top to bottom: the profile is read from the backend above, and app needs
  // the backend, secrets, folder and tasks declared before it.
  Profile ana = **backend->inner->readProfile();
  InMemorySecretStore secrets;
  InlineTasks tasks;
  Navigation navigation;
  std::shared_ptr<AppModel> app =
      test::makeOfflineAppModel(backend, test::unreachableGitHub(), secrets, root.path(), tasks);
  // show replaces this page; the new page is built before the old one is destroyed.
  std::unique_ptr<OrganizationSettingsPage> page;

  // The name fills both text fields, and with no role the organization has no members, leaving the
  // person outside it.
  Organization add(std::string name, std::optional<MemberRole> role) {
    Organization organization{UUID::random(), name, name};
    std::vector<Member> members;
    if (role) members.push_back(Member{ana, *role});
    backend->inner->addOrganization(organization, members);
    return organization;
  }
  void loadWorkspace() {
    QCoro::waitFor(app->workspace()->reload());
    settle();
  }
  OrganizationSettingsPage& show(const Organization& organization) {
    // Recorded calls are cleared before the page is made, so kindsRead covers only what this page
    // reads from its construction on.
    backend->clearCalls();
    page = std::make_unique<OrganizationSettingsPage>(organization, app, navigation);
    page->resize(1400, 820);
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    settle();
    return *page;
  }
  void click(OrganizationTab tab) {
    // The segment index is the tab's enum value, so the enum order must match the order of the
    // strip.
    QTest::mouseClick(page->tabs()->segment(static_cast<int>(tab)), Qt::LeftButton);
    settle();
  }
  // The kinds of the layers read since the page was shown, each once, in the order first read.
  std::vector<SettingsKind> kindsRead() const {
    std::vector<SettingsKind> kinds;
    for (const auto& call : backend->calls("readSettings")) {
      // Each readSettings call is recorded as text whose part after the last '|' is the kind's raw
      // number, which is turned back into a SettingsKind.
      const auto kind = static_cast<SettingsKind>(std::stoi(call.substr(call.rfind('|') + 1)));
      // Repeats are dropped, so each kind keeps the place of its first read.
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    return kinds;
  }
  bool read(SettingsKind kind) const {
    const auto kinds = kindsRead();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  }
};

}  // namespace

TEST(OrganizationSettingsPage, AnOwnerSeesTheHeaderTheRoleAndEveryTab) {
  Application application;
  const auto acme = application.add("Acme", MemberRole::owner);
  application.loadWorkspace();
  auto& page = application.show(acme);

  EXPECT_EQ(page.header()->titleView()->text(), "Settings of Acme");
  EXPECT_EQ(page.header()->subtitleView()->text(), "Shared by every repository of the organization.");
  EXPECT_EQ(page.windowTitle(), "Acme");
  ASSERT_NE(page.roleBadge(), nullptr);
  EXPECT_EQ(page.roleBadge()->text(), "You are owner");
  EXPECT_EQ(page.roleBadge()->tone(), Tone::neutral);

  QStringList segments;
  // Eight segments, one per tab, in this order.
  for (int index = 0; index < 8; ++index) segments << page.tabs()->segment(index)->text();
  EXPECT_EQ(segments, (QStringList{"Settings", "Statusline", "Skills", "Agents", "Hooks", "Rules", "MCP", "Plugins"}));
  // The strip is exactly as wide as its content, not stretched across the 1400-wide page.
  EXPECT_EQ(page.tabs()->width(), page.tabs()->sizeHint().width());
  EXPECT_LT(page.tabs()->width(), 1000);
  EXPECT_TRUE(page.canEdit());

  // Each click records the tab in the shared navigation; a picture is saved per tab.
  for (OrganizationTab tab : all<OrganizationTab>()) {
    application.click(tab);
    EXPECT_EQ(application.navigation.organizationTab(), tab);
    savePicture(page, "organization_settings_" + std::string(title(tab)));
  }
}

TEST(OrganizationSettingsPage, OnlyTheChosenTabsModelIsMadeAndItsEditsStay) {
  Application application;
  const auto acme = application.add("Acme", MemberRole::editor);
  application.loadWorkspace();
  auto& page = application.show(acme);
  // With a fresh navigation the page opens on the settings tab, shown by the layer editor.
  EXPECT_NE(dynamic_cast<LayerEditorView*>(page.editor()), nullptr);
  // The settings layer, and the statusline layers its reached files are told from; no page
  // model of another tab.
  EXPECT_TRUE(application.read(SettingsKind::settings));
  for (SettingsKind kind : {SettingsKind::skills, SettingsKind::agents, SettingsKind::hooks, SettingsKind::rules,
                            SettingsKind::mcp, SettingsKind::plugins}) {
    EXPECT_FALSE(application.read(kind)) << rawValue(kind);
  }

  // Clearing calls limits the next checks to the switch to rules: it reads rules and does not read
  // settings again.
  application.backend->clearCalls();
  application.click(OrganizationTab::rules);
  EXPECT_TRUE(application.read(SettingsKind::rules));
  EXPECT_FALSE(application.read(SettingsKind::settings));

  // An unsaved switch on the agents tab is still there after another tab and back.
  application.backend->inner->putLayer(
      {LayerTarget::organization(acme.id), SettingsKind::agents, *JSONObject::parse("{}"), 1, std::nullopt});
  application.click(OrganizationTab::agents);
  auto* agents = dynamic_cast<AgentsPage*>(page.editor());
  ASSERT_NE(agents, nullptr);
  ASSERT_FALSE(agents->cards().empty());
  auto* toggle = agents->cards().front()->findChild<Switch*>();
  ASSERT_NE(toggle, nullptr);
  const bool before = toggle->isChecked();
  QTest::mouseClick(toggle, Qt::LeftButton);
  settle();
  // The agents model is fetched from the app by target, so the same lookup after the tab round
  // trip must give the same edited text.
  const std::string edited = application.app->agentsModel(LayerTarget::organization(acme.id), {})->editor()->text();
  application.click(OrganizationTab::rules);
  application.click(OrganizationTab::agents);
  agents = dynamic_cast<AgentsPage*>(page.editor());
  ASSERT_NE(agents, nullptr);
  // After switching to rules and back, the switch is still toggled and save is still on, so the
  // unsaved edit survived the change of tab.
  EXPECT_EQ(agents->cards().front()->findChild<Switch*>()->isChecked(), !before);
  EXPECT_EQ(application.app->agentsModel(LayerTarget::organization(acme.id), {})->editor()->text(), edited);
  EXPECT_TRUE(agents->actions()->saveButton()->isEnabled());
}

TEST(OrganizationSettingsPage, AViewerChangesNothingAndNoRoleYetRefusesNothing) {
  Application application;
  const auto acme = application.add("Acme", MemberRole::viewer);
  auto& page = application.show(acme);  // the workspace knows no role yet
  EXPECT_EQ(page.roleBadge(), nullptr);
  // While no role is known, the page lets the viewer edit and every switch stays on.
  EXPECT_TRUE(page.canEdit());
  application.click(OrganizationTab::agents);
  auto* agents = dynamic_cast<AgentsPage*>(page.editor());
  ASSERT_NE(agents, nullptr);
  for (auto* toggle : agents->findChildren<Switch*>()) EXPECT_TRUE(toggle->isEnabled());

  // Loading brings the viewer role: the badge appears, and every switch and the save button turn
  // off.
  application.loadWorkspace();
  ASSERT_NE(page.roleBadge(), nullptr);
  EXPECT_EQ(page.roleBadge()->text(), "You are viewer");
  EXPECT_FALSE(page.canEdit());
  agents = dynamic_cast<AgentsPage*>(page.editor());
  ASSERT_NE(agents, nullptr);
  const auto switches = agents->findChildren<Switch*>();
  ASSERT_FALSE(switches.empty());
  for (auto* toggle : switches) EXPECT_FALSE(toggle->isEnabled());
  EXPECT_FALSE(agents->actions()->saveButton()->isEnabled());
  savePicture(page, "organization_settings_viewer_agents");

  application.click(OrganizationTab::settings);
  auto* settings = dynamic_cast<LayerEditorView*>(page.editor());
  ASSERT_NE(settings, nullptr);
  // The settings tab shows a read-only banner, and its code editor takes no typing.
  EXPECT_NE(settings->readOnlyBanner(), nullptr);
  EXPECT_FALSE(settings->codeEditor()->textView()->textInteractionFlags() & Qt::TextEditable);

  application.click(OrganizationTab::statusline);
  auto* statusline = dynamic_cast<StatuslineEditor*>(page.editor());
  ASSERT_NE(statusline, nullptr);
  // The statusline tab opens in builder mode with save off.
  EXPECT_EQ(statusline->mode(), StatuslineEditor::Mode::builder);
  EXPECT_FALSE(statusline->actions()->saveButton()->isEnabled());
}

TEST(OrganizationSettingsPage, TheTabIsTheWindowsAcrossOrganizations) {
  Application application;
  const auto acme = application.add("Acme", MemberRole::admin);
  const auto globex = application.add("Globex", MemberRole::editor);
  application.loadWorkspace();
  // The hooks tab chosen on this page is stored in the shared navigation.
  application.show(acme);
  application.click(OrganizationTab::hooks);

  // A page made for the second organization opens on the stored tab and reads only the hooks
  // layer.
  auto& page = application.show(globex);
  EXPECT_EQ(page.tabs()->currentIndex(), static_cast<int>(OrganizationTab::hooks));
  EXPECT_NE(dynamic_cast<HooksPage*>(page.editor()), nullptr);
  EXPECT_EQ(page.roleBadge()->text(), "You are editor");
  EXPECT_TRUE(application.read(SettingsKind::hooks));
  EXPECT_FALSE(application.read(SettingsKind::settings));

  // The page moved to another organization shows that organization's layer of the same tab.
  page.setOrganization(acme);
  settle();
  EXPECT_EQ(page.header()->titleView()->text(), "Settings of Acme");
  EXPECT_EQ(page.roleBadge()->text(), "You are admin");
  auto* hooks = dynamic_cast<HooksPage*>(page.editor());
  ASSERT_NE(hooks, nullptr);
  // The hooks model now targets the organization the page moved to.
  EXPECT_EQ(hooks->model()->target(), LayerTarget::organization(acme.id));
}

TEST(OrganizationSettingsPage, NamesArePlainTextAndThePluginsTabHasNoRepositoryLine) {
  Application application;
  const auto ops = application.add("<b>Ops</b>", MemberRole::owner);
  application.loadWorkspace();
  // Setting the tab before the page is made opens the page straight on plugins.
  application.navigation.setOrganizationTab(OrganizationTab::plugins);
  auto& page = application.show(ops);
  // Markup in the name is shown as written, not rendered.
  EXPECT_EQ(page.header()->titleView()->text(), "Settings of <b>Ops</b>");
  EXPECT_EQ(page.header()->titleView()->textFormat(), Qt::PlainText);

  auto* plugins = dynamic_cast<PluginsPage*>(page.editor());
  ASSERT_NE(plugins, nullptr);
  ASSERT_NE(plugins->languageCard(), nullptr);
  // The language card has no languages view on this page.
  EXPECT_EQ(plugins->languageCard()->languagesView(), nullptr);
  // The intro names the organization with its markup kept as text.
  EXPECT_TRUE(plugins->introView()->text().contains("every repository of <b>Ops</b>"));
  savePicture(page, "organization_settings_plain_names");
}

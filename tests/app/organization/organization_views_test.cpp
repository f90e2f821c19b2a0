/*
 * Checks the forms that create an organization or a project: the name and short-name fields, the
 * first-organization screen, and the new-project and new-organization sheets. Workspace loads a
 * signed-in person's workspace over a recorder with HeldTasks. It then clears the record and notes
 * how many blocking calls have started, so a test can count the calls its own presses start and
 * release them when it chooses. present shows and activates a view so key presses reach it, and
 * retype replaces a field's text with key events, so the fields' change handling runs as it would
 * for a person.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "features/support/recording_backend.hpp"
#include "organization/creation_sheets.hpp"
#include "organization/first_organization_view.hpp"
#include "organization/name_and_slug_fields.hpp"
#include "runtime/tasks.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A signed-in person's workspace, loaded, over the in-memory backend behind the recorder; the
// blocking calls of the models are held until the test releases them.
struct Workspace {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(InMemoryBackend::signedIn("jane"));
  HeldTasks tasks;
  std::shared_ptr<WorkspaceModel> model = std::make_shared<WorkspaceModel>(backend, tasks);
  std::shared_ptr<SessionModel> session = std::make_shared<SessionModel>(backend, tasks);

  // Releasing finishes the load; the record is then cleared and the started count noted, so
  // neither includes the load.
  Workspace() {
    auto load = model->load();
    tasks.releaseAll();
    backend->clearCalls();
    before = tasks.started();
  }
  // Blocking calls started since the workspace was loaded.
  std::size_t started() const { return tasks.started() - before; }
  // The started count at the end of the constructor; started() subtracts it.
  std::size_t before = 0;
};

void present(QWidget& view) {
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QApplication::setActiveWindow(&view);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
}

void picture(QWidget& view, const std::string& name) {
  QTest::qWait(300);  // a new notice fades in
  savePicture(view, name);
}

// Backspace on a full selection empties the field through a key event rather than setText, and the
// text is then typed.
void retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

}  // namespace

TEST(NameAndSlugFields, TheShortNameFollowsTheNameUntilThePersonWritesTheirOwn) {
  ScopedLook light(false);
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9));
  auto* fields = page.add(new NameAndSlugFields(QStringLiteral("Name of the organization"), QStringLiteral("Hint.")));
  present(page);
  auto* name = fields->nameField()->lineEdit();
  auto* slug = fields->slugField()->lineEdit();
  EXPECT_EQ(fields->slugField()->message(), FieldMessage::hint(QStringLiteral("Hint.")));

  // Forty capital W's give a short name of thirty lower-case w's: the name is lower-cased and cut
  // to 30 characters.
  QTest::keyClicks(name, QString(40, QLatin1Char('W')));
  EXPECT_EQ(slug->text(), QString(30, QLatin1Char('w')));
  EXPECT_FALSE(fields->slugIsOwn());
  // The space becomes a hyphen: "Acme Tools" gives "acme-tools".
  retype(name, QStringLiteral("Acme Tools"));
  EXPECT_EQ(slug->text(), QStringLiteral("acme-tools"));

  // Typing into the short name marks it as the person's own, and later name changes leave it as it
  // is.
  retype(slug, QStringLiteral("fox"));
  EXPECT_TRUE(fields->slugIsOwn());
  QTest::keyClicks(name, QStringLiteral(" Ltd"));
  EXPECT_EQ(slug->text(), QStringLiteral("fox"));
  picture(page, "name-and-slug-own");

  // Emptied, the short name follows again from the next change of the name on.
  retype(slug, QString());
  EXPECT_FALSE(fields->slugIsOwn());
  EXPECT_EQ(slug->text(), QString());
  QTest::keyClicks(name, QStringLiteral("s"));
  // The name is now "Acme Tools Ltds", and the short name is made again from the whole name, not
  // just from the added letter.
  EXPECT_EQ(slug->text(), QStringLiteral("acme-tools-ltds"));

  // Capitals and a trailing hyphen are refused with the allowed-characters message.
  retype(slug, QStringLiteral("ABC-"));
  EXPECT_EQ(fields->slugField()->message(),
            FieldMessage::problem(QStringLiteral("Lower case letters, digits and hyphens only.")));
  retype(slug, QStringLiteral("my--team"));
  EXPECT_EQ(fields->slugField()->message(), FieldMessage::problem(QStringLiteral("No two hyphens in a row.")));
  picture(page, "name-and-slug-problem");

  // Texts handed in are shown as they are.
  NameAndSlugFields filled(QStringLiteral("Name of the project"), QStringLiteral("Hint."), QStringLiteral("Web App"),
                           QStringLiteral("site"));
  // Filled from given texts, the short name is shown as given and not counted as the person's own.
  EXPECT_EQ(filled.slugField()->lineEdit()->text(), QStringLiteral("site"));
  EXPECT_FALSE(filled.slugIsOwn());
}

TEST(FirstOrganizationView, ARefusedCreationKeepsTheTextsAndACorrectedOneCreatesOnce) {
  ScopedLook light(false);
  Workspace workspace;
  ASSERT_TRUE(workspace.model->hasNoOrganization());
  // The recorder refuses createOrganization only for these arguments, short name then name, so a
  // call with another short name goes through.
  workspace.backend->fail("createOrganization", BackendError::alreadyTaken(), "acme|Acme");
  FirstOrganizationView view(workspace.model, workspace.session, Profile{UUID::random(), "jane", std::string()});
  view.resize(520, 720);
  present(view);
  EXPECT_EQ(view.screen()->titleView()->text(), QStringLiteral("Welcome, jane"));
  auto* form = view.form();
  auto* name = form->fields()->nameField()->lineEdit();
  auto* slug = form->fields()->slugField()->lineEdit();

  // A name of spaces beside a valid short name, or a short name the rule refuses, hold the button.
  QTest::keyClicks(name, QStringLiteral("   "));
  retype(slug, QStringLiteral("acme"));
  EXPECT_FALSE(form->submitButton()->isEnabled());
  retype(name, QStringLiteral("Acme"));
  retype(slug, QStringLiteral("ABC-"));
  EXPECT_FALSE(form->submitButton()->isEnabled());
  // Return with the button off starts no blocking call.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(workspace.started(), 0u);
  picture(view, "first-organization-invalid");

  retype(slug, QStringLiteral("acme"));
  ASSERT_TRUE(form->submitButton()->isEnabled());
  // The first Return starts the creation and turns the button off, so the second Return starts
  // nothing; the record shows one call.
  QTest::keyClick(slug, Qt::Key_Return);
  EXPECT_FALSE(form->submitButton()->isEnabled());
  QTest::keyClick(slug, Qt::Key_Return);
  workspace.tasks.releaseAll();
  EXPECT_EQ(workspace.backend->calls("createOrganization"), (std::vector<std::string>{"acme|Acme"}));
  ASSERT_NE(view.noticeBanner()->banner(), nullptr);
  // After the refusal both texts stay as typed, beside the notice.
  EXPECT_EQ(name->text(), QStringLiteral("Acme"));
  EXPECT_EQ(slug->text(), QStringLiteral("acme"));
  picture(view, "first-organization-refused");

  // A new short name succeeds, and the notice goes with the success.
  retype(slug, QStringLiteral("acme-tools"));
  QTest::mouseClick(form->submitButton(), Qt::LeftButton);
  workspace.tasks.releaseAll();
  EXPECT_EQ(workspace.backend->calls("createOrganization"),
            (std::vector<std::string>{"acme|Acme", "acme-tools|Acme"}));
  EXPECT_FALSE(workspace.model->hasNoOrganization());
  EXPECT_EQ(view.noticeBanner()->banner(), nullptr);

  // Sign out goes through the session model and reaches the backend once.
  QTest::mouseClick(view.signOutButton(), Qt::LeftButton);
  workspace.tasks.releaseAll();
  EXPECT_EQ(workspace.backend->calls("signOut").size(), 1u);
}

TEST(FirstOrganizationView, AProfileIsGreetedByItsShownName) {
  Workspace workspace;
  FirstOrganizationView named(workspace.model, workspace.session,
                              Profile{UUID::random(), "jane", std::string("Jane <Doe>")});
  EXPECT_EQ(named.screen()->titleView()->text(), QStringLiteral("Welcome, Jane <Doe>"));
  // The shown name is greeted as plain text, its angle brackets kept.
  EXPECT_EQ(named.screen()->titleView()->textFormat(), Qt::PlainText);
}

TEST(NewProjectSheet, ReturnsDuringAHeldCreationMakeOneProjectAndEscapeLeavesItRunning) {
  ScopedLook light(false);
  Workspace workspace;
  // An organization whose name holds an ampersand and markup is made and released first, so the
  // sheet has one to add a project to.
  auto made = workspace.model->createOrganization("R&D <Lab>", "rd-lab");
  workspace.tasks.releaseAll();
  const Organization organization = workspace.model->organizations().at(0);
  const auto before = workspace.started();
  std::vector<Project> created;
  NewProjectSheet sheet(workspace.model, organization, [&](const Project& project) { created.push_back(project); });
  // The title shows the organization name exactly as written.
  EXPECT_EQ(sheet.titleView()->fullText(), QStringLiteral("New project in R&D <Lab>"));
  EXPECT_EQ(sheet.width(), 384);
  present(sheet);
  auto* name = sheet.fields()->nameField()->lineEdit();
  QTest::keyClicks(name, QStringLiteral("   "));
  retype(sheet.fields()->slugField()->lineEdit(), QStringLiteral("web"));
  EXPECT_FALSE(sheet.submitButton()->isEnabled());
  retype(name, QStringLiteral("Web"));
  picture(sheet, "new-project-ready");

  // Three Returns while the creation is held start one call.
  for (int press = 0; press < 3; ++press) QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(workspace.started() - before, 1u);
  // While the creation runs, the close button reads Cancel.
  EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Cancel"));
  picture(sheet, "new-project-creating");

  // Another sheet opened meanwhile stays open when the first one's creation ends.
  NewProjectSheet other(workspace.model, organization, {});
  present(other);
  QApplication::setActiveWindow(&sheet);
  // Escape hides the sheet, yet the held creation still finishes and hands its project to the
  // callback.
  QTest::keyClick(name, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  workspace.tasks.releaseAll();
  EXPECT_EQ(workspace.backend->calls("createProject").size(), 1u);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].slug, "web");
  EXPECT_EQ(workspace.model->projects().at(organization.id).size(), 1u);
  EXPECT_TRUE(other.isVisible());
}

TEST(NewProjectSheet, ARefusalShowsTheNoticeAndKeepsTheSheetOpenWithItsTexts) {
  ScopedLook dark(true);
  Workspace workspace;
  auto made = workspace.model->createOrganization("Acme", "acme");
  workspace.tasks.releaseAll();
  const Organization organization = workspace.model->organizations().at(0);
  // Refused with no arguments given, every createProject call fails until fail(std::nullopt)
  // clears it.
  workspace.backend->fail("createProject", BackendError::alreadyTaken());
  int created = 0;
  NewProjectSheet sheet(workspace.model, organization, [&](const Project&) { ++created; });
  present(sheet);
  QTest::keyClicks(sheet.fields()->nameField()->lineEdit(), QStringLiteral("Web"));
  QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
  workspace.tasks.releaseAll();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(created, 0);
  ASSERT_NE(sheet.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(sheet.fields()->nameField()->lineEdit()->text(), QStringLiteral("Web"));
  picture(sheet, "new-project-refused-dark");
  // The sheet grew with the notice: nothing of its content is squeezed.
  EXPECT_GE(sheet.height(), sheet.layout()->totalHeightForWidth(sheet.width()));

  // With the refusal cleared, the same texts submit, the callback runs once and the sheet closes.
  workspace.backend->fail(std::nullopt);
  QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
  workspace.tasks.releaseAll();
  EXPECT_EQ(created, 1);
  EXPECT_FALSE(sheet.isVisible());
}

TEST(NewOrganizationSheet, ACreatedOrganizationIsHandedOnAndTheSheetCloses) {
  ScopedLook light(false);
  Workspace workspace;
  std::vector<Organization> created;
  NewOrganizationSheet sheet(workspace.model, [&](const Organization& made) { created.push_back(made); });
  present(sheet);
  EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Cancel"));
  sheet.form()->fields()->nameField()->lineEdit()->setFocus();
  QTest::keyClicks(sheet.form()->fields()->nameField()->lineEdit(), QStringLiteral("Acme Tools"));
  // The short name follows the typed name.
  EXPECT_EQ(sheet.form()->fields()->slugField()->lineEdit()->text(), QStringLiteral("acme-tools"));
  picture(sheet, "new-organization-ready");
  // Return in the short-name field submits the form.
  QTest::keyClick(sheet.form()->fields()->slugField()->lineEdit(), Qt::Key_Return);
  workspace.tasks.releaseAll();
  EXPECT_EQ(workspace.backend->calls("createOrganization"), (std::vector<std::string>{"acme-tools|Acme Tools"}));
  ASSERT_EQ(created.size(), 1u);
  // The callback gets the created organization, and the sheet then closes.
  EXPECT_EQ(created[0].slug, "acme-tools");
  EXPECT_FALSE(sheet.isVisible());
}

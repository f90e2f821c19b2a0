#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <memory>
#include <string>

#include "editor/layer_editor_view.hpp"
#include "own_views_fixture.hpp"
#include "statusline/statusline_editor.hpp"
#include "usersettings/my_settings_page.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class MySettingsPageTest : public OwnViewsFixture {
 protected:
  Navigation navigation;
  // The pauses before a statusline preview never end: no preview runs here.
  std::shared_ptr<HeldWait> previewWait = std::make_shared<HeldWait>();

  std::unique_ptr<MySettingsPage> show(std::shared_ptr<UserSettingsModel> shown = nullptr) {
    auto page = std::make_unique<MySettingsPage>(shown ? shown : model, navigation, previewWait);
    page->resize(1000, 760);
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    settle();
    return page;
  }
  static void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  static void look(QWidget& page, const std::string& name) {
    settle();
    QTest::qWait(300);  // notice banners fade in
    savePicture(page, "my_settings_" + name);
  }
  // What the comparison shown compares: its first section's note, or the line saying there is none.
  static QString devicesText(const MySettingsPage& page) {
    const DevicesComparisonView* view = page.devicesView();
    if (view == nullptr) return {};
    if (!view->comparisonSections().empty()) return view->comparisonSections()[0]->noteView()->text();
    return view->noneText() != nullptr ? view->noneText()->text() : QString();
  }
  // The account's settings edited as text and saved with Ctrl+S, as a person does.
  static void typeAndSave(MySettingsPage& page, const QString& text) {
    ASSERT_NE(page.settingsEditor(), nullptr);
    QPlainTextEdit* view = page.settingsEditor()->codeEditor()->textView();
    view->setFocus();
    view->selectAll();
    view->insertPlainText(text);
    settle();
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    settle();
  }
};

}  // namespace

TEST_F(MySettingsPageTest, TheFirstVisitShowsTheDevicesOfTheSettingsAndTheViewChoiceIsSharedByBothTabs) {
  writeFile(settingsFile, R"({"model": "opus"})");
  HeldTasks held;
  auto heldModel = UserSettingsModel::create(target, backend, sync(), held);
  auto page = show(heldModel);
  ASSERT_NE(page->stateBadge(), nullptr);
  EXPECT_EQ(page->stateBadge()->text(), "Not looked at yet");
  EXPECT_EQ(page->tabSwitch()->currentIndex(), 0);
  EXPECT_EQ(page->tabSwitch()->segment(2)->text(), "This computer");
  EXPECT_EQ(page->viewSwitch()->segment(0)->text(), "In my account");
  EXPECT_EQ(page->viewSwitch()->currentIndex(), 1);
  EXPECT_NE(page->devicesView(), nullptr);
  look(*page, "first_visit");
  held.releaseAll();
  settle();
  EXPECT_EQ(page->stateBadge()->text(), "Up to date");
  EXPECT_TRUE(devicesText(*page).startsWith("In ~/.claude/settings.json")) << devicesText(*page).toStdString();
  look(*page, "settings_devices");

  click(page->viewSwitch()->segment(0));
  EXPECT_EQ(navigation.mySettingsShown(), MySettingsShown::layer);
  ASSERT_NE(page->settingsEditor(), nullptr);
  EXPECT_EQ(page->devicesView(), nullptr);
  look(*page, "settings_layer");

  click(page->tabSwitch()->segment(1));
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::statusline);
  ASSERT_NE(page->statuslineEditor(), nullptr);
  EXPECT_EQ(page->devicesView(), nullptr);
  EXPECT_EQ(page->ownStatuslineCard(), nullptr);
  look(*page, "statusline_layer");

  click(page->viewSwitch()->segment(1));
  EXPECT_EQ(devicesText(*page), "None of your devices has a statusline.");
  click(page->tabSwitch()->segment(2));
  EXPECT_FALSE(page->viewSwitch()->isVisible());
  ASSERT_NE(page->fileReview(), nullptr);
  EXPECT_EQ(page->reviewArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(page->fileReview()->width(), 704);
  look(*page, "this_computer");
}

TEST_F(MySettingsPageTest, ASaveThatLeavesSomethingToWriteLeadsToTheReviewAndARefusedOneStays) {
  navigation.setMySettingsShown(MySettingsShown::layer);
  putLayer(SettingsKind::settings, R"({})");
  writeFile(settingsFile, R"({})");
  auto page = show();
  ASSERT_TRUE(model->review());

  // Someone else saved the layer meanwhile: the editor says so and the page stays.
  backend->armed = true;
  typeAndSave(*page, QStringLiteral(R"({"model": "opus"})"));
  ASSERT_TRUE(model->editor()->notice());
  EXPECT_EQ(model->editor()->notice()->kind, Notice::Kind::problem);
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::settings);
  ASSERT_NE(page->settingsEditor(), nullptr);
  EXPECT_TRUE(page->settingsEditor()->noticeBanner()->isVisible());
  look(*page, "save_refused");

  QCoro::waitFor(model->editor()->load());
  settle();
  typeAndSave(*page, QStringLiteral(R"({"model": "opus"})"));
  EXPECT_FALSE(model->editor()->notice());
  EXPECT_EQ(storedLayer().content, object(R"({"model": "opus"})"));
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::thisMac);
  ASSERT_NE(page->fileReview(), nullptr);
  ASSERT_EQ(page->fileReview()->planList()->plan().size(), 1u);
  EXPECT_EQ(page->fileReview()->planList()->plan()[0].to, JSONValue("opus"));
  EXPECT_TRUE(page->fileReview()->chosen().empty());
  look(*page, "saved_to_review");
}

TEST_F(MySettingsPageTest, AnOwnStatuslineRunningAScriptOutsideTheFolderCanStayOrBeReplacedButNotTakenIn) {
  navigation.setMySettingsTab(MySettingsTab::statusline);
  navigation.setMySettingsShown(MySettingsShown::layer);
  putLayer(SettingsKind::statusline, R"({"lines": [[{"show": "model"}]]})");
  writeFile(home / "scripts" / "line.sh", "echo mine\n");
  writeFile(settingsFile, R"({"statusLine": {"type": "command", "command": "bash ~/scripts/line.sh <b>x</b>"}})");
  auto page = show();
  OwnStatuslineCard* card = page->ownStatuslineCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->commandView()->text(), "bash ~/scripts/line.sh <b>x</b>");
  EXPECT_TRUE(card->verdictView()->text().endsWith("It can stay on this computer, or be replaced."));
  EXPECT_FALSE(card->takeButton()->isEnabled());
  EXPECT_TRUE(card->keepButton()->isEnabled());
  look(*page, "own_statusline_outside");

  // Replacing never moves to the file.
  click(card->replaceButton());
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::statusline);
  EXPECT_EQ(*device.preference(std::string(UserSettingsSync::replacedStatuslinePreference)),
            std::optional<std::string>("bash ~/scripts/line.sh <b>x</b>"));
  EXPECT_EQ(page->ownStatuslineCard(), nullptr);
}

TEST_F(MySettingsPageTest, KeepingTheOwnStatuslineStoresItHereAndWhileAChoiceRunsEveryButtonWaits) {
  navigation.setMySettingsTab(MySettingsTab::statusline);
  navigation.setMySettingsShown(MySettingsShown::layer);
  putLayer(SettingsKind::statusline, R"({"lines": [[{"show": "model"}]]})");
  writeFile(settingsFile, R"({"statusLine": {"type": "command", "command": "echo mine"}})");
  HeldTasks held;
  auto heldModel = UserSettingsModel::create(target, backend, sync(), held);
  auto page = show(heldModel);
  held.releaseAll();
  settle();
  OwnStatuslineCard* card = page->ownStatuslineCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->verdictView()->text(), "It needs no file, so it works on every computer as it is.");

  click(card->keepButton());
  ASSERT_GT(held.held(), 0u);
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(card->takeButton()),
                                  static_cast<QAbstractButton*>(card->keepButton()),
                                  static_cast<QAbstractButton*>(card->replaceButton())}) {
    EXPECT_FALSE(button->isEnabled());
  }
  look(*page, "own_statusline_held");
  held.releaseAll();
  settle();
  EXPECT_EQ(*device.deviceOverride(account.id, SettingsKind::statusline), object(R"({"after": "echo mine"})"));
  // The statusline is to be written now: the file is where to look.
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::thisMac);
  ASSERT_NE(page->fileReview(), nullptr);
  EXPECT_EQ(page->fileReview()->noticeBanner()->notice()->text, UserSettingsModel::keptStatuslineText);
}

TEST_F(MySettingsPageTest, ATakeInTheBackendRefusesShowsItsProblemAboveTheCardAndTheTabStays) {
  navigation.setMySettingsTab(MySettingsTab::statusline);
  navigation.setMySettingsShown(MySettingsShown::layer);
  putLayer(SettingsKind::statusline, R"({"lines": [[{"show": "model"}]]})");
  writeFile(settingsFile, R"({"statusLine": {"type": "command", "command": "echo mine"}})");
  auto page = show();
  ASSERT_NE(page->ownStatuslineCard(), nullptr);
  EXPECT_FALSE(page->cardNotice()->isVisible());

  recorder->fail("saveSettings");
  click(page->ownStatuslineCard()->takeButton());
  recorder->fail(std::nullopt);
  ASSERT_TRUE(model->notice());
  EXPECT_EQ(model->notice()->kind, Notice::Kind::problem);
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::statusline);
  ASSERT_NE(page->ownStatuslineCard(), nullptr);
  ASSERT_TRUE(page->cardNotice()->isVisible());
  EXPECT_EQ(page->cardNotice()->notice()->text, model->notice()->text);
  EXPECT_LT(page->cardNotice()->geometry().top(), page->ownStatuslineCard()->geometry().top());
  look(*page, "own_statusline_refused");
}

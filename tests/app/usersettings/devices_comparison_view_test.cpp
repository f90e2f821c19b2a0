#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/project/comparison_cards.hpp"
#include "features/usersettings/own_settings_fixture.hpp"
#include "support/view_pictures.hpp"
#include "usersettings/devices_comparison_view.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

const std::string token = "sk-ant-api03-" + std::string(40, 'x');

DeviceReport read(std::string_view content) {
  return DeviceReport{DeviceReport::State::read, object(content), {}};
}

void show(QWidget& view, QSize size = {760, 1000}) {
  view.resize(size);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}


std::vector<std::string> rowNames(const DevicesComparisonView& view) {
  std::vector<std::string> names;
  for (const DeviceRow* row : view.deviceRows()) names.push_back(row->nameView()->text().toStdString());
  return names;
}

class DevicesComparisonViewTest : public OwnSettingsFixture {
 protected:
  // A device seen `minutesAgo` before now (none: never seen) that told `reports`.
  Device put(std::string name, std::map<SettingsKind, DeviceReport> reports, std::optional<int> minutesAgo) {
    Device device{UUID::random(), std::move(name), "linux", "1.0", std::nullopt, {}};
    if (minutesAgo) device.lastSeenAt = std::chrono::system_clock::now() - std::chrono::minutes(*minutesAgo);
    for (auto& [kind, report] : reports) device.told[kind] = Device::Told{std::move(report), std::nullopt};
    recorder->inner->putDevice(device);
    return device;
  }
  std::shared_ptr<DevicesComparisonModel> makeModel(Tasks& executor) {
    return std::make_shared<DevicesComparisonModel>(target, editor, backend, sync(), SettingsCatalog::shared(),
                                                    executor);
  }
  // This computer holds a token under env.API_KEY; two devices named Desk and this computer
  // share "model": "opus", Studio has another model, Attic's file is a list and Spare never
  // told anything.
  void putSeveral() {
    writeFile(settingsFile, R"j({"model": "opus", "env": {"API_KEY": ")j" + token + R"j("}})j");
    put("Desk", {{SettingsKind::settings, read(R"j({"model": "opus"})j")}}, 1);
    put("Studio", {{SettingsKind::settings, read(R"j({"model": "sonnet"})j")}}, 2);
    put("Desk", {{SettingsKind::settings, read(R"j({"model": "opus"})j")}}, 3);
    put("Attic", {{SettingsKind::settings, DeviceReport{DeviceReport::State::unread, std::nullopt, {}}}}, 4);
    put("Spare", {}, std::nullopt);
  }
};

// Every text the view shows or tells assistive technology.
std::vector<QString> everyText(QWidget& view) {
  std::vector<QString> texts;
  for (QWidget* widget : view.findChildren<QWidget*>()) {
    texts.push_back(widget->toolTip());
    texts.push_back(widget->accessibleName());
    texts.push_back(widget->accessibleDescription());
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.push_back(button->text());
    if (auto* wrapping = qobject_cast<WrappingText*>(widget)) texts.push_back(wrapping->text());
    if (auto* banner = qobject_cast<Banner*>(widget)) texts.push_back(banner->text());
  }
  return texts;
}

}  // namespace

TEST_F(DevicesComparisonViewTest, WhileTheFirstRefreshIsHeldOnlyTheReadingLineShows) {
  HeldTasks held;
  auto model = makeModel(held);
  putSeveral();
  DevicesComparisonView view(model, SettingsKind::settings);
  show(view, {760, 300});
  EXPECT_EQ(view.readingLine(), nullptr);  // nothing runs yet
  auto refresh = model->refresh();
  ASSERT_NE(view.readingLine(), nullptr);
  EXPECT_TRUE(view.readingLine()->isVisible());
  EXPECT_EQ(view.readingLine()->findChild<QLabel*>()->text(), "Reading what your devices told your account.");
  EXPECT_TRUE(view.comparisonSections().empty());
  EXPECT_EQ(view.devicesSection(), nullptr);
  EXPECT_EQ(view.keptSection(), nullptr);
  savePicture(view, "devices_comparison_reading");
  held.releaseAll();
  QCoro::waitFor(refresh);
  EXPECT_EQ(view.readingLine(), nullptr);
  EXPECT_NE(view.devicesSection(), nullptr);
}

TEST_F(DevicesComparisonViewTest, ValuesAreGroupedByTheDevicesThatHoldThemAndTakenIntoTheAccount) {
  putLayer(SettingsKind::settings, "{}", 4);
  putSeveral();
  auto model = makeModel(tasks);
  QCoro::waitFor(model->refresh());
  DevicesComparisonView view(model, SettingsKind::settings);
  show(view);

  ASSERT_NE(view.leftOutBanner(), nullptr);
  EXPECT_EQ(view.leftOutBanner()->text(), "Left out, because the file is not a JSON object: Attic.");
  ASSERT_EQ(view.comparisonSections().size(), 1u);
  EXPECT_EQ(view.comparisonSections()[0]->titleView()->text(), "What your devices have");
  EXPECT_EQ(view.comparisonSections()[0]->noteView()->text(),
            "In ~/.claude/settings.json on each device, grouped by the devices that have the same. "
            "Those on the most devices come first.");
  ASSERT_EQ(view.cards().size(), 2u);
  EXPECT_EQ(view.cards()[0]->countView()->text(), "In 3 of 4 devices");
  EXPECT_EQ(view.cards()[0]->namesView()->text(), "Ana's laptop, Desk, Desk (2)");
  EXPECT_EQ(rowNames(view), (std::vector<std::string>{"Ana's laptop", "Desk", "Studio", "Desk (2)", "Attic", "Spare"}));
  EXPECT_EQ(view.deviceRows().back()->detailView()->text(), "Quorvalent 1.0");
  EXPECT_TRUE(view.deviceRows()[1]->detailView()->text().startsWith("Told "));
  EXPECT_TRUE(view.deviceRows()[1]->detailView()->text().endsWith(QStringLiteral(" \u00B7 Quorvalent 1.0")));
  // This computer carries its badge in place of "Remove".
  ASSERT_NE(view.deviceRows()[0]->thisComputerBadge(), nullptr);
  EXPECT_EQ(view.deviceRows()[0]->thisComputerBadge()->text(), "This computer");
  EXPECT_EQ(view.deviceRows()[0]->thisComputerBadge()->tone(), Tone::accent);
  EXPECT_EQ(view.deviceRows()[0]->removeButton(), nullptr);
  // The token stayed on this computer: only where it is shows.
  ASSERT_NE(view.keptSection(), nullptr);
  EXPECT_EQ(view.keptSection()->titleView()->text(), "Kept on the device");
  ASSERT_EQ(view.keptPaths().size(), 1u);
  EXPECT_EQ(view.keptPaths()[0]->text(), "env.API_KEY");
  for (const QString& text : everyText(view)) {
    EXPECT_FALSE(text.contains(QString::fromStdString(token))) << text.toStdString();
  }
  savePicture(view, "devices_comparison_settings");

  const SettingSection::Row* opus = rowOf(view.cards(), QStringLiteral(R"j("opus")j"));
  ASSERT_NE(opus, nullptr);
  ASSERT_NE(opus->add, nullptr);
  EXPECT_EQ(opus->add->text(), "Add to my account");
  EXPECT_EQ(opus->add->toolTip(),
            "Each device puts it in with its next write. Where a device has another value, you choose there.");
  QTest::mouseClick(opus->add, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(storedLayer().version, 5);
  EXPECT_EQ(storedLayer().content, object(R"j({"model": "opus"})j"));
  opus = rowOf(view.cards(), QStringLiteral(R"j("opus")j"));
  ASSERT_NE(opus, nullptr);
  ASSERT_NE(opus->badge, nullptr);
  EXPECT_EQ(opus->badge->text(), "In Quorvalent");
  EXPECT_EQ(opus->badge->toolTip(), "Your account holds it already");
  EXPECT_EQ(opus->add, nullptr);
  savePicture(view, "devices_comparison_taken");
}

TEST_F(DevicesComparisonViewTest, UnsavedTextInTheAccountsEditorRefusesTheTakeWithoutASave) {
  putSeveral();
  auto model = makeModel(tasks);
  QCoro::waitFor(model->refresh());
  QCoro::waitFor(editor->load());
  editor->setText(R"j({"model": "haiku"})j");
  DevicesComparisonView view(model, SettingsKind::settings);
  show(view);
  recorder->clearCalls();
  const SettingSection::Row* opus = rowOf(view.cards(), QStringLiteral(R"j("opus")j"));
  ASSERT_NE(opus, nullptr);
  QTest::mouseClick(opus->add, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_NE(view.noticeBanner()->banner(), nullptr);
  EXPECT_EQ(view.noticeBanner()->banner()->text(),
            "Your settings have changes that are not saved. Save them or put them back first.");
  EXPECT_TRUE(recorder->calls("saveSettings").empty());
}

TEST_F(DevicesComparisonViewTest, TheStatuslineKindTakesNothingAndSaysWhenNoDeviceHasOne) {
  put("Desk", {{SettingsKind::statusline, read(R"j({"lines": [["model"]]})j")},
               {SettingsKind::settings, read(R"j({"statusLine": {"type": "command", "command": "bar"}})j")}},
      1);
  auto model = makeModel(tasks);
  QCoro::waitFor(model->refresh());
  {
    DevicesComparisonView view(model, SettingsKind::statusline);
    show(view);
    ASSERT_EQ(view.comparisonSections().size(), 2u);
    EXPECT_TRUE(view.comparisonSections()[0]->noteView()->text().startsWith("In ~/.claude/quorvalent/statusline.json"));
    EXPECT_TRUE(
        view.comparisonSections()[1]->noteView()->text().startsWith("In statusLine in ~/.claude/settings.json"));
    EXPECT_FALSE(view.cards().empty());
    EXPECT_TRUE(takeControls(view.cards()).empty());
    EXPECT_EQ(view.noneText(), nullptr);
    savePicture(view, "devices_comparison_statusline");
  }
  // This computer alone told of its settings and has no statusline: nothing to compare.
  Device desk = model->devices()->at(1);
  QCoro::waitFor(model->removeDevice(desk.id));
  DevicesComparisonView view(model, SettingsKind::statusline);
  show(view);
  ASSERT_NE(view.noneText(), nullptr);
  EXPECT_EQ(view.noneText()->text(), "None of your devices has a statusline.");
  EXPECT_TRUE(view.comparisonSections().empty());
  EXPECT_EQ(DevicesComparisonView::wording(*model, SettingsKind::settings).one, "On this computer");
  savePicture(view, "devices_comparison_no_statusline");
}

TEST_F(DevicesComparisonViewTest, RemoveTakesADeviceOffAndDisablesEveryRemoveMeanwhile) {
  HeldTasks held;
  auto model = makeModel(held);
  putSeveral();
  auto refresh = model->refresh();
  held.releaseAll();
  QCoro::waitFor(refresh);
  DevicesComparisonView view(model, SettingsKind::settings);
  show(view);
  ASSERT_EQ(view.deviceRows().size(), 6u);
  DeviceRow* studio = view.deviceRows()[2];
  ASSERT_EQ(studio->nameView()->text(), "Studio");
  EXPECT_EQ(studio->removeButton()->toolTip(),
            "Removes the device and what it told. It tells again when Quorvalent runs there.");
  QTest::mouseClick(studio->removeButton(), Qt::LeftButton);
  EXPECT_GT(held.held(), 0u);
  for (DeviceRow* row : view.deviceRows()) {
    if (row->removeButton() != nullptr) {
      EXPECT_FALSE(row->removeButton()->isEnabled());
    }
  }
  savePicture(view, "devices_comparison_removing");
  held.releaseAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(rowNames(view), (std::vector<std::string>{"Ana's laptop", "Desk", "Desk (2)", "Attic", "Spare"}));
  for (DeviceRow* row : view.deviceRows()) {
    if (row->removeButton() != nullptr) {
      EXPECT_TRUE(row->removeButton()->isEnabled());
    }
  }
  // Studio's value went with it.
  EXPECT_EQ(rowOf(view.cards(), QStringLiteral(R"j("sonnet")j")), nullptr);
}

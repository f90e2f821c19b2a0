/*
 * Tests DevicesComparisonModel on the shared fixture. Devices are seeded straight into the
 * in-memory backend under the recorder, and a refresh is awaited. Then the model's device list and
 * shown names, its per-kind comparisons against the account layer, its notices and its saves into
 * the account are checked. The helpers build device reports and flatten a comparison into names
 * and key paths. One test swaps InlineTasks for HeldTasks to control the order in which the steps
 * of a refresh finish.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "own_settings_fixture.hpp"
#include "usersettings/devices_comparison_model.hpp"

using namespace qv;
using namespace qv::testing;
using Entry = RepositoryComparison::Entry;

namespace {

// Builds a report in the read state from the parsed JSON, with the key paths the device left out
// of what it told.
DeviceReport read(std::string_view content, std::vector<KeyPath> leftOut = {}) {
  return DeviceReport{DeviceReport::State::read, object(content), std::move(leftOut)};
}
// An unread report carries no content; the comparison lists such a device under `unread` instead
// of in a group.
DeviceReport unread() { return DeviceReport{DeviceReport::State::unread, std::nullopt, {}}; }
// A default-constructed report; the test below shows such a device still among the compared names.
DeviceReport missing() { return DeviceReport{}; }

// Returns a "(no group)" marker when the comparison is absent or the index is past the last group,
// so a mismatch fails as a readable value instead of throwing.
std::vector<std::string> names(const std::optional<RepositoryComparison>& comparison, std::size_t group) {
  if (!comparison || comparison->groups.size() <= group) return {"(no group)"};
  return comparison->groups[group].names;
}

// Flattens every group's entry paths, groups in order and entries in order within each; empty when
// there is no comparison.
std::vector<KeyPath> paths(const std::optional<RepositoryComparison>& comparison) {
  std::vector<KeyPath> found;
  if (!comparison) return found;
  for (const auto& group : comparison->groups) {
    for (const auto& entry : group.entries) found.push_back(entry.path);
  }
  return found;
}

class DevicesComparisonModelTest : public OwnSettingsFixture {
 protected:
  // Members initialise after the base fixture's, so target, editor, backend and tasks already
  // exist; sync() builds a fresh UserSettingsSync for this model.
  std::shared_ptr<DevicesComparisonModel> model =
      std::make_shared<DevicesComparisonModel>(target, editor, backend, sync(), SettingsCatalog::shared(), tasks);
  int seen = 0;

  // A device seen `minutesAgo` before now; the backend lists the latest seen first, and this
  // computer registers itself as seen now.
  Device put(std::string name, std::map<SettingsKind, DeviceReport> reports, int minutesAgo) {
    // The last-seen time is now minus `minutesAgo`, so a smaller number lists earlier; e.g. seen
    // 1, 3 and 4 minutes ago lists in that order.
    Device device{UUID::random(), std::move(name), "linux", "1.0", std::chrono::system_clock::now() -
                                                                         std::chrono::minutes(minutesAgo), {}};
    // Each kind's report is wrapped in a Told whose second member is left empty.
    for (auto& [kind, report] : reports) device.told[kind] = Device::Told{std::move(report), std::nullopt};
    // Written to the in-memory backend under the recorder, not through the model, so the model
    // only sees it on its next refresh.
    recorder->inner->putDevice(device);
    return device;
  }
  // A device that told of no kind at all.
  Device put(std::string name, int minutesAgo) { return put(std::move(name), {}, minutesAgo); }

  // Maps each listed device, in the model's list order, to its shown name; `at` throws if a listed
  // id has no name, which fails the test. An unset list gives an empty result.
  std::vector<std::string> listedNames() const {
    std::vector<std::string> listed;
    const auto byId = model->deviceNames();
    for (const auto& device : model->devices().value_or(std::vector<Device>{})) listed.push_back(byId.at(device.id));
    return listed;
  }
  // The argument text the recorder matches for readSettings: the target id, "|", and the kind's
  // numeric value, so one kind's read can be failed alone.
  std::string readArguments(SettingsKind kind) const {
    return target.id.text() + "|" + std::to_string(static_cast<int>(kind));
  }
};

}  // namespace

// Before a refresh there are no names. The three "Desk" devices keep the plain name for the first
// listed and get " (2)", " (3)" in list order after it.
TEST_F(DevicesComparisonModelTest, DevicesOfOneNameAreNumberedInListOrderAndThisComputerLikeAnyOther) {
  EXPECT_TRUE(model->deviceNames().empty());
  EXPECT_FALSE(model->thisDeviceName());
  put("Desk", 1);
  put("Laptop", 2);
  put("Desk", 3);
  put("Desk", 4);
  // The refresh registers this computer, reads its id and lists the devices.
  QCoro::waitFor(model->refresh());
  // This computer registered itself as seen now, so it comes first.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Ana's laptop", "Desk", "Laptop", "Desk (2)", "Desk (3)"}));
  EXPECT_EQ(model->thisDeviceName(), "Ana's laptop");
  // The model's own device id is the one the device store holds after registration.
  EXPECT_EQ(model->thisDevice(), device.loadDeviceID().value());
}

TEST_F(DevicesComparisonModelTest, ThisComputerIsNumberedAfterAnEarlierListedDeviceOfItsName) {
  // Seen a day ahead of now, this device lists before this computer, so this computer is the one
  // that gets " (2)".
  Device elsewhere{UUID::random(), "Ana's laptop", "linux", "1.0",
                   std::chrono::system_clock::now() + std::chrono::hours(24), {}};
  recorder->inner->putDevice(elsewhere);
  QCoro::waitFor(model->refresh());
  EXPECT_EQ(model->thisDeviceName(), "Ana's laptop (2)");
}

// Before any refresh, no comparison, name list or left-out list exists.
TEST_F(DevicesComparisonModelTest, EachKindComparesTheDevicesThatToldOfItAgainstTheAccountLayer) {
  EXPECT_FALSE(model->settingsComparison());
  EXPECT_FALSE(model->statuslineComparison());
  EXPECT_TRUE(model->comparedDeviceNames(SettingsKind::settings).empty());
  EXPECT_TRUE(model->leftOutByDevice(SettingsKind::settings).empty());

  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  // Desk tells both kinds: settings with one value equal to the account, one it lacks, a
  // statusLine setting, and env.API_TOKEN left out.
  put("Desk",
      {{SettingsKind::settings,
        read(R"({"model": "opus", "env": {"EDITOR": "vim"}, "statusLine": {"type": "command", "command": "x"}})",
             {{"env", "API_TOKEN"}})},
       {SettingsKind::statusline, read(R"({"after": "sh mine.sh"})")}},
      1);
  // Studio's settings are unread, Spare's are missing, and Quiet told of no kind.
  put("Studio", {{SettingsKind::settings, unread()}}, 2);
  put("Spare", {{SettingsKind::settings, missing()}}, 3);
  put("Quiet", 4);
  QCoro::waitFor(model->refresh());

  // This computer has no settings file in its home: it reported a missing one.
  EXPECT_EQ(model->comparedDeviceNames(SettingsKind::settings),
            (std::vector<std::string>{"Ana's laptop", "Desk", "Spare"}));
  const auto settings = model->settingsComparison();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->unread, std::vector<std::string>{"Studio"});
  // Desk, the one device whose settings differ from this computer's missing file, forms the first
  // group.
  EXPECT_EQ(names(settings, 0), std::vector<std::string>{"Desk"});
  // "model" and "env.EDITOR" are compared here; "statusLine" is not among these paths but in its
  // own comparison below.
  EXPECT_EQ(paths(settings), (std::vector<KeyPath>{{"model"}, {"env", "EDITOR"}}));
  // The account layer holds "model", so that entry is marked in the layers; "env.EDITOR" is not.
  EXPECT_TRUE(settings->groups.at(0).entries.at(0).inLayers);
  EXPECT_FALSE(settings->groups.at(0).entries.at(1).inLayers);
  EXPECT_EQ(paths(model->statusLineSettingComparison()), std::vector<KeyPath>{{"statusLine"}});

  // Only this computer and Desk told of the statusline kind; Studio, Spare and Quiet are not
  // compared for it.
  EXPECT_EQ(model->comparedDeviceNames(SettingsKind::statusline), (std::vector<std::string>{"Ana's laptop", "Desk"}));
  EXPECT_EQ(paths(model->statuslineComparison()), std::vector<KeyPath>{{"after"}});
  // Left-out paths are grouped by shown device name; Desk alone left one out, and nothing was left
  // out for the statusline kind.
  EXPECT_EQ(model->leftOutByDevice(SettingsKind::settings),
            (std::vector<DevicesComparisonModel::LeftOut>{{"Desk", {{"env", "API_TOKEN"}}}}));
  EXPECT_TRUE(model->leftOutByDevice(SettingsKind::statusline).empty());
}

// Each task started through HeldTasks waits until released by its start index. Here 0 is
// registration, 1 the device id, 2 the device list, 3 the settings read and 4 the statusline read.
TEST_F(DevicesComparisonModelTest, ARefreshReadsAtOnceAndStoresEachResultAsItArrives) {
  HeldTasks held;
  auto heldModel =
      std::make_shared<DevicesComparisonModel>(target, editor, backend, sync(), SettingsCatalog::shared(), held);
  auto refresh = heldModel->refresh();
  ASSERT_TRUE(held.release(0));  // registration
  ASSERT_TRUE(held.release(1));  // device id
  EXPECT_TRUE(heldModel->thisDevice());
  EXPECT_EQ(held.started(), 5u);  // the three reads are out together
  // Releasing the list stores the devices at once while the settings read is still held, so the
  // model stays working.
  ASSERT_TRUE(held.release(2));
  EXPECT_TRUE(heldModel->devices());
  EXPECT_FALSE(heldModel->settingsLayer());
  EXPECT_TRUE(heldModel->isWorking());
  // The statusline read finishes before the settings read, but its result is not stored until the
  // settings read has been taken.
  ASSERT_TRUE(held.release(4));
  EXPECT_FALSE(heldModel->statuslineLayer());  // taken only in its turn
  ASSERT_TRUE(held.release(3));
  // With both reads released the refresh completes; the fixture put no layers, so both are stored
  // as empty objects.
  QCoro::waitFor(refresh);
  EXPECT_EQ(heldModel->settingsLayer(), JSONObject());
  EXPECT_EQ(heldModel->statuslineLayer(), JSONObject());
  EXPECT_FALSE(heldModel->isWorking());
}

TEST_F(DevicesComparisonModelTest, AFailedStepOfARefreshIsTheNoticeAndKeepsWhatWasStoredBeforeIt) {
  const std::string down = Explanation::explainError(BackendError::unexpected("down"));
  // Each case names the call to fail, optionally with its arguments, and which of devices,
  // settings layer and statusline layer must still be stored.
  struct Case {
    std::string operation;
    std::optional<std::string> arguments;
    bool devices, settings, statusline;
  };
  // A failed registration still lists and reads everything. A failed list stores none of the
  // three. A failed settings read keeps only the devices, and a failed statusline read keeps
  // devices and settings.
  const std::vector<Case> cases = {
      {"registerDevice", std::nullopt, true, true, true},
      {"listDevices", std::nullopt, false, false, false},
      {"readSettings", readArguments(SettingsKind::settings), true, false, false},
      {"readSettings", readArguments(SettingsKind::statusline), true, true, false},
  };
  for (const auto& step : cases) {
    SCOPED_TRACE(step.operation + " " + step.arguments.value_or(""));
    // A fresh model for each case, so nothing stored by an earlier case carries over.
    auto fresh =
        std::make_shared<DevicesComparisonModel>(target, editor, backend, sync(), SettingsCatalog::shared(), tasks);
    recorder->clearCalls();
    recorder->fail(step.operation, BackendError::unexpected("down"), step.arguments);
    QCoro::waitFor(fresh->refresh());
    // Failure is switched off at once, so the next case starts with no call armed.
    recorder->fail(std::nullopt);
    EXPECT_EQ(noticeText(fresh->notice()), down);
    EXPECT_EQ(fresh->devices().has_value(), step.devices);
    EXPECT_EQ(fresh->settingsLayer().has_value(), step.settings);
    EXPECT_EQ(fresh->statuslineLayer().has_value(), step.statusline);
    // Both reads are counted in every case, even when the list failed before them.
    EXPECT_EQ(recorder->calls("readSettings").size(), 2u);  // every read was out and awaited
    EXPECT_FALSE(fresh->isWorking());
  }
}

// A notice set by a failed removal must survive a refresh that fails nowhere.
TEST_F(DevicesComparisonModelTest, ARefreshWithoutFailureLeavesTheNoticeAsItWas) {
  QCoro::waitFor(model->removeDevice(UUID::random()));  // no notice: it worked
  recorder->fail("removeDevice");
  QCoro::waitFor(model->removeDevice(UUID::random()));
  recorder->fail(std::nullopt);
  const auto problem = model->notice();
  ASSERT_TRUE(problem);
  QCoro::waitFor(model->refresh());
  // Compared whole, so kind and text both stay as they were.
  EXPECT_EQ(model->notice(), problem);
}

// Removal drops the device from the shown list whether or not the backend accepts it; only a
// refused removal sets a notice.
TEST_F(DevicesComparisonModelTest, RemovingADeviceTakesItOffTheListAlsoWhenTheBackendRefuses) {
  const Device desk = put("Desk", 1);
  const Device studio = put("Studio", 2);
  QCoro::waitFor(model->refresh());
  QCoro::waitFor(model->removeDevice(desk.id));
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Ana's laptop", "Studio"}));
  EXPECT_FALSE(model->notice());

  recorder->fail("removeDevice");
  QCoro::waitFor(model->removeDevice(studio.id));
  recorder->fail(std::nullopt);
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Ana's laptop"});
  EXPECT_EQ(noticeText(model->notice()), Explanation::explainError(BackendError::unexpected("down")));
  // The backend kept it: the next refresh lists it again.
  QCoro::waitFor(model->refresh());
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Ana's laptop", "Studio"}));
}

// The layer starts at version 3 and the editor holds it, so the save must advance both.
TEST_F(DevicesComparisonModelTest, SavingOneEntryTakesItIntoTheAccountAndTheEditorShowsIt) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})", 3);
  QCoro::waitFor(editor->load());
  int changedCalls = 0;
  // The owner's callback counts calls; a model with a callback relies on it instead of refreshing
  // itself.
  model->setChanged([&changedCalls]() -> QCoro::Task<void> {
    ++changedCalls;
    co_return;
  });
  recorder->clearCalls();
  // One entry with both flags off; a single saved path is named in the notice joined with dots.
  const bool saved = QCoro::waitFor(model->saveToAccount({Entry{{"env", "EDITOR"}, JSONValue("vim"), false, false}}));
  EXPECT_TRUE(saved);
  EXPECT_EQ(noticeText(model->notice()), "env.EDITOR is in your account now.");
  EXPECT_EQ(model->notice().value().kind, Notice::Kind::success);
  const SettingsLayer stored = storedLayer();
  // The stored layer's version goes from 3 to 4, and the editor shows that stored layer without
  // unsaved changes.
  EXPECT_EQ(stored.version, 4);
  EXPECT_EQ(stored.content, object(R"({"model": "opus", "env": {"EDITOR": "vim"}})"));
  EXPECT_EQ(editor->layer(), stored);
  EXPECT_FALSE(editor->hasChanges());
  EXPECT_EQ(changedCalls, 1);
  EXPECT_TRUE(recorder->calls("listDevices").empty());  // the owner's callback stands in for a refresh
}

// With no callback set, a save refreshes the model itself: one device list call, and the model's
// settings layer equals the stored one.
TEST_F(DevicesComparisonModelTest, SavingSeveralEntriesCountsThemAndRefreshesWithoutAnOwner) {
  putLayer(SettingsKind::settings, R"({"permissions": {"allow": ["Read"]}})");
  // The entry whose last flag is set is held already and is skipped, so three are saved. The
  // "allow" entry is appended to the existing array rather than replacing it.
  const std::vector<Entry> entries = {
      {{"permissions", "allow"}, JSONValue("Bash(ls)"), true, false},
      {{"permissions", "allow"}, JSONValue("Read"), true, true},  // held already: left out
      {{"model"}, JSONValue("opus"), false, false},
      {{"effortLevel"}, JSONValue("high"), false, false},
  };
  EXPECT_TRUE(QCoro::waitFor(model->saveToAccount(entries)));
  EXPECT_EQ(noticeText(model->notice()), "3 settings are in your account now.");
  EXPECT_EQ(storedLayer().content,
            object(R"j({"permissions": {"allow": ["Read", "Bash(ls)"]}, "model": "opus", "effortLevel": "high"})j"));
  EXPECT_EQ(recorder->calls("listDevices").size(), 1u);
  EXPECT_EQ(model->settingsLayer(), storedLayer().content);
}

// Each refusal below returns false, writes nothing to the stored layer and never calls the owner's
// callback.
TEST_F(DevicesComparisonModelTest, ASaveThatCannotGoAheadSavesNothingAndReloadsNothing) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  QCoro::waitFor(editor->load());
  int changedCalls = 0;
  model->setChanged([&changedCalls]() -> QCoro::Task<void> {
    ++changedCalls;
    co_return;
  });
  const Entry editorEntry{{"env", "EDITOR"}, JSONValue("vim"), false, false};

  // Everything the account holds already: nothing at all happens, unsaved text or not.
  editor->setText(R"({"model": "sonnet"})");
  recorder->clearCalls();
  // When every entry is held already, nothing runs at all: no notice and no backend call, even
  // with unsaved editor text.
  EXPECT_FALSE(QCoro::waitFor(model->saveToAccount({Entry{{"model"}, JSONValue("opus"), false, true}})));
  EXPECT_FALSE(model->notice());
  EXPECT_TRUE(recorder->calls().empty());

  // Unsaved text in the editor.
  EXPECT_FALSE(QCoro::waitFor(model->saveToAccount({editorEntry})));
  EXPECT_EQ(noticeText(model->notice()),
            "Your settings have changes that are not saved. Save them or put them back first.");
  EXPECT_TRUE(recorder->calls().empty());
  editor->revert();

  // A value the account's layer cannot hold.
  EXPECT_FALSE(QCoro::waitFor(
      model->saveToAccount({Entry{{"permissions", "defaultMode"}, JSONValue("sometimes"), false, false}})));
  EXPECT_EQ(model->notice().value().kind, Notice::Kind::problem);
  EXPECT_TRUE(model->notice().value().text.starts_with("This cannot be saved as it is. "))
      << model->notice().value().text;

  // Someone else saved the layer between the read and the save.
  backend->armed = true;
  EXPECT_FALSE(QCoro::waitFor(model->saveToAccount({editorEntry})));
  EXPECT_EQ(noticeText(model->notice()), Explanation::explainError(BackendError::changedBySomeoneElse()));

  EXPECT_EQ(storedLayer().content, object(R"({"model": "opus"})"));
  EXPECT_EQ(recorder->calls("saveSettings").size(), 2u);  // someone else's and the refused one
  // The editor was not reloaded after any refusal, so it still holds version 1.
  EXPECT_EQ(editor->layer().value().version, 1);
  EXPECT_EQ(changedCalls, 0);
  EXPECT_FALSE(model->isWorking());
}

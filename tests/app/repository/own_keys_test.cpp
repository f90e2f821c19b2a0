// The repository's own keys and own statusline: ticks, the take-in and the keep, over the real
// sync model reviewing acme/web on the loopback GitHub; the order the keys go in and the locked
// buttons over the scripted sync of the model's own tests.

#include <gtest/gtest.h>

#include <QTest>

#include "features/repository/scripted_sync.hpp"
#include "repository/own_keys.hpp"
#include "repository_fixture.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The keys are not in alphabetical order, so the layer's member order checked later shows that the
// file's order was kept.
const std::string ownFile = R"({"model": "opus", "zeta": 1, "alpha": true})";

// Returns the keys in stored order; comparing vectors makes order matter.
std::vector<std::string> members(const JSONObject& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.members) keys.push_back(member.key);
  return keys;
}

// A sync model whose scripted sync logs the keys taken in.
struct Scripted {
  // Shared with the model, so tests can script the sync's answers and read the calls it logged.
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  InlineTasks tasks;
  ManagedRepository repository = managedRepository("acme", "web");
  // The token callback answers "gho_token" for any repository passed to it.
  std::shared_ptr<RepositorySyncModel> model = std::make_shared<RepositorySyncModel>(
      repository, Project{repository.projectId, UUID::random(), "web", "Web"}, sync,
      [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);
};

}  // namespace

TEST(RepositoryOwnKeys, TicksAgainstTheFileOrderTakeTheKeysInReadingOrderIntoTheRepositoryLayer) {
  RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", ownFile}});
  // The project layer sets model, so in the reading below model is the only key marked true.
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::settings, R"({"model": "sonnet"})");
  app.start();
  const auto model = app.model();
  QCoro::waitFor(model->refresh());
  ASSERT_TRUE(model->review());
  const RepositoryReading reading = model->review()->reading();
  ASSERT_EQ(reading.keys, (std::vector<RepositoryReading::Key>{{"model", true}, {"zeta", false}, {"alpha", false}}));

  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  // The last argument is false here. The busy test passes true, which leaves both buttons
  // disabled.
  auto* view = page.add(new RepositoryOwnKeys(model, reading, *JSONObject::parse(ownFile), false));
  page.show();
  // The first consequence is for model, which the layers also set; the second is for zeta, which
  // they do not.
  EXPECT_EQ(view->consequenceViews()[0]->text(), "Writing replaces it with the value of the layers.");
  EXPECT_EQ(view->consequenceViews()[1]->text(), "Writing leaves it as it is.");
  EXPECT_EQ(view->valueViews()[0]->text(), "\"opus\"");
  EXPECT_FALSE(view->takeInButton()->isEnabled());
  EXPECT_EQ(view->takeInButton()->text(), "Take into the repository's settings");

  // Ticking 2, 1, 0 goes against reading order, yet the layer at the end holds model, zeta, alpha.
  for (int index : {2, 1, 0}) clickMark(view->boxes()[static_cast<std::size_t>(index)]);
  // The button text counts the ticks, and once every key is ticked the choose button offers
  // "Choose none".
  EXPECT_EQ(view->takeInButton()->text(), "Take 3 settings into the repository's settings");
  EXPECT_EQ(view->chooseButton()->text(), "Choose none");
  EXPECT_TRUE(view->takeInButton()->isEnabled());
  RepositoryApp<>::turn();
  savePicture(page, "repository_own_keys_all_ticked");

  // Taking the keys in clears the choice and writes the values unchanged, so the layer equals the
  // file.
  QTest::mouseClick(view->takeInButton(), Qt::LeftButton);
  EXPECT_TRUE(view->chosen().empty());
  const JSONObject layer = app.layer(LayerTarget::repository(app.repository.id), SettingsKind::settings);
  EXPECT_EQ(members(layer), (std::vector<std::string>{"model", "zeta", "alpha"}));
  EXPECT_EQ(layer, *JSONObject::parse(ownFile));
  ASSERT_TRUE(model->notice());
  EXPECT_EQ(model->notice()->text, "3 settings are settings of the repository now.");
  // The new review reads the file against the layer that holds them now.
  EXPECT_TRUE(model->review()->reading().keys.empty());
}

TEST(RepositoryOwnKeys, TheChoiceAndItsButtonsFollowTheTicksWhileABusyModelRefusesBoth) {
  Scripted scripted;
  // "gone" is listed in the reading but missing from the file. The other two keys test markup and
  // the ampersand.
  const RepositoryReading reading{{{"<b>k</b>", false}, {"gone", true}, {"b&c", false}}, std::nullopt};
  const JSONObject file = *JSONObject::parse(R"({"<b>k</b>": "x", "b&c": [1, 2]})");
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* view = page.add(new RepositoryOwnKeys(scripted.model, reading, file, true));
  page.show();

  // Keys and values come from the file: shown as typed, a key missing from it with no value.
  EXPECT_EQ(view->boxes()[0]->text(), "<b>k</b>");
  // Qt button text treats a single & as a mnemonic marker, so a literal & is shown doubled.
  EXPECT_EQ(view->boxes()[2]->text(), "b&&c");
  EXPECT_EQ(view->valueViews()[0]->text(), "\"x\"");
  // A key missing from the file gets an empty value view.
  EXPECT_EQ(view->valueViews()[1]->text(), "");
  EXPECT_EQ(view->valueViews()[2]->text(), "[1, 2]");
  // Plain text, so markup inside values shows as typed.
  EXPECT_EQ(view->valueViews()[0]->textFormat(), Qt::PlainText);

  // Busy: the ticks change the choice, neither button reacts.
  clickMark(view->boxes()[1]);
  EXPECT_EQ(view->chosen(), std::set<std::string>{"gone"});
  EXPECT_EQ(view->takeInButton()->text(), "Take 1 setting into the repository's settings");
  EXPECT_FALSE(view->takeInButton()->isEnabled());
  EXPECT_FALSE(view->chooseButton()->isEnabled());
  QTest::mouseClick(view->takeInButton(), Qt::LeftButton);
  // While busy, clicking take-in reaches no sync call.
  EXPECT_TRUE(scripted.sync->calls.empty());
  RepositoryApp<>::turn();
  savePicture(page, "repository_own_keys_busy");

  // Free again: "Choose all" takes every key, "Choose none" none; the keys go in reading order.
  scripted.sync->script("acme/web", {settledReview()});
  QCoro::waitFor(scripted.model->refresh());
  // set rebinds the view with busy false; the ticks shown are kept.
  view->set(scripted.model, reading, file, false);
  EXPECT_EQ(view->chooseButton()->text(), "Choose all");
  QTest::mouseClick(view->chooseButton(), Qt::LeftButton);
  EXPECT_EQ(view->chosen().size(), 3u);
  EXPECT_EQ(view->chooseButton()->text(), "Choose none");
  QTest::mouseClick(view->chooseButton(), Qt::LeftButton);
  EXPECT_TRUE(view->chosen().empty());
  // The ticks are made in the order 2, then 0, but the logged call lists the keys in reading
  // order.
  clickMark(view->boxes()[2]);
  clickMark(view->boxes()[0]);
  QTest::mouseClick(view->takeInButton(), Qt::LeftButton);
  // Taken in, then reviewed again.
  EXPECT_EQ(scripted.sync->operations(), (std::vector<std::string>{"review acme/web", "adoptSettings acme/web",
                                                                    "review acme/web"}));
  // A call is logged as the operation and repository, then "|" and the keys joined by commas.
  EXPECT_EQ(scripted.sync->calls[1], "adoptSettings acme/web|<b>k</b>,b&c");

  // A new reading keeps the ticks of keys it still lists.
  clickMark(view->boxes()[1]);
  clickMark(view->boxes()[2]);
  // The new reading lists only b&c, so gone's tick is dropped and only b&c keeps its tick.
  view->set(scripted.model, {{{"b&c", false}}, std::nullopt}, file, false);
  EXPECT_EQ(view->chosen(), std::set<std::string>{"b&c"});
  EXPECT_EQ(view->boxes().size(), 1u);
  EXPECT_TRUE(view->boxes()[0]->isChecked());
}

TEST(RepositoryOwnStatuslineCard, KeepingStoresTheCommandBelowTheLinesAndReplacingLeavesTheModelAlone) {
  RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", R"({"statusLine": {"type": "command", "command": "~/bin/line.sh"}})"}});
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::statusline, R"({"lines": [[{"kind": "model"}]]})");
  app.start();
  const auto model = app.model();
  QCoro::waitFor(model->refresh());
  ASSERT_TRUE(model->review());
  ASSERT_EQ(model->review()->reading().statuslineCommand, "~/bin/line.sh");

  // Counts the calls of the replace callback.
  int replaced = 0;
  qv::testing::Page page(QColor(0xF6, 0xF7, 0xF9), 560);
  auto* card = page.add(new RepositoryOwnStatuslineCard(model, "~/bin/line.sh", false, [&] { ++replaced; }));
  page.show();
  EXPECT_EQ(card->commandView()->text(), "~/bin/line.sh");
  EXPECT_EQ(card->keepButton()->toolTip(), "It runs below the lines, as it is, for everyone who opens the repository");
  RepositoryApp<>::turn();
  savePicture(page, "repository_own_statusline");

  // Kept so the check below can show that replacing set no notice.
  const auto notice = model->notice();
  // Replacing calls only the callback once, with no notice and an empty repository statusline
  // layer.
  QTest::mouseClick(card->replaceButton(), Qt::LeftButton);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(model->notice(), notice);
  EXPECT_TRUE(app.layer(LayerTarget::repository(app.repository.id), SettingsKind::statusline).members.empty());

  // Keeping stores the command under "after" in the repository's statusline layer. The fresh
  // review then no longer reports it.
  QTest::mouseClick(card->keepButton(), Qt::LeftButton);
  EXPECT_EQ(app.layer(LayerTarget::repository(app.repository.id), SettingsKind::statusline),
            *JSONObject::parse(R"({"after": "~/bin/line.sh"})"));
  ASSERT_TRUE(model->notice());
  EXPECT_EQ(model->notice()->text, "The statusline of the repository runs below the lines now.");
  EXPECT_FALSE(model->review()->reading().statuslineCommand);

  // Locked, neither button reacts.
  card->set(model, "~/bin/line.sh", true);
  EXPECT_FALSE(card->keepButton()->isEnabled());
  EXPECT_FALSE(card->replaceButton()->isEnabled());
}

// The review of one repository as a person uses it: over the sync model's scripted sync for
// states hard to reach over the wire (a failure, an archived repository, findings, a pull
// request that waits), and over the live review of acme/web on the loopback GitHub with the
// in-memory backend for what a choice, a take-in and a write do.

#include <gtest/gtest.h>

#include <QTest>

#include "features/repository/scripted_sync.hpp"
#include "repository/repository_review.hpp"
#include "repository_fixture.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A review of `model` in `scroll` as its page holds it, 704 wide and `height` tall, shown.
template <typename App>
RepositoryReview* showReview(QScrollArea& scroll, App& app, std::shared_ptr<RepositorySyncModel> model, bool canEdit,
                             int height = 900, OpenAddress open = [](const QUrl&) {}) {
  // The scroll area takes ownership of the view through setWidget, and with setWidgetResizable the
  // view follows the 704 width rather than its own size hint. App::turn() runs once before
  // returning, so callers read the view after the show has been handled.
  auto* view = new RepositoryReview(app.app, app.navigation, std::move(open), std::move(model), canEdit);
  scroll.setWidget(view);
  scroll.setWidgetResizable(true);
  scroll.resize(704, height);
  scroll.show();
  App::turn();
  return view;
}

// A review over a scripted sync on the application of the fixture (for the checkouts and the
// workspace); the executor of both is the fixture's.
template <typename Executor = InlineTasks>
struct ScriptedReview {
  // Members are built in the order declared, so `app` exists before the constructor reads
  // `app.repository`, `app.web` and `app.tasks` for the model.
  RepositoryApp<Executor> app;
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  std::shared_ptr<RepositorySyncModel> model;
  std::vector<QUrl> opened;
  // The scroll area is declared after the model, so it is destroyed first, and the view it owns
  // goes with it while the model and the sync still exist. `view` only borrows the widget.
  QScrollArea scroll;
  RepositoryReview* view = nullptr;

  // The token function always answers "gho_token", so no review here stops for want of a token.
  // The open callback captures `this` and appends to `opened`, so a ScriptedReview must stay where
  // it was built.
  explicit ScriptedReview(bool canEdit = true) {
    model = std::make_shared<RepositorySyncModel>(app.repository, app.web, sync,
                                                  [](const ManagedRepository&) { return answerToken("gho_token"); },
                                                  app.tasks);
    view = showReview(scroll, app, model, canEdit, 900,
                      [this](const QUrl& address) { opened.push_back(address); });
  }
  // Emptying the queue for acme/web first means the refresh can only be served `answer`, not a
  // review left over from an earlier call. Waiting on the refresh and then turning lets the view
  // show that review before the test reads it.
  void review(Review answer) {
    sync->reviews["acme/web"].clear();
    sync->script("acme/web", {std::move(answer)});
    QCoro::waitFor(model->refresh());
    turn();
  }
  static void turn() { RepositoryApp<>::turn(); }
};

// The `permissions` path with a wrong kind at error severity is the finding that the summary test
// uses to block a write.
Finding errorFinding() {
  Finding finding;
  finding.path = {"permissions"};
  finding.problem = Finding::Problem::wrongKind;
  finding.severity = Finding::Severity::error;
  return finding;
}

}  // namespace

// HeldTasks parks the sync's work until `releaseAll()`, so the test can look at the view while a
// review is still running.
TEST(RepositoryReview, AFailureShowsOnceAndWithoutAReviewTheFirstLookWaitsThenLooksAgainOnce) {
  ScriptedReview<HeldTasks> review;
  RepositoryReview* view = review.view;
  EXPECT_TRUE(view->firstLookButton()->isVisibleTo(view));

  // The first review runs: a small indicator alone.
  auto refreshing = review.model->refresh();
  // The refresh is held, so this turn shows only the busy state.
  review.turn();
  EXPECT_TRUE(view->firstReviewBusy()->isVisibleTo(view));
  EXPECT_FALSE(view->firstLookButton()->isVisibleTo(view));
  EXPECT_FALSE(view->reviewParts()->isVisibleTo(view));
  RepositoryApp<>::turn();
  savePicture(review.scroll, "repository_review_first_look");
  // Nothing scripted: the review fails with a notice, which stands alone.
  review.app.tasks.releaseAll();
  // The sync has nothing scripted for acme/web yet, so the released refresh ends in a failed
  // status and a notice.
  review.turn();
  ASSERT_TRUE(review.model->notice());
  EXPECT_NE(view->noticeBanner()->banner(), nullptr);
  EXPECT_EQ(view->failureBanner(), nullptr);
  // Without the notice the failure stands in a danger banner above "Look again".
  review.model->setNotice(std::nullopt);
  // With the notice cleared, the failure text of the status moves into the view's own banner.
  review.turn();
  ASSERT_NE(view->failureBanner(), nullptr);
  EXPECT_EQ(view->failureBanner()->tone(), Tone::danger);
  EXPECT_EQ(view->failureBanner()->text().toStdString(),
            std::get<RepositorySyncModel::Status::failed>(review.model->status().value).text);
  EXPECT_TRUE(view->firstLookButton()->isVisibleTo(view));
  RepositoryApp<>::turn();
  savePicture(review.scroll, "repository_review_failed");

  // A settled review is scripted before the clicks. Both clicks land while the work is still held,
  // and the call count then grows by exactly one, so the second click starts no second look.
  review.sync->script("acme/web", {settledReview()});
  const std::size_t before = review.sync->calls.size();
  QTest::mouseClick(view->firstLookButton(), Qt::LeftButton);
  QTest::mouseClick(view->firstLookButton(), Qt::LeftButton);
  review.app.tasks.releaseAll();
  review.turn();
  EXPECT_EQ(review.sync->calls.size(), before + 1);
  EXPECT_TRUE(view->reviewParts()->isVisibleTo(view));
  EXPECT_EQ(view->failureBanner(), nullptr);
}

// The first review is archived and lacks push, and the archive message is the one shown. The
// second review reports no permissions at all, and that reads as read-only.
TEST(RepositoryReview, WhatStandsInTheWayOfAWriteShowsAsBannersAndOnlyWebAddressesOpen) {
  ScriptedReview review;
  RepositoryReview* view = review.view;

  Review archived = settledReview();
  archived.gitHub.archived = true;
  archived.gitHub.permissions->push = false;
  review.review(archived);
  ASSERT_NE(view->blockedBanner(), nullptr);
  EXPECT_EQ(view->blockedBanner()->text(), "The repository is archived. Nothing can be written to it.");
  EXPECT_EQ(view->blockedBanner()->tone(), Tone::warning);

  Review unknownRights = settledReview();
  unknownRights.gitHub.permissions.reset();
  review.review(unknownRights);
  ASSERT_NE(view->blockedBanner(), nullptr);
  EXPECT_EQ(view->blockedBanner()->text(), "The connected GitHub account can read this repository, not write to it.");

  struct Case {
    std::string address;
    bool opens;
  };
  for (const Case& each : {Case{"quorvalent://auth/callback?code=x", false}, Case{"ftp://example.com/x", false},
                           Case{"https://", false}, Case{"https://github.com/acme/web/pull/7", true}}) {
    SCOPED_TRACE(each.address);
    Review waiting = settledReview();
    waiting.waiting = GitHubPullRequest{7, each.address};
    review.review(waiting);
    EXPECT_EQ(view->blockedBanner(), nullptr);
    ASSERT_NE(view->waitingBanner(), nullptr);
    EXPECT_EQ(view->waitingBanner()->text(),
              "Pull request #7 waits for a review or a check. Writing again replaces what it holds.");
    EXPECT_EQ(view->waitingBanner()->tone(), Tone::accent);
    EXPECT_EQ(view->openButton() != nullptr, each.opens);
    if (each.opens) {
      RepositoryApp<>::turn();
      savePicture(review.scroll, "repository_review_waiting");
      QTest::mouseClick(view->openButton(), Qt::LeftButton);
      // The callback receives the address as given, turned into a QUrl.
      EXPECT_EQ(review.opened, std::vector<QUrl>{QUrl(QString::fromStdString(each.address))});
    }
  }
  // One entry in `opened` shows that none of the refused addresses reached the callback.
  EXPECT_EQ(review.opened.size(), 1u);
}

TEST(RepositoryReview, TheSummarySaysWhatWritingDoesOrWhatComesFirst) {
  ScriptedReview review;
  RepositoryReview* view = review.view;
  const auto summary = [&] { return view->summaryView()->text().toStdString(); };

  // The plan section stays hidden when the review is settled, and the write button is disabled.
  review.review(settledReview());
  EXPECT_EQ(summary(), "The file holds what the settings say. There is nothing to write.");
  EXPECT_FALSE(view->planSection()->isVisibleTo(view));
  EXPECT_FALSE(view->writeButton()->isEnabled());

  // A planned change whose text changes no line: the plan without the file before and after.
  Review changes = reviewWithChanges(1);
  // The plan is shown and writing is enabled, but the diff section stays hidden for this change.
  review.review(changes);
  EXPECT_EQ(summary(), "Writing commits to the branch. No checkout on this computer is touched.");
  EXPECT_TRUE(view->planSection()->isVisibleTo(view));
  EXPECT_FALSE(view->diffSection()->isVisibleTo(view));
  EXPECT_TRUE(view->writeButton()->isEnabled());

  Review blocked = reviewWithChanges(1);
  blocked.review.findings.push_back(errorFinding());
  // An error finding disables writing even though a change is planned.
  review.review(blocked);
  EXPECT_EQ(summary(), "Something in the content stops the write. See above.");
  EXPECT_TRUE(view->findingsSection()->isVisibleTo(view));
  EXPECT_FALSE(view->writeButton()->isEnabled());

  // Open choices come first, even with an error finding or nothing else to write.
  Review drifted = blocked;
  // `drifted` keeps the error finding from `blocked`, yet the drift prompt takes the summary's
  // place.
  drifted.review.drift = {changed("model", R"("opus")", R"("sonnet")")};
  review.review(drifted);
  EXPECT_EQ(summary(), "Choose what to do with each change made outside Quorvalent first.");
  EXPECT_TRUE(view->driftSection()->isVisibleTo(view));
  RepositoryApp<>::turn();
  savePicture(review.scroll, "repository_review_drift_and_error");
  // Drift on a review with nothing to write gives the same prompt.
  Review onlyDrift = settledReview();
  onlyDrift.review.drift = drifted.review.drift;
  review.review(onlyDrift);
  EXPECT_EQ(summary(), "Choose what to do with each change made outside Quorvalent first.");
}

TEST(RepositoryReview, ABusyFlagFlippingKeepsThePartsAndTheirState) {
  ScriptedReview review;
  RepositoryReview* view = review.view;
  Review changes = reviewWithChanges(2);
  changes.review.drift = {changed("model", R"("opus")", R"("sonnet")")};
  review.review(changes);
  // The row pointers are captured so that later comparisons can show that the same widgets survive
  // the busy flag, rather than equal ones rebuilt.
  const auto rows = view->driftList()->rowViews();
  const auto planRows = view->planList()->rows();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(planRows.size(), 2u);  // both in view
  EXPECT_TRUE(rows[0]->buttons()[0]->isEnabled());

  // While the model works, the rows stay the same objects and only lose their enabled state. The
  // look button is disabled and the busy indicator appears.
  review.model->setIsWorking(true);
  review.turn();
  EXPECT_EQ(view->driftList()->rowViews(), rows);
  EXPECT_EQ(view->planList()->rows(), planRows);
  EXPECT_FALSE(rows[0]->choiceLine()->isEnabled());
  EXPECT_FALSE(view->lookButton()->isEnabled());
  EXPECT_TRUE(view->busyIndicator()->isVisibleTo(view));
  review.model->setIsWorking(false);
  review.turn();
  EXPECT_EQ(view->driftList()->rowViews(), rows);
  EXPECT_TRUE(rows[0]->choiceLine()->isEnabled());
}

// A viewer has `canEdit` false. The settings layer says `sonnet` while the file holds `opus`,
// which gives drift, and the file's `zeta` is a key of the repository's own.
TEST(RepositoryReview, AViewerSeesEveryPartAndCanChangeNothingButTheTicks) {
  RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", R"({"model": "opus", "zeta": 1})"},
                       {".claude/agents/code-reviewer.md", "# mine\n"}},
                      MemberRole::viewer);
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::settings, R"({"model": "sonnet"})");
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::agents, R"({"agents": ["code-reviewer"]})");
  // This records `sonnet` as what the repository last held, so the file's `opus` stands as a
  // change made outside rather than a change to write.
  app.memory->putSyncState(SyncState{app.repository.id, SettingsKind::settings, *JSONObject::parse(R"({"model": "sonnet"})")});
  app.start();
  const auto model = app.model();
  QCoro::waitFor(model->refresh());
  ASSERT_TRUE(model->review());

  QScrollArea scroll;
  auto* view = showReview(scroll, app, model, false, 1400);
  RepositoryApp<>::turn();
  savePicture(scroll, "repository_review_viewer");

  // Without edit rights there is no write mode control at all.
  EXPECT_EQ(view->writeMode(), nullptr);
  EXPECT_FALSE(view->writeButton()->isEnabled());
  ASSERT_TRUE(view->driftSection()->isVisibleTo(view));
  for (const DriftRow* row : view->driftList()->rowViews()) EXPECT_FALSE(row->choiceLine()->isEnabled());
  // Index 1 is the files review that this test reads as the agents one.
  const CatalogFilesReview* agents = view->filesReview(1);
  ASSERT_TRUE(agents->isVisibleTo(view));
  ASSERT_FALSE(agents->replaceBoxes().empty());
  for (const QCheckBox* box : agents->replaceBoxes()) EXPECT_FALSE(box->isEnabled());
  ASSERT_NE(view->ownKeys(), nullptr);
  EXPECT_FALSE(view->ownKeys()->chooseButton()->isEnabled());
  // Ticking a box still works for a viewer and counts as chosen, but taking it in stays disabled.
  clickMark(view->ownKeys()->boxes().front());
  EXPECT_EQ(view->ownKeys()->chosen().size(), 1u);
  EXPECT_FALSE(view->ownKeys()->takeInButton()->isEnabled());
  EXPECT_TRUE(view->checkouts()->isVisibleTo(view));
}

TEST(RepositoryReview, ReplacingAnOwnAgentFileIsWrittenOnceHoweverOftenWriteIsPressed) {
  // The repository already holds its own debugger.md, so the agent's file differs from what the
  // catalog would write.
  RepositoryApp<HeldTasks> app(ServedRepository::Files{{".claude/agents/debugger.md", "# mine\n"}});
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::agents, R"({"agents": ["debugger"]})");
  app.start();
  const auto model = app.model();
  // A first write brings the agent's hook and settings; the agent's file of the repository's own
  // stays, the only difference left.
  app.finish(model->refresh());
  // `finish` drives each coroutine to its end through the held tasks. After one refresh and one
  // write, only the agent file still differs.
  app.finish(model->write());
  ASSERT_TRUE(model->review());
  // `written` is the baseline; the asserts below count only the requests made after it.
  const std::size_t written = app.served.writes().size();
  QScrollArea scroll;
  auto* view = showReview(scroll, app, model, true);
  EXPECT_EQ(view->summaryView()->text(), "The file holds what the settings say. There is nothing to write.");
  CatalogFilesReview* agents = view->filesReview(1);
  ASSERT_EQ(agents->replaceBoxes().size(), 1u);
  EXPECT_FALSE(view->writeButton()->isEnabled());

  // Ticking replace turns the difference into a change line and enables writing, even though the
  // summary said there was nothing to write.
  clickMark(agents->replaceBoxes()[0]);
  app.turn();
  EXPECT_EQ(agents->changeLines(), std::vector<QString>{"Replace .claude/agents/debugger.md"});
  EXPECT_TRUE(view->writeButton()->isEnabled());
  RepositoryApp<>::turn();
  savePicture(scroll, "repository_review_replace_agent");

  // The token is held: the second press finds the button disabled.
  QTest::mouseClick(view->writeButton(), Qt::LeftButton);
  app.turn();
  EXPECT_FALSE(view->writeButton()->isEnabled());
  QTest::mouseClick(view->writeButton(), Qt::LeftButton);
  app.tasks.releaseAll();
  app.turn();
  const auto writes = app.served.writeRequests();
  // Three requests past the baseline: the tree first and the branch move last. A second write
  // started by the second click would have added more.
  ASSERT_EQ(writes.size(), written + 3);
  EXPECT_EQ(writes[written].line(), "POST /repos/acme/web/git/trees");
  // The one file in the commit.
  ASSERT_EQ(writes[written].json().ifObject()->getValue("tree")->ifArray()->size(), 1u);
  EXPECT_EQ(writes[written + 2].line(), "PATCH /repos/acme/web/git/refs/heads/main");
  // main now holds a different debugger.md than the repository's own "# mine" text.
  EXPECT_NE(app.served.files().at(".claude/agents/debugger.md"), "# mine\n");
  ASSERT_TRUE(model->notice());
  EXPECT_EQ(model->notice()->text, "Committed to main of acme/web.");
}

TEST(RepositoryReview, TheOwnStatuslineStaysHiddenForItsCommandAndTheOwnKeysGoOnceTakenIn) {
  // This builds a settings file with the key `zeta` and a command statusline running `command`.
  const auto file = [](const std::string& command) {
    return R"({"zeta": 1, "statusLine": {"type": "command", "command": ")" + command + R"("}})";
  };
  RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", file("~/bin/line.sh")}});
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::statusline, R"({"lines": [[{"kind": "model"}]]})");
  app.start();
  const auto model = app.model();
  QCoro::waitFor(model->refresh());
  QScrollArea scroll;
  auto* view = showReview(scroll, app, model, true, 1200);
  RepositoryApp<>::turn();
  savePicture(scroll, "repository_review_own_statusline_and_keys");
  ASSERT_NE(view->ownStatusline(), nullptr);
  ASSERT_NE(view->ownKeys(), nullptr);

  // Replacing hides the prompt and remembers the command it was asked about.
  QTest::mouseClick(view->ownStatusline()->replaceButton(), Qt::LeftButton);
  app.turn();
  EXPECT_EQ(view->ownStatusline(), nullptr);
  EXPECT_EQ(view->replacedStatusline(), "~/bin/line.sh");
  // A new model of the same page, reviewing the same command: still hidden.
  QCoro::waitFor(model->refresh());
  // Handing the same model in again, after a refresh that reviews the same command, keeps the
  // prompt hidden.
  view->set(model, true);
  app.turn();
  EXPECT_EQ(view->ownStatusline(), nullptr);
  // Another command is asked about again.
  app.served.commit({{".claude/settings.json", file("~/bin/other.sh")}});
  QCoro::waitFor(model->refresh());
  app.turn();
  ASSERT_NE(view->ownStatusline(), nullptr);
  EXPECT_EQ(view->ownStatusline()->command(), "~/bin/other.sh");

  // Taking in `zeta` moves it into the repository's settings layer, drops the own-keys part and
  // reports it in a notice.
  clickMark(view->ownKeys()->boxes().front());
  QTest::mouseClick(view->ownKeys()->takeInButton(), Qt::LeftButton);
  app.turn();
  EXPECT_EQ(view->ownKeys(), nullptr);
  EXPECT_EQ(app.layer(LayerTarget::repository(app.repository.id), SettingsKind::settings),
            *JSONObject::parse(R"({"zeta": 1})"));
  EXPECT_EQ(model->notice()->text, "zeta is a setting of the repository now.");
}

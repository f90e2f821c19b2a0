/*
 * Checks how RepositorySyncModel settles drift and adopts a repository's settings, MCP offers and
 * statusline through the scripted sync. AdoptionPage reviews the repository once with scripted
 * answers and then clears the recorded calls, so each test sees only the calls its own action
 * causes. Each action that goes ahead ends with a fresh review, whose answer sets the status. A
 * failing sync operation still leads to that review, and the failure's notice outlives it. Case
 * tables rebuild the page for every row, so no row sees state left over from another.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repository/repository_sync_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_sync.hpp"

using namespace qv;
using namespace qv::testing;
using Status = RepositorySyncModel::Status;
using enum RepositoryDriftChoice;

namespace {

struct AdoptionPage {
  std::shared_ptr<ScriptedSync> sync = std::make_shared<ScriptedSync>();
  InlineTasks tasks;
  std::shared_ptr<RepositorySyncModel> model = std::make_shared<RepositorySyncModel>(
      managedRepository("acme", "web"), Project{}, sync,
      [](const ManagedRepository&) { return answerToken("gho_token"); }, tasks);

  // Answers after the first are used by the reviews that the adoptions trigger.
  void reviewed(std::vector<RepositorySyncResult<Review>> answers) {
    sync->script("acme/web", std::move(answers));
    QCoro::waitFor(model->refresh());
    sync->calls.clear();
  }
};

// Puts the drift on a review with the given number of waiting changes, so tests can separate open
// drift from waiting changes.
Review driftedReview(std::vector<DriftChange> drift, std::size_t changes = 0) {
  Review review = reviewWithChanges(changes);
  review.review.drift = std::move(drift);
  return review;
}

McpAdopt::Offer offer(std::string name, bool choose) { return {std::move(name), choose, {}}; }

// Computed once; it is the text every "down" failure is expected to produce as a problem notice.
const std::string downText = Explanation::explainError(BackendError::unexpected("down"));

}  // namespace

TEST(RepositoryAdoption, DiscardingSendsNothingAndNeverWritesByItself) {
  AdoptionPage page;
  const Review review = driftedReview({changed("model", "\"y\"")});
  page.reviewed({review});
  // An earlier notice is set so the test can show that discarding clears it.
  page.model->setNotice(Notice::problem("earlier"));

  // Discarding makes no adopt or write call; it only triggers a fresh review, and it records the
  // choice for the settings kind alone.
  QCoro::waitFor(page.model->resolve(changed("model", "\"y\""), discard, SettingsKind::settings));
  EXPECT_EQ(page.sync->operations(), std::vector<std::string>{"review acme/web"});
  EXPECT_FALSE(page.model->notice());
  EXPECT_EQ(page.model->decisions().choice(changed("model", "\"y\"")), discard);
  EXPECT_TRUE(page.model->openSettingsDecisions().empty());
  EXPECT_TRUE(page.model->statuslineDecisions().made().empty());
}

TEST(RepositoryAdoption, AdoptingTheLastOpenChangeWritesOnlyWhenNothingElseWaits) {
  const DriftChange first = changed("model", "\"y\"");
  const DriftChange second = changed("effort", "\"high\"");
  struct Case {
    const char* name;
    SettingsKind kind;
    Review before, after;
    std::vector<std::string> calls;
  };
  // The statusline row puts the same "model" change into the statusline configuration's drift, so
  // adopting it is routed by kind.
  Review statusline = reviewWithChanges(0);
  addStatuslineDrift(statusline, {first});
  const Case cases[] = {
      {"nothing else",
       SettingsKind::settings,
       driftedReview({first}),
       driftedReview({first}),
       {"adoptDrift acme/web", "review acme/web", "write acme/web", "review acme/web"}},
      {"in the statusline configuration",
       SettingsKind::statusline,
       statusline,
       statusline,
       {"adoptDrift acme/web", "review acme/web", "write acme/web", "review acme/web"}},
      {"another change open",
       SettingsKind::settings,
       driftedReview({first, second}),
       driftedReview({first, second}),
       {"adoptDrift acme/web", "review acme/web"}},
      {"changes waiting",
       SettingsKind::settings,
       driftedReview({first}),
       driftedReview({first}, 2),
       {"adoptDrift acme/web", "review acme/web"}},
  };
  for (const Case& c : cases) {
    AdoptionPage page;
    // With an unchanged outcome the write reports nothing to change, which gives the "up to date"
    // success notice in the four-call rows.
    page.sync->outcomes["acme/web"] = RepositoryFileSync::unchanged{};
    page.reviewed({c.before, c.after});
    QCoro::waitFor(page.model->resolve(first, adopt, c.kind));
    EXPECT_EQ(page.sync->operations(), c.calls) << c.name;
    // The first raw call carries the kind's raw value and the changed key, so the adoption reaches
    // the right file.
    EXPECT_EQ(page.sync->calls.front(), "adoptDrift acme/web|" + std::string(rawValue(c.kind)) + "|model") << c.name;
    EXPECT_EQ(page.model->decisions(c.kind).choice(first), adopt) << c.name;
    // Only the rows that end with a write and a second review check the notice; the other rows
    // stop after the review.
    if (c.calls.size() == 4) {
      EXPECT_EQ(page.model->notice(), Notice::success("acme/web is up to date.")) << c.name;
    }
    EXPECT_FALSE(page.model->isWorking()) << c.name;
  }
}

TEST(RepositoryAdoption, AChangeDecidedAgainKeepsTheNewerChoiceOnly) {
  AdoptionPage page;
  const DriftChange change = changed("model", "\"y\"");
  page.reviewed({driftedReview({change, changed("effort", "\"high\"")})});
  QCoro::waitFor(page.model->resolve(change, adopt, SettingsKind::settings));
  // Choosing again replaces the earlier decision instead of adding a second one; the discard adds
  // only one more review.
  QCoro::waitFor(page.model->resolve(change, discard, SettingsKind::settings));
  ASSERT_EQ(page.model->decisions().made().size(), 1u);
  EXPECT_EQ(page.model->decisions().made().front().choice, discard);
  EXPECT_EQ(page.sync->operations(),
            (std::vector<std::string>{"adoptDrift acme/web", "review acme/web", "review acme/web"}));
}

TEST(RepositoryAdoption, AFailedAdoptionDecidesNothingKeepsItsNoticeAndStillReviews) {
  struct Case {
    const char* operation;
    std::function<QCoro::Task<void>(RepositorySyncModel&)> run;
  };
  const Review review = [] {
    // One waiting change plus drift; the review after the failure reports this as
    // changedOutside{1}.
    Review review = driftedReview({changed("model", "\"y\"")}, 1);
    review.mcpOffers = {offer("linear", true)};
    return review;
  }();
  const Case cases[] = {
      {"adoptDrift",
       [](RepositorySyncModel& model) {
         return model.resolve(changed("model", "\"y\""), adopt, SettingsKind::settings);
       }},
      {"adoptSettings", [](RepositorySyncModel& model) { return model.adoptSettings({"model"}); }},
      {"adoptMcpOffers", [](RepositorySyncModel& model) { return model.adoptItems(); }},
      {"adoptStatusline", [](RepositorySyncModel& model) { return model.adoptStatusline(); }},
  };
  for (const Case& c : cases) {
    AdoptionPage page;
    // Only the operation under test fails; the review that follows it still succeeds.
    page.sync->failing.emplace(c.operation, BackendError::unexpected("down"));
    page.reviewed({review});
    QCoro::waitFor(c.run(*page.model));
    EXPECT_EQ(page.sync->operations(),
              (std::vector<std::string>{std::string(c.operation) + " acme/web", "review acme/web"}))
        << c.operation;
    EXPECT_EQ(page.model->notice(), Notice::problem(downText)) << c.operation;
    // The review that followed set the status afresh.
    EXPECT_EQ(page.model->status(), Status::changedOutside{1}) << c.operation;
    // A failed adoption records no decision, so the change stays open.
    EXPECT_TRUE(page.model->decisions().made().empty()) << c.operation;
    EXPECT_FALSE(page.model->isWorking()) << c.operation;
  }
}

// Each row checks the notice text: one setting is named, several are counted, and MCP offers are
// listed by name whether they are chosen or not.
TEST(RepositoryAdoption, EachAdoptionNamesWhatItTookAndReviewsAgain) {
  struct Case {
    std::vector<McpAdopt::Offer> offers;
    std::function<QCoro::Task<void>(RepositorySyncModel&)> run;
    std::string call;
    std::string text;
  };
  const Case cases[] = {
      {{},
       [](RepositorySyncModel& model) { return model.adoptSettings({"model"}); },
       "adoptSettings acme/web|model",
       "model is a setting of the repository now."},
      {{},
       [](RepositorySyncModel& model) {
         return model.adoptSettings({"model", "effort", "env"});
       },
       "adoptSettings acme/web|model,effort,env",
       "3 settings are settings of the repository now."},
      {{offer("linear", true), offer("sentry", false)},
       [](RepositorySyncModel& model) { return model.adoptItems(); },
       "adoptMcpOffers acme/web",
       "linear, sentry are Quorvalent's now."},
      {{offer("sentry", false)},
       [](RepositorySyncModel& model) { return model.adoptItems(); },
       "adoptMcpOffers acme/web",
       "sentry is Quorvalent's now."},
      {{},
       [](RepositorySyncModel& model) { return model.adoptStatusline(); },
       "adoptStatusline acme/web",
       "The statusline of the repository runs below the lines now."},
  };
  for (const Case& c : cases) {
    AdoptionPage page;
    Review review = reviewWithChanges(1);
    review.mcpOffers = c.offers;
    page.reviewed({review});
    page.model->setNotice(Notice::problem("earlier"));
    QCoro::waitFor(c.run(*page.model));
    // The follow-up review goes out with the token the page's provider answers.
    EXPECT_EQ(page.sync->calls, (std::vector<std::string>{c.call, "review acme/web|gho_token"})) << c.text;
    EXPECT_EQ(page.model->notice(), Notice::success(c.text));
    // The review without drift but with one change reports changesWaiting{1}.
    EXPECT_EQ(page.model->status(), Status::changesWaiting{1}) << c.text;
  }
}

TEST(RepositoryAdoption, NothingToTakeOrNoReviewCallsNothingAndKeepsTheNotice) {
  AdoptionPage page;
  page.reviewed({reviewWithChanges(1)});
  page.model->setNotice(Notice::problem("earlier"));
  // An empty key list and a review without offers leave nothing to take, so no call is made and
  // the earlier notice stays.
  QCoro::waitFor(page.model->adoptSettings({}));
  QCoro::waitFor(page.model->adoptItems());
  EXPECT_TRUE(page.sync->calls.empty());
  EXPECT_EQ(page.model->notice(), Notice::problem("earlier"));

  // A model that was never reviewed makes no sync call for any action and records no decision.
  AdoptionPage unreviewed;
  QCoro::waitFor(unreviewed.model->resolve(changed("model", "\"y\""), adopt, SettingsKind::settings));
  QCoro::waitFor(unreviewed.model->adoptSettings({"model"}));
  QCoro::waitFor(unreviewed.model->adoptStatusline());
  EXPECT_TRUE(unreviewed.sync->calls.empty());
  EXPECT_TRUE(unreviewed.model->decisions().made().empty());
}

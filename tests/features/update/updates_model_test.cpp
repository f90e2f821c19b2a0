#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/update/update_fakes.hpp"

using namespace qv;
using qv::test::RecordingChecker;
using qv::test::RecordingInstaller;
using qv::test::RecordingRelauncher;
using State = UpdatesModel::State;
namespace fs = std::filesystem;

namespace {

const AvailableUpdate offered{"2.2.0", 42, "2.31", "https://downloads.quorvalent.com/Quorvalent-42.image", 100,
                              std::string(64, 'b'), "Faster start."};
const AvailableUpdate newer{"2.3.0", 43, "2.31", "https://downloads.quorvalent.com/Quorvalent-43.image", 100,
                            std::string(64, 'c'), ""};
const auto checkTime = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
const std::string download = "https://quorvalent.com/download";

template <typename TasksKind, typename WaitKind = HeldWait>
struct Updater {
  Updater() {
    running.version = "2.1.0";
    running.build = 41;
    running.system = SystemVersion{2, 36, 0};
    running.app = "/home/ana/Apps/Quorvalent.app";
    running.processID = 4242;
    model = std::make_shared<UpdatesModel>(running, checker, installer, relauncher, QUrl(QString::fromStdString(download)),
                                           [] { return checkTime; }, tasks, wait);
  }

  UpdatesModel::Running running;
  std::shared_ptr<RecordingChecker> checker = std::make_shared<RecordingChecker>();
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  std::shared_ptr<RecordingRelauncher> relauncher = std::make_shared<RecordingRelauncher>();
  std::shared_ptr<TasksKind> tasks = std::make_shared<TasksKind>();
  std::shared_ptr<WaitKind> wait = std::make_shared<WaitKind>();
  std::shared_ptr<UpdatesModel> model;
};

using Inline = Updater<InlineTasks>;
using Held = Updater<HeldTasks>;

// Every state the model has passed through, from now on.
struct StateLog {
  explicit StateLog(const std::shared_ptr<UpdatesModel>& model) {
    QObject::connect(model.get(), &UpdatesModel::changed, model.get(), [this, model = model.get()] {
      states.push_back(model->state());
    });
  }
  std::vector<State> states;
};

}  // namespace

TEST(UpdatesModel, StartsIdleAndCallsTheCheckerOnceWhileACheckRuns) {
  Held updater;
  EXPECT_EQ(updater.model->state(), State(State::idle{}));
  EXPECT_EQ(updater.model->checkedAt(), std::nullopt);
  EXPECT_FALSE(updater.model->isBusy());

  auto first = updater.model->check();
  EXPECT_EQ(updater.model->state(), State(State::checking{}));
  EXPECT_TRUE(updater.model->isBusy());
  auto second = updater.model->check();
  EXPECT_TRUE(second.isReady());
  EXPECT_EQ(updater.tasks->started(), 1u);
  EXPECT_EQ(updater.model->state(), State(State::checking{}));

  ASSERT_TRUE(updater.tasks->release(0));
  EXPECT_TRUE(first.isReady());
  ASSERT_EQ(updater.checker->calls.size(), 1u);
  EXPECT_EQ(updater.checker->calls[0].build, 41);
  EXPECT_EQ(updater.checker->calls[0].system, (SystemVersion{2, 36, 0}));
  EXPECT_EQ(updater.model->state(), State(State::upToDate{}));
  EXPECT_EQ(updater.model->checkedAt(), checkTime);
}

TEST(UpdatesModel, LeavesEachAnswerOfTheFeedInTheState) {
  struct Case {
    std::string name;
    std::expected<UpdateCheck, UpdateError> answer;
    State state;
    bool answered;  // checkedAt is set
  };
  const std::vector<Case> cases = {
      {"available", UpdateCheck::available(offered), State::available{offered}, true},
      {"needs a newer system", UpdateCheck::needsNewerSystem("2.38"), State::needsNewerSystem{"2.38"}, true},
      {"up to date", UpdateCheck::upToDate(), State::upToDate{}, true},
      {"refused", UpdateCheck::refused(UpdateProblem::signature),
       State::failed{"The list of versions is not signed by Quorvalent. Nothing was installed."}, true},
      {"no answer", std::unexpected(UpdateError::cannotFetch(503)),
       State::failed{"Quorvalent could not reach quorvalent.com. Check the connection and try again."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inline updater;
    updater.checker->answer = c.answer;
    QCoro::waitFor(updater.model->check());
    EXPECT_EQ(updater.model->state(), c.state);
    EXPECT_EQ(updater.model->checkedAt().has_value(), c.answered);
    EXPECT_TRUE(updater.checker->tokens.at(0).stop_possible());
  }
}

TEST(UpdatesModel, ACheckFromAnOfferReplacesItAndAFailedFetchKeepsTheLastAnswerTime) {
  Inline updater;
  updater.checker->answer = UpdateCheck::available(offered);
  QCoro::waitFor(updater.model->check());
  updater.checker->answer = UpdateCheck::available(newer);
  QCoro::waitFor(updater.model->check());
  EXPECT_EQ(updater.model->state(), State(State::available{newer}));
  updater.checker->answer = UpdateCheck::upToDate();
  QCoro::waitFor(updater.model->check());
  EXPECT_EQ(updater.model->state(), State(State::upToDate{}));
  EXPECT_EQ(updater.checker->calls.size(), 3u);

  updater.model->setCheckedAt(checkTime - std::chrono::hours(24));
  updater.checker->answer = std::unexpected(UpdateError::cannotFetch());
  QCoro::waitFor(updater.model->check());
  EXPECT_TRUE(updater.model->state().is<State::failed>());
  EXPECT_EQ(updater.model->checkedAt(), checkTime - std::chrono::hours(24));
}

TEST(UpdatesModel, WordsEveryProblemAndErrorFromOneTable) {
  Inline updater;
  const std::string notPutInPlace =
      "The new version could not be put in place. Nothing was changed; download it from " + download + ".";
  const std::string notSigned = "The download is not signed by Quorvalent. Nothing was installed.";
  const std::string unreachable = "Quorvalent could not reach quorvalent.com. Check the connection and try again.";
  const std::vector<std::pair<UpdateError, std::string>> errors = {
      {UpdateError::cannotFetch(), unreachable},
      {UpdateError::cannotFetch(404), unreachable},
      {UpdateError::cannotReplace("/opt/Shared Apps/Quorvalent.app"),
       "Quorvalent cannot replace itself in /opt/Shared Apps. Move it to a folder of your own, or download the new "
       "version from " + download + "."},
      {UpdateError::imageDiffers(), "The download is not the one Quorvalent published. Nothing was installed."},
      {UpdateError::imageNotTrusted(), notSigned},
      {UpdateError::appNotTrusted(), notSigned},
      {UpdateError::cannotOpenImage(), notPutInPlace},
      {UpdateError::noAppInImage(), notPutInPlace},
      {UpdateError::cannotCopy(), notPutInPlace},
  };
  for (const auto& [error, text] : errors) {
    EXPECT_EQ(updater.model->explainUpdateError(error), text) << static_cast<int>(error.kind);
  }
  const std::vector<std::pair<UpdateProblem, std::string_view>> problems = {
      {UpdateProblem::signature, "The list of versions is not signed by Quorvalent. Nothing was installed."},
      {UpdateProblem::malformed, "The list of versions could not be read. Try again later."},
      {UpdateProblem::insecureAddress,
       "The new version would be fetched without a secure connection. Nothing was installed."},
  };
  for (const auto& [problem, text] : problems) EXPECT_EQ(UpdatesModel::problemText(problem), text);
}

TEST(UpdatesModel, InstallsOnlyAnOffer) {
  const std::vector<State> others = {State::idle{},         State::checking{},           State::upToDate{},
                                     State::failed{"Nope."}, State::needsNewerSystem{"3"}, State::installing{offered},
                                     State::restarting{offered}};
  for (const State& state : others) {
    SCOPED_TRACE(state.value.index());
    Inline updater;
    updater.model->setState(state);
    EXPECT_FALSE(QCoro::waitFor(updater.model->install()));
    EXPECT_EQ(updater.model->state(), state);
    EXPECT_TRUE(updater.installer->asked.empty());
    EXPECT_TRUE(updater.installer->calls.empty());
    EXPECT_TRUE(updater.relauncher->calls.empty());
  }
}

TEST(UpdatesModel, AnApplicationThatCannotBeReplacedFailsWithoutInstalling) {
  Inline updater;
  updater.model->setState(State::available{offered});
  updater.installer->canReplace = false;
  StateLog log(updater.model);

  EXPECT_FALSE(QCoro::waitFor(updater.model->install()));
  EXPECT_EQ(updater.installer->asked, std::vector<fs::path>{"/home/ana/Apps/Quorvalent.app"});
  EXPECT_TRUE(updater.installer->calls.empty());
  EXPECT_EQ(log.states, std::vector<State>{State::failed{
                            "Quorvalent cannot replace itself in /home/ana/Apps. Move it to a folder of your own, or "
                            "download the new version from " + download + "."}});
}

TEST(UpdatesModel, AFailedInstallOrRelaunchIsWordedAndAnswersFalse) {
  Inline updater;
  updater.model->setState(State::available{offered});
  updater.installer->answer = std::unexpected(UpdateError::imageNotTrusted());
  StateLog log(updater.model);
  EXPECT_FALSE(QCoro::waitFor(updater.model->install()));
  EXPECT_EQ(log.states, (std::vector<State>{State::installing{offered},
                                            State::failed{"The download is not signed by Quorvalent. Nothing was installed."}}));
  EXPECT_TRUE(updater.relauncher->calls.empty());

  updater.model->setState(State::available{offered});
  updater.installer->answer = fs::path("/home/ana/Apps/Quorvalent.app");
  updater.relauncher->answer = std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  EXPECT_FALSE(QCoro::waitFor(updater.model->install()));
  EXPECT_EQ(updater.model->state(),
            State(State::failed{"Version 2.2.0 is installed. Quit Quorvalent and open it again to use it."}));
  EXPECT_EQ(updater.relauncher->calls.size(), 1u);
}

TEST(UpdatesModel, ASuccessfulInstallRestartsAndNothingLeadsOut) {
  Held updater;
  updater.model->setState(State::available{offered});
  updater.installer->answer = fs::path("/home/ana/Apps/Quorvalent.app");

  auto installing = updater.model->install();
  EXPECT_EQ(updater.model->state(), State(State::installing{offered}));
  // Meanwhile neither a check nor a second install starts anything.
  auto check = updater.model->check();
  auto again = updater.model->install();
  EXPECT_TRUE(again.isReady());
  EXPECT_FALSE(QCoro::waitFor(std::move(again)));
  EXPECT_EQ(updater.tasks->started(), 1u);

  ASSERT_TRUE(updater.tasks->release(0));
  ASSERT_TRUE(installing.isReady());
  EXPECT_TRUE(QCoro::waitFor(std::move(installing)));
  EXPECT_EQ(updater.model->state(), State(State::restarting{offered}));
  ASSERT_EQ(updater.installer->calls.size(), 1u);
  EXPECT_EQ(updater.installer->calls[0].update, offered);
  EXPECT_EQ(updater.installer->calls[0].app, "/home/ana/Apps/Quorvalent.app");
  ASSERT_EQ(updater.relauncher->calls.size(), 1u);
  EXPECT_EQ(updater.relauncher->calls[0].app, "/home/ana/Apps/Quorvalent.app");
  EXPECT_EQ(updater.relauncher->calls[0].processID, 4242);

  auto after = updater.model->check();
  EXPECT_EQ(updater.tasks->started(), 1u);
  EXPECT_TRUE(updater.checker->calls.empty());
  EXPECT_EQ(updater.model->state(), State(State::restarting{offered}));
}

TEST(UpdatesModel, TheDailyLoopChecksAtOnceSkipsABusyTurnAndEndsOnAStopDuringTheWait) {
  Inline updater;
  auto loop = updater.model->checkPeriodically(86'400);
  EXPECT_EQ(updater.checker->calls.size(), 1u);
  EXPECT_EQ(updater.wait->asked(), std::vector<std::int64_t>{86'400});

  updater.model->setState(State::installing{offered});  // an install from the menu meanwhile
  ASSERT_TRUE(updater.wait->release(0));
  EXPECT_EQ(updater.checker->calls.size(), 1u);
  EXPECT_EQ(updater.wait->asked(), (std::vector<std::int64_t>{86'400, 86'400}));

  updater.model->setState(State::upToDate{});
  updater.model->stop();
  EXPECT_TRUE(loop.isReady());
  EXPECT_EQ(updater.wait->held(), 0u);
  EXPECT_EQ(updater.checker->calls.size(), 1u);
  EXPECT_EQ(updater.wait->asked().size(), 2u);
}

TEST(UpdatesModel, SettingAnEqualValueTellsNobody) {
  Inline updater;
  QSignalSpy changes(updater.model.get(), &UpdatesModel::changed);
  updater.model->setState(State::available{offered});
  updater.model->setState(State::available{offered});
  updater.model->setCheckedAt(checkTime);
  updater.model->setCheckedAt(checkTime);
  EXPECT_EQ(changes.count(), 2);
  updater.model->setState(State::available{newer});
  updater.model->setState(State::installing{newer});
  EXPECT_EQ(changes.count(), 4);
}

// Device-flow requests whose answers trickle in, one byte at a time more often than the
// transport's idle time-out, against a real server on 127.0.0.1: the code's end stops a poll, and
// cancelling an attempt stops its request, and frees the thread it ran on, at once.

#include <gtest/gtest.h>

#include <QTest>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "accounts/github_accounts_model.hpp"
#include "http/http_transport.hpp"
#include "platform/secret_store.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "services/loopback_server.hpp"
#include "services/trickled_answer.hpp"

namespace qv {

namespace {

using namespace std::chrono_literals;

// Gives a device code that lives 3 seconds and asks for a poll every second, then answers every
// poll "authorization_pending" a byte every half second (16 seconds for the whole answer), and
// notes whether the client went before the answer was whole.
class TricklingGitHub {
 public:
  TricklingGitHub() {
    loopback_.server.Post("/web/login/device/code", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"device_code":"D","user_code":"U-D","verification_uri":"https://github.com/login/device",)"
                           R"("expires_in":3,"interval":1})",
                           "application/json");
    });
    loopback_.server.Post("/web/login/oauth/access_token", poll_.handler());
  }

  GitHubClient client() const {
    return GitHubClient(std::make_shared<CurlTransport>(), loopback_.url(), loopback_.url() + "/web",
                        [] { return std::chrono::system_clock::now(); });
  }

  // Whether the first poll's answer was cut short, once its sending has ended (none when it has
  // not ended within a minute).
  std::optional<bool> pollCutShort() { return poll_.firstCutShort(); }

 private:
  testing::TrickledAnswer poll_{R"({"error":"authorization_pending"})", 500ms};
  testing::LoopbackServer loopback_;  // last: its handlers stop before the state they use goes
};

// Answers the device-code request, every poll after a code given at once, or the question whose
// token GitHub granted at once, with a space every quarter second for as long as the client stays
// (JSON may start with any amount of white space), and counts the slow answers begun and those
// still being sent.
class EndlessGitHub {
 public:
  enum class Slow { code, poll, user };

  explicit EndlessGitHub(Slow slow) {
    const auto endless = [this](const httplib::Request&, httplib::Response& response) {
      ++begun_;
      ++sending_;
      // Of a length, not in chunks: chunks are compressed, and the compressor holds the spaces back.
      response.set_content_provider(
          std::size_t{1} << 30, "application/json",
          [this](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(250ms);
            return !closing_ && sink.write(" ", 1);
          },
          [this](bool) { --sending_; });
    };
    const auto code = [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"device_code":"D","user_code":"U-D","verification_uri":"https://github.com/login/device",)"
                           R"("expires_in":900,"interval":1})",
                           "application/json");
    };
    const auto granted = [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"access_token":"ghu_new","token_type":"bearer"})", "application/json");
    };
    switch (slow) {
      case Slow::code: loopback_.server.Post("/web/login/device/code", endless); break;
      case Slow::poll:
        loopback_.server.Post("/web/login/device/code", code);
        loopback_.server.Post("/web/login/oauth/access_token", endless);
        break;
      case Slow::user:
        loopback_.server.Post("/web/login/device/code", code);
        loopback_.server.Post("/web/login/oauth/access_token", granted);
        loopback_.server.Get("/user", endless);
        break;
    }
  }
  ~EndlessGitHub() { close(); }

  GitHubClient client() const {
    return GitHubClient(std::make_shared<CurlTransport>(), loopback_.url(), loopback_.url() + "/web",
                        [] { return std::chrono::system_clock::now(); });
  }
  int begun() const { return begun_; }
  int sending() const { return sending_; }
  // Ends every slow answer at its next space.
  void close() { closing_ = true; }

 private:
  std::atomic<int> begun_ = 0;
  std::atomic<int> sending_ = 0;
  std::atomic<bool> closing_ = false;
  // Threads enough to answer every attempt at once: what is left behind shows on the client's side.
  testing::LoopbackServer loopback_{"127.0.0.1", 64};  // last: its handlers stop before the state they use goes
};

// Whether `count` calls run on `tasks` at the same time: each waits until all have begun (20
// seconds at most), so they all meet only when that many of the pool's threads are free.
bool callsMeet(Tasks& tasks, int count) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable arrivals;
    int arrived = 0;
    int met = 0;  // these two only on this thread
    int ended = 0;
  };
  const auto attend = [](Tasks& tasks, std::shared_ptr<Meeting> meeting, int count) -> QCoro::Task<void> {
    auto waiting = tasks.run([at = meeting.get(), count] {
      std::unique_lock lock(at->mutex);
      ++at->arrived;
      at->arrivals.notify_all();
      return at->arrivals.wait_for(lock, 20s, [&] { return at->arrived == count; });
    });
    meeting->met += co_await waiting;
    ++meeting->ended;
  };
  const auto meeting = std::make_shared<Meeting>();
  // Each call's coroutine goes on by itself once its task is dropped.
  for (int call = 0; call < count; ++call) attend(tasks, meeting, count);
  QTest::qWaitFor([&] { return meeting->ended == count; }, 30'000);
  return meeting->met == count;
}

// A model on the application's own pool, over a GitHub whose answers never end.
struct EndlessAttempts {
  explicit EndlessAttempts(EndlessGitHub::Slow slow) : github(slow) {}
  // The slow answers end first, so the pool's threads are free for it to go, whatever a test left.
  ~EndlessAttempts() { github.close(); }

  EndlessGitHub github;
  InMemorySecretStore secrets;
  RecordedWait wait;
  LiveTasks tasks;
  const std::shared_ptr<GitHubAccountsModel> model = std::make_shared<GitHubAccountsModel>(
      github.client(), secrets, "Iv1.app", "quorvalent-app", [] { return std::chrono::system_clock::now(); }, wait,
      tasks);
};

}  // namespace

TEST(GitHubAccountsModel, CancelledAttemptsLeaveNoRequestOrThreadOfThePoolBehind) {
  // Each attempt is cancelled while its code request, its first poll, or the question whose
  // token GitHub granted, is being answered.
  using Slow = EndlessGitHub::Slow;
  for (const auto& [slow, name] : {std::pair{Slow::code, "code"}, std::pair{Slow::poll, "poll"},
                                   std::pair{Slow::user, "user"}}) {
    SCOPED_TRACE(name);
    EndlessAttempts live(slow);
    std::vector<TaskHandle> attempts;
    for (int cycle = 1; cycle <= 20; ++cycle) {
      live.model->connect();
      attempts.push_back(live.model->attempt().value());
      ASSERT_TRUE(QTest::qWaitFor([&] { return live.github.begun() == cycle; }, 30'000)) << "attempt " << cycle;
      live.model->cancelConnecting();
    }
    const auto ended = [&] {
      return std::none_of(attempts.begin(), attempts.end(), [](const TaskHandle& each) { return each.isRunning(); });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return live.github.sending() == 0 && ended(); }, 30'000))
        << live.github.sending() << " answers still being sent";
    EXPECT_TRUE(callsMeet(live.tasks, LiveTasks::defaultThreads));
    EXPECT_EQ(live.model->connecting(), GitHubAccountsModel::Connecting::idle());
    EXPECT_FALSE(live.model->notice());
  }
}

TEST(GitHubAccountsModel, APollAnswerThatTricklesIsStoppedWhenTheCodesTimeEnds) {
  TricklingGitHub github;
  InMemorySecretStore secrets;
  InlineTasks tasks;
  RecordedWait wait;
  const auto model = std::make_shared<GitHubAccountsModel>(github.client(), secrets, "Iv1.app", "quorvalent-app",
                                                           [] { return std::chrono::system_clock::now(); }, wait, tasks);
  model->connect();
  EXPECT_EQ(model->connecting(),
            GitHubAccountsModel::Connecting::failed(std::string(GitHubAccountsModel::codeTooOldText)));
  EXPECT_EQ(wait.asked(), std::vector<std::int64_t>{1});
  EXPECT_EQ(github.pollCutShort(), true);
}

}  // namespace qv

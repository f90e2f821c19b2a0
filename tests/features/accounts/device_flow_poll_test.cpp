// A device-flow poll whose answer trickles in, one byte at a time more often than the
// transport's idle time-out, against a real server on 127.0.0.1: the code's end stops it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "accounts/github_accounts_model.hpp"
#include "http/http_transport.hpp"
#include "platform/secret_store.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "services/loopback_server.hpp"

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
    loopback_.server.Post("/web/login/oauth/access_token", [this](const httplib::Request&, httplib::Response& response) {
      static const std::string pending = R"({"error":"authorization_pending"})";
      response.set_content_provider(pending.size(), "application/json",
                                    [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(500ms);
                                      if (!sink.write(pending.data() + offset, 1)) {
                                        ended(true);
                                        return false;
                                      }
                                      if (offset + 1 == pending.size()) ended(false);
                                      return true;
                                    });
    });
  }

  GitHubClient client() const {
    return GitHubClient(std::make_shared<CurlTransport>(), loopback_.url(), loopback_.url() + "/web",
                        [] { return std::chrono::system_clock::now(); });
  }

  // Whether the first poll's answer was cut short, once its sending has ended (none when it has
  // not ended within a minute).
  std::optional<bool> pollCutShort() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [this] { return cutShort_.has_value(); })) return std::nullopt;
    return cutShort_;
  }

 private:
  void ended(bool cutShort) {
    std::lock_guard lock(mutex_);
    if (!cutShort_) cutShort_ = cutShort;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bool> cutShort_;
  testing::LoopbackServer loopback_;  // last: its handlers stop before the state they use goes
};

}  // namespace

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

// The model over the real checker and installer: a signed feed and a signed archive served over
// loopback TLS, commands run for real, only the relaunch recorded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include "support/update/install_fixture.hpp"
#include "support/update/update_fakes.hpp"

using namespace qv;
using qv::test::InstallFixture;
using qv::test::RecordingRelauncher;
using State = UpdatesModel::State;

namespace {

std::shared_ptr<UpdatesModel> liveModel(const InstallFixture& fixture, std::shared_ptr<RecordingRelauncher> relauncher) {
  auto transport = std::make_shared<CurlTransport>(
      CurlTransport::Options{.httpsOnly = true, .extraCertificateFile = fixture.tls.certificate.certificatePath()});
  UpdatesModel::Running running{"2.1.0", 41, SystemVersion{2, 36, 0}, fixture.app(), 4242};
  return std::make_shared<UpdatesModel>(
      running, std::make_shared<UpdateChecker>(transport, fixture.tls.url("/feed.json"), fixture.kit.anchor.publicKey()),
      std::make_shared<UpdateInstaller>(fixture.installer()), std::move(relauncher),
      QUrl("https://quorvalent.com/download"), [] { return std::chrono::system_clock::now(); },
      std::make_shared<LiveTasks>(), std::make_shared<LiveWait>());
}

}  // namespace

TEST(LiveUpdates, AnOfferedVersionIsCheckedInstalledAndRelaunched) {
  InstallFixture fixture;
  const AvailableUpdate update = fixture.serve(fixture.archive("42", fixture.kit));
  const std::string feed = test::signedFeed(compactJSON(update.json()), fixture.kit.anchor);
  fixture.tls.server.Get("/feed.json", [feed](const httplib::Request&, httplib::Response& response) {
    response.set_content(feed, "application/json");
  });
  auto relauncher = std::make_shared<RecordingRelauncher>();
  const auto model = liveModel(fixture, relauncher);

  QCoro::waitFor(model->check());
  ASSERT_EQ(model->state(), State(State::available{update}));
  EXPECT_TRUE(QCoro::waitFor(model->install()));
  EXPECT_EQ(model->state(), State(State::restarting{update}));
  EXPECT_EQ(test::readFile(fixture.app() / "bin/quorvalent"), "#!/bin/sh\necho 42\n");
  ASSERT_EQ(relauncher->calls.size(), 1u);
  EXPECT_EQ(relauncher->calls[0].app, fixture.app());
  EXPECT_EQ(relauncher->calls[0].processID, 4242);
}

TEST(LiveUpdates, QuittingEndsAStalledFeedRequestAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false, released = false;
  InstallFixture fixture;
  fixture.tls.server.Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    response.set_content("{}", "application/json");
  });
  const auto model = liveModel(fixture, std::make_shared<RecordingRelauncher>());

  auto checking = model->check();
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return arrived; });
  }
  // The application's loop ends: it says it is about to quit on the way out.
  QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();
  QCoro::waitFor(std::move(checking));
  {
    // The answer is still held: the check ended without waiting for it.
    std::lock_guard lock(mutex);
    EXPECT_FALSE(released);
    released = true;
    changed.notify_all();
  }
  EXPECT_EQ(model->state(),
            State(State::failed{"Quorvalent could not reach quorvalent.com. Check the connection and try again."}));
}

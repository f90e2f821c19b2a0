#pragma once
// The start of the application: the navigation state, then the outcome. The build information
// becomes the services, built in one fixed order in this one place, and the application model
// over them; or a titled failure that the window shows in place of the application. Everything
// runs on the user-interface thread while the application is constructed, before any window;
// the only work left running afterwards is the application model's periodic check.
//
// A failed start is final for the run: no service exists, no check runs and opened addresses
// are dropped; the failure's text says what to fix before starting again.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "backend/supabase_backend.hpp"
#include "github/github_client.hpp"
#include "json/json_value.hpp"
#include "platform/secret_store.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/tasks.hpp"
#include "runtime/wait.hpp"
#include "shell/app_configuration.hpp"
#include "shell/app_model.hpp"
#include "shell/navigation.hpp"

namespace qv {

class Startup final : public QObject {
  Q_OBJECT

 public:
  // Seconds between the end of one periodic check and the start of the next.
  static constexpr std::int64_t checkInterval = 1800;

  struct Ready {
    std::shared_ptr<SecretStore> gitHubSecrets;  // outlives the model, which keeps a reference
    std::shared_ptr<AppModel> app;
    // Its renewal of the sign-in session, when one is under way as start-up goes, is waited for.
    std::shared_ptr<SupabaseBackend> backend;
  };
  struct Failed {
    std::string title;
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Outcome = std::variant<Ready, Failed>;

  // What start-up takes from the running system. `live` is the application's; tests give their
  // own executor, wait or session store.
  struct Environment {
    JSONObject info;              // the build information
    std::filesystem::path home;   // the person's home folder
    std::filesystem::path machineInfo = "/etc/machine-info";
    std::shared_ptr<Tasks> tasks;
    std::shared_ptr<Wait> wait;
    // Where the backend keeps the sign-in session; none keeps it in the backend's default.
    std::shared_ptr<SecretStore> sessionStore;
    // Requested as start-up goes, when the application quits: every request of the backend and
    // GitHub still out stops, so the executor, which waits for its calls at its end, does not
    // wait on an answer that comes slowly. A renewal of the sign-in session or of a GitHub
    // account's tokens, which spends a single-use refresh token, goes on for `renewalGrace`
    // more, so the new tokens it brings are stored.
    std::stop_source quitting;
    std::chrono::milliseconds renewalGrace{10'000};
    // GitHub's REST and web addresses; tests give a loopback server's.
    std::string gitHubAPI{GitHubClient::publicAPI};
    std::string gitHubWeb{GitHubClient::publicWeb};

    // A thread-pool executor and a wait on the boot clock; make it on the user-interface thread.
    static Environment live(JSONObject info);
  };

  // Builds the navigation, then the outcome, and on `ready` starts the periodic check, which
  // runs until this object goes.
  explicit Startup(Environment environment, QObject* parent = nullptr);
  // Over an outcome made elsewhere (tests); starts nothing.
  explicit Startup(Outcome outcome, QObject* parent = nullptr);
  // Stops the requests still out but the renewals, and cancels the periodic check: its pause
  // ends, and with the loop its hold on the model. Then waits for the renewals under way, which
  // end within the renewal grace, to store what they bring.
  ~Startup() override;

  Navigation& navigation() { return *navigation_; }
  const Outcome& outcome() const { return outcome_; }
  // The application model of a ready outcome; null after a failed start.
  const std::shared_ptr<AppModel>& app() const;

  // Reads the build configuration and builds the application model; every failure becomes
  // `Failed`.
  static Outcome makeOutcome(const Environment& environment);
  // The composition root. Fails only where the device store cannot be opened or brought up to
  // date; then nothing has been written but what the store itself made.
  static std::expected<Ready, DeviceStoreError> makeAppModel(const AppConfiguration& configuration,
                                                             const Environment& environment);
  // `.quorvalent/device.sqlite` in the home folder.
  static std::filesystem::path databaseFile(const std::filesystem::path& home);

 private:
  // Goes after the executor, which waits for a GitHub renewal under way, writing into it, as
  // start-up goes.
  std::shared_ptr<SecretStore> gitHubSecrets_;
  Environment environment_;  // holds the executor and the wait the model's tasks use: destroyed last
  std::unique_ptr<Navigation> navigation_;
  Outcome outcome_;
  std::optional<TaskHandle> checking_;  // the periodic check of a ready start
};

}  // namespace qv

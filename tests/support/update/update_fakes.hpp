#pragma once
// Recording stand-ins of the updater's services, and readable printing of the model's state.

#include <ostream>
#include <vector>

#include "json/json_writer.hpp"
#include "support/update/update_printers.hpp"
#include "update/updates_model.hpp"

namespace qv {

inline void PrintTo(const UpdatesModel::State& state, std::ostream* out) {
  *out << "case " << state.value.index();
  std::visit(
      [out](const auto& value) {
        if constexpr (requires { value.update; }) *out << " " << compactJSON(value.update.json());
        else if constexpr (requires { value.text; }) *out << " " << value.text;
        else if constexpr (requires { value.system; }) *out << " " << value.system;
      },
      state.value);
}

}  // namespace qv

namespace qv::test {

class RecordingChecker final : public UpdateChecking {
 public:
  struct Call {
    std::int64_t build = 0;
    SystemVersion system;
  };
  std::expected<UpdateCheck, UpdateError> check(std::int64_t build, SystemVersion system,
                                                std::stop_token stop) const override {
    calls.push_back({build, system});
    tokens.push_back(std::move(stop));
    return answer;
  }

  std::expected<UpdateCheck, UpdateError> answer = UpdateCheck::upToDate();
  mutable std::vector<Call> calls;
  mutable std::vector<std::stop_token> tokens;
};

class RecordingInstaller final : public UpdateInstalling {
 public:
  struct Call {
    AvailableUpdate update;
    std::filesystem::path app;
  };
  bool checkCanReplace(const std::filesystem::path& app) const override {
    asked.push_back(app);
    return canReplace;
  }
  std::expected<std::filesystem::path, UpdateError> install(const AvailableUpdate& update,
                                                            const std::filesystem::path& app,
                                                            std::stop_token) const override {
    calls.push_back({update, app});
    return answer;
  }

  bool canReplace = true;
  std::expected<std::filesystem::path, UpdateError> answer = std::filesystem::path("/home/ana/Apps/Quorvalent.app");
  mutable std::vector<std::filesystem::path> asked;
  mutable std::vector<Call> calls;
};

class RecordingRelauncher final : public AppRelaunching {
 public:
  struct Call {
    std::filesystem::path app;
    std::int32_t processID = 0;
    friend bool operator==(const Call&, const Call&) = default;
  };
  std::expected<void, std::error_code> relaunch(const std::filesystem::path& app, std::int32_t processID) const override {
    calls.push_back({app, processID});
    return answer;
  }

  std::expected<void, std::error_code> answer;
  mutable std::vector<Call> calls;
};

}  // namespace qv::test

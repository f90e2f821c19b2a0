#pragma once
// The CI configuration sheet of one repository: an editable copy of its `.github/ci.json`,
// field by field (stages, paths, schedule and time-outs, handoffs, areas, browser-test suites,
// the deploy check), with the validation's problems worked out again after every edit, the text
// that would be written and its diff, and the CI files that text renders. Everything in the file
// that the form does not edit stays in the object as it was, in its place.
//
// The model reaches GitHub only through the repository's CI model, which reads the CI state,
// reviews a configuration text and writes a review, and shows their notices; this model shows
// none and has no busy flag of its own. Held by `std::shared_ptr`; read and changed on the
// user-interface thread only. Reads are worked out on every call.

#include <QCoro/QCoroTask>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/ci_config_form.hpp"
#include "ci/ci_repository_model.hpp"
#include "json/json_value.hpp"
#include "runtime/observable_model.hpp"
#include "text/text_diff.hpp"

namespace qv {

class CIConfigModel final : public ObservableModel, public std::enable_shared_from_this<CIConfigModel> {
  Q_OBJECT

 public:
  using AreaRow = CIConfigForm::AreaRow;

  static constexpr std::string_view unreadableText =
      ".github/ci.json is not a JSON object, so the form cannot show it. Fix it in the repository, or with "
      "/qvt-ci-config.";
  // The top-level keys the form edits; `keptKeys` lists the others.
  static constexpr std::array<std::string_view, 11> formKeys = {"docs",     "global", "areas", "turbo",
                                                                "schedule", "timeouts", "handoffs", "stages",
                                                                "jobs",     "e2e",    "deploy"};
  // The keys of a browser-test suite the form edits; `suiteChoices` lists the others.
  static constexpr std::array<std::string_view, 10> formSuiteKeys = {
      "name", "dir", "build", "setup", "select", "args", "runner", "areas", "output", "shardTests"};

  explicit CIConfigModel(std::shared_ptr<CIRepositoryModel> repository);

  const std::shared_ptr<CIRepositoryModel>& repository() const { return repository_; }
  // The file as the last load found it; none when the repository has none or could not be read.
  const std::optional<std::string>& original() const { return original_; }
  const JSONObject& config() const { return config_; }
  // Why the form cannot show the file; set by a load only.
  const std::optional<std::string>& unreadable() const { return unreadable_; }
  const std::vector<std::string>& problems() const { return problems_; }
  const std::optional<CISync::Review>& review() const { return review_; }
  const CIReplacing& replacing() const { return replacing_; }
  bool isLoaded() const { return isLoaded_; }
  // Finished loads; the page tells a new load by it.
  int loads() const { return loads_; }
  // A stage's steps as they were when it was switched off, by stage.
  const std::map<std::string, JSONValue, std::less<>>& steps() const { return steps_; }
  // The object as the last load read it; none when the file could not be shown.
  const std::optional<JSONObject>& loaded() const { return loaded_; }

  // Reads the repository's file again (after a look when it has none yet); edits, saved steps,
  // the review and the chosen files are dropped.
  QCoro::Task<void> load();
  // Asks the repository's CI model what the form's text would write. Nothing while the form
  // has problems or cannot show the file.
  QCoro::Task<void> reviewChanges();
  // Hands the reviewed files to the repository's CI model; nothing without a review, with
  // problems, or with nothing to write.
  QCoro::Task<void> write();
  // Chooses (or un-chooses) a file changed in the repository to be written over.
  void setReplacing(const std::string& path, bool on);

  // ---- Worked out on every read ----
  // Whether writing would change ci.json.
  bool hasChanges() const;
  // The text that would be written, at the repository's print width when it is known.
  std::string configText() const;
  // Asks for the repository's formatter when its print width is unknown and matters.
  std::optional<std::string> printWidthNote() const;
  TextDiff textDiff() const;
  // The file changes a write would make under the chosen files; empty without rendered files.
  std::vector<GitHubFileChange> planEntries() const;
  // Top-level keys the form does not edit, in their order.
  std::vector<std::string> keptKeys() const;
  // One line per entry of "jobs".
  std::vector<std::string> jobDescriptions() const;

  // ---- Fields ----
  bool isStageOn(std::string_view stage) const;
  // One text per step; none for the default steps.
  std::optional<std::vector<std::string>> getStageSteps(std::string_view stage) const;
  std::string textAt(const KeyPath& path) const;
  // Whether the value at `path` can be edited as lines of text.
  bool isPlainTextAt(const KeyPath& path) const;
  std::string getSchedule() const;
  std::string timeout(std::string_view stage) const;
  bool getHandoffs() const;
  std::vector<AreaRow> getAreas() const;
  std::size_t countSuites() const;
  std::string suiteValue(std::size_t index, std::string_view key) const;
  // The suite's keys the form does not edit, in their order; empty for an index outside.
  std::vector<std::string> suiteChoices(std::size_t index) const;
  std::string deployValue(std::string_view key) const;

  // ---- Edits: each changes the object in place, always tells the page, clears the review and
  // validates again, also when the edit left the object as it was ----
  // Switching off keeps the stage's steps, to put back when it is switched on again.
  void setStageOn(std::string_view stage, bool on);
  void setTextAt(std::string_view text, const KeyPath& path);
  void setSchedule(std::string_view text);
  void setTimeout(std::string_view text, std::string_view stage);
  void setHandoffs(bool on);
  void setAreaPaths(std::string_view area, std::string_view text);
  // Renames an area. A new name that is blank once trimmed does nothing at all.
  void setArea(std::string_view area, std::string_view newName);
  // Adds "area", or "area-2", "area-3", … when taken, with no paths.
  void addArea();
  void removeArea(std::string_view area);
  void setSuiteValue(std::size_t index, std::string_view key, std::string_view text);
  void addSuite();
  void removeSuite(std::size_t index);
  void setDeployValue(std::string_view key, std::string_view text);

 private:
  // One form edit of the object, then the validation.
  template <typename Edit>
  void edit(Edit&& change);
  void validate();
  std::optional<std::int64_t> printWidth() const;
  std::optional<std::string_view> originalText() const;

  std::shared_ptr<CIRepositoryModel> repository_;
  std::optional<std::string> original_;
  JSONObject config_;
  std::optional<std::string> unreadable_;
  std::vector<std::string> problems_;
  std::optional<CISync::Review> review_;
  CIReplacing replacing_;
  bool isLoaded_ = false;
  int loads_ = 0;
  std::map<std::string, JSONValue, std::less<>> steps_;
  std::optional<JSONObject> loaded_;
};

}  // namespace qv

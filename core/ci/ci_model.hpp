#pragma once
// The records of a CI rendering and its failure, the repository paths of the CI files, and the
// defaults of the stages of `.github/ci.json`.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_error.hpp"

namespace qv {

// One rendered file.
struct CIFile {
  std::string path;  // repository path, such as ".github/workflows/qvt-pull-request.yml"
  std::string text;  // the whole file text
  friend bool operator==(const CIFile&, const CIFile&) = default;
};

// The result of one rendering.
struct CIRendered {
  std::string version;        // the templates' version, or the one the caller gave instead
  std::vector<CIFile> files;  // fixed templates first, then the optional ones
  friend bool operator==(const CIRendered&, const CIRendered&) = default;
};

// Why a configuration did not render.
struct CIRenderError {
  enum class Case { unreadableFile, refused, unreadable };

  Case kind = Case::unreadable;
  JSONFileError file;                 // unreadableFile: the reader's error
  std::vector<std::string> messages;  // refused: every validation message, never empty
  std::string reason;                 // unreadable: why the configuration cannot be read

  static CIRenderError unreadableFile(JSONFileError error) { return {Case::unreadableFile, std::move(error), {}, {}}; }
  static CIRenderError refused(std::vector<std::string> messages) { return {Case::refused, {}, std::move(messages), {}}; }
  static CIRenderError unreadable(std::string reason) { return {Case::unreadable, {}, {}, std::move(reason)}; }

  friend bool operator==(const CIRenderError&, const CIRenderError&) = default;
};

namespace CI {

inline constexpr std::string_view configPath = ".github/ci.json";
inline constexpr std::string_view lockPath = ".github/qvt/ci.lock.json";

// The stages configured under "stages", in order, and those that take a time-out.
const std::vector<std::string>& stageNames();     // changes, static, unit, build
const std::vector<std::string>& timeoutStages();  // changes, static, unit, build, e2e
// The events a step or job may name directly.
const std::vector<std::string>& eventNames();     // pull_request, merge_group, schedule, workflow_dispatch

// The steps of a stage whose member of "stages" is absent or null.
const std::map<std::string, std::vector<std::string>, std::less<>>& defaultSteps();
// The time-out in minutes of a stage whose member of "timeouts" is absent or null.
const std::map<std::string, int, std::less<>>& defaultTimeouts();

}  // namespace CI
}  // namespace qv

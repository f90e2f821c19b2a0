#pragma once
// The CI templates shipped with the application (the resource "ci-templates.json"): the version
// every rendered file states, the templates rendered for every repository, and the optional ones
// that `.github/ci.json` switches on by a top-level member.
//
// The shipped set: qvt-nightly.yml holds the stage jobs (changes, static, unit, build, the
// browser tests and the repository's own jobs); it runs on the schedule and by hand, and is
// called by qvt-pull-request.yml and qvt-merge-queue.yml, which hand it the permissions and
// secrets the stages need. qvt-deploy-check.yml ("deploy") asks the deployed site after a
// deployment; qvt-handoffs.yml ("handoffs") notes a failed pull request run on the pull request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct CITemplates {
  struct File {
    std::string path;          // repository path of the rendered file
    std::string templateText;  // the template; "template" in the resource
    friend bool operator==(const File&, const File&) = default;
  };
  struct OptionalFile {
    std::string path;
    std::string key;  // the top-level member of `.github/ci.json` that switches the file on
    std::string templateText;
    friend bool operator==(const OptionalFile&, const OptionalFile&) = default;
  };

  std::string version;
  std::vector<File> files;
  std::vector<OptionalFile> optional;

  // The templates of this application, decoded once per process; the fallback when the
  // resource is missing or does not decode.
  static const CITemplates& shared();

  // Version "0" with no templates.
  static CITemplates fallback();

  // Strict decoding: every member present with its type, in the set and in every element;
  // other members are ignored. None on any failure.
  static std::optional<CITemplates> decode(std::string_view json);

  // True for a set without any template, as the fallback is. Rendering with it writes nothing,
  // so a writer must not take its empty result as "every workflow file is gone".
  bool isFallback() const { return files.empty() && optional.empty(); }

  friend bool operator==(const CITemplates&, const CITemplates&) = default;
};

}  // namespace qv

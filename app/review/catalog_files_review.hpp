#pragma once
// What the next write does to the files of one kind of catalog item (skills, agents, hooks or
// rules) in a repository, in up to four parts, each only when it has something to say: files
// of the repository's own, each with a checkbox to replace it; what the write adds, updates,
// replaces and removes; files that stay because someone changed them; and names the catalog no
// longer offers. With nothing to say the view is hidden and takes no room.
//
// Entry paths are what the view is given, tests `replacing` with and reports through
// `replace`; only the text shown goes through the wording's `path`. A checkbox shows
// `replacing` as passed: a click reports through `replace`, and the box follows once the caller
// passes the new set.

#include <QCheckBox>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/files_write.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/wrapping_text.hpp"

namespace qv {

class CatalogFilesReview : public QWidget {
 public:
  // How the kind is named: its plural noun in lower case, and the path shown for an entry path.
  struct Wording {
    std::string things;
    std::function<std::string(std::string_view)> path;
  };
  using Replace = std::function<void(const std::string& path, bool replace)>;

  CatalogFilesReview(Wording wording, Replace replace, QWidget* parent = nullptr);

  // Draws the parts again unless `write` and `replacing` equal those shown; `isWorking` only
  // disables the checkboxes.
  void set(FilesWrite write, FilesWrite::PathSet replacing, bool isWorking);

  // The writes as listed: the planned ones and the asked entries chosen for replacement, by
  // entry path in Unicode order.
  static std::vector<FilesWrite::Write> combinedWrites(const FilesWrite& write, const FilesWrite::PathSet& replacing);

  // The parts shown now; null where a part is not shown.
  PageSection* ownSection() const { return own_; }
  PageSection* changesSection() const { return changes_; }
  PageSection* leftSection() const { return left_; }
  Banner* unknownBanner() const { return unknown_; }
  // The checkboxes of the first part, in the order of the asked files.
  const std::vector<QCheckBox*>& replaceBoxes() const { return boxes_; }
  // The texts of the second part's lines.
  std::vector<QString> changeLines() const;

 private:
  void build();

  Wording wording_;
  Replace replace_;
  FilesWrite write_;
  FilesWrite::PathSet replacing_;
  bool isWorking_ = false;

  PageSection* own_ = nullptr;
  PageSection* changes_ = nullptr;
  PageSection* left_ = nullptr;
  Banner* unknown_ = nullptr;
  std::vector<QCheckBox*> boxes_;
  std::vector<WrappingText*> lines_;
};

}  // namespace qv

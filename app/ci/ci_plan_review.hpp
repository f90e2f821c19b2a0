#pragma once
// What a CI write does to each CI file of one repository: added, updated, removed, left alone,
// or changed by hand or never written here, where the person chooses whether it is replaced;
// each file before and after on demand, and what the lock file will record. The review has no
// model: it is handed a review and the chosen paths and reports each choice through `replace`.
// Also the banner shown when GitHub refused the workflow files.

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/disclosure.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/wrapping_text.hpp"
#include "writes/ci_sync.hpp"

namespace qv {

// Adds a path to the chosen ones (true) or takes it out (false).
using CIReplace = std::function<void(const std::string& path, bool on)>;

// The fixed danger banner about the GitHub App's missing workflows permission.
class WorkflowsPermissionBanner final : public Banner {
  Q_OBJECT

 public:
  explicit WorkflowsPermissionBanner(QWidget* parent = nullptr);
};

// One file of the plan. Whether its "Before and after" is open is the review's to keep, so the
// row reports each opening and closing through `showsDiff`.
class CIPlanRow final : public QWidget {
  Q_OBJECT

 public:
  CIPlanRow(const CIPlanEntry& entry, bool isReplaced, bool isWorking, const CIReplace& replace, bool showsDiff,
            std::function<void(bool)> diffShown, QWidget* parent = nullptr);

  const CIPlanEntry& entry() const { return entry_; }
  const std::string& symbol() const { return symbol_; }
  WrappingText* pathView() const { return path_; }
  QLabel* descriptionView() const { return description_; }
  // Null unless the entry asks.
  QCheckBox* replaceBox() const { return replace_; }
  // Null for a file left as it is.
  Disclosure* diffDisclosure() const { return diff_; }

  // The row's symbol, its colour and its description.
  static std::string symbolOf(CIPlanAction action);
  static const Tokens::AdaptiveColor& colourOf(CIPlanAction action);
  static QString description(CIPlanAction action, bool isReplaced);

 private:
  CIPlanEntry entry_;
  std::string symbol_;
  WrappingText* path_;
  QLabel* description_;
  QCheckBox* replace_ = nullptr;
  Disclosure* diff_ = nullptr;
};

class CIPlanReview final : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::optional<CISync::Review> review;  // none shows nothing
    CIReplacing replacing;
    bool isWorking = false;
    friend bool operator==(const Inputs&, const Inputs&) = default;
  };

  explicit CIPlanReview(CIReplace replace, QWidget* parent = nullptr);
  CIPlanReview(const CISync::Review& review, const CIReplacing& replacing, bool isWorking, CIReplace replace,
               QWidget* parent = nullptr);

  // Draws anew only when the inputs differ from those drawn; the open "Before and after" of a
  // path stays open across draws and new reviews.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // Null without a lock problem.
  Banner* lockProblemBanner() const { return lockProblem_; }
  // Null unless every file holds what the configuration renders.
  QLabel* inLineView() const { return inLine_; }
  const std::vector<CIPlanRow*>& rows() const { return rows_; }
  // Null unless the write changes the lock file.
  WrappingText* lockLineView() const { return lockLine_; }

  // The plan's entries as rows: `none` dropped, those that ask first, each group in plan order.
  static std::vector<CIPlanEntry> rowEntries(const std::vector<CIPlanEntry>& plan);
  // The version the lock would record after the write, when the write changes the lock file.
  static std::optional<std::string> lockLine(const CISync::Review& review, const CIReplacing& replacing);

 private:
  void render();

  CIReplace replace_;
  Inputs inputs_;
  bool drawn_ = false;
  std::map<std::string, bool> showsDiff_;
  QVBoxLayout* stack_;
  Banner* lockProblem_ = nullptr;
  QLabel* inLine_ = nullptr;
  Card* card_ = nullptr;
  std::vector<CIPlanRow*> rows_;
  WrappingText* lockLine_ = nullptr;
};

}  // namespace qv

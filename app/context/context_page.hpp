#pragma once
// A repository's Context tab: what Claude Code loads from the repository's default branch, in
// estimated tokens. The header says what was read and holds the start folder picker and "Look
// again"; below come the model's notice, a warning when GitHub listed only part of the tree,
// and the report: the total at session start by kind, the items loaded at start and later
// (biggest first, with their share of the start), the files left uncounted and why, and the
// folder tree.
//
// The page reads everything from its `ContextModel` and redraws on each change; the report's
// sections are built again only when the report itself changed, so the folder tree keeps its
// open folders across the model's other changes. Reads run in tasks that hold the model, never
// the page: a read started here ends even when the page is gone.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>

#include "context/context_model.hpp"
#include "context/context_pieces.hpp"
#include "context/context_folder_tree.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/notices.hpp"

namespace qv {

// The total at session start, the tokens per kind as badges, and what reading every file costs.
class ContextSummary final : public Card {
  Q_OBJECT

 public:
  ContextSummary(const ContextModel& model, const ContextReport& report, QWidget* parent = nullptr);

  QLabel* totalView() const { return total_; }
  // Null when nothing loads at session start.
  QWidget* badgesView() const { return badges_; }
  QLabel* filesView() const { return files_; }

 private:
  QLabel* total_;
  QWidget* badges_ = nullptr;
  QLabel* files_;
};

// One loaded item: its path and detail line, "Cut" when its description is cut, its tokens and,
// for items loaded at session start, its share as a bar.
class ItemRow final : public QWidget {
  Q_OBJECT

 public:
  ItemRow(const ContextItem& item, std::optional<double> share, QWidget* parent = nullptr);

  ElidedLabel* pathView() const { return path_; }
  QLabel* detailView() const { return detail_; }
  QLabel* tokensView() const { return tokens_; }
  // Null for an item loaded later.
  QProgressBar* shareView() const { return share_; }
  // Null unless the item's description is cut.
  Badge* cutBadge() const { return cut_; }

 private:
  ElidedLabel* path_;
  QLabel* detail_;
  QLabel* tokens_;
  QProgressBar* share_ = nullptr;
  Badge* cut_ = nullptr;
};

// What the count leaves out: the fixed text on what Claude Code loads from elsewhere, then each
// referenced file that was not counted, with why.
class NotCounted final : public QWidget {
  Q_OBJECT

 public:
  explicit NotCounted(const std::vector<ContextNote>& notes, QWidget* parent = nullptr);

  QLabel* fixedTextView() const { return fixed_; }
  // Null without notes.
  RowDivider* divider() const { return divider_; }
  // The path and reason views of each note, in order.
  const std::vector<std::pair<QLabel*, QLabel*>>& noteViews() const { return notes_; }

 private:
  QLabel* fixed_;
  RowDivider* divider_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> notes_;
};

class ContextPage final : public QWidget {
  Q_OBJECT

 public:
  explicit ContextPage(std::shared_ptr<ContextModel> model, QWidget* parent = nullptr);

  const std::shared_ptr<ContextModel>& model() const { return model_; }

  QLabel* subtitleView() const { return subtitle_; }
  BusyIndicator* progressView() const { return progress_; }
  // Shown only for a report with two starts or more.
  QComboBox* startPicker() const { return picker_; }
  ActionButton* lookAgainButton() const { return lookAgain_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  Banner* truncatedBanner() const { return truncated_; }

  // The content shown now: the report's scroll area, the loading line or the empty state.
  QWidget* contentView() const { return content_.shown(); }
  // Null unless the content is the empty state.
  ActionButton* readButton() const { return read_; }
  // Null unless a report is shown.
  ContextSummary* summary() const { return summary_; }
  PageSection* startupSection() const { return startupSection_; }
  // Null when nothing loads later.
  PageSection* laterSection() const { return laterSection_; }
  NotCounted* notCounted() const { return notCounted_; }
  FolderTree* folderTree() const { return tree_; }

 private:
  void render();
  void renderReport(const ContextReport& report);
  // Starts a read of the model in a task that holds the model only.
  void readDetached();

  std::shared_ptr<ContextModel> model_;
  QLabel* subtitle_;
  BusyIndicator* progress_;
  QWidget* pickerBox_;
  QComboBox* picker_;
  ActionButton* lookAgain_;
  NoticeBanner* notice_;
  Banner* truncated_;
  ContextPieces::ContentSlot content_;
  ActionButton* read_ = nullptr;

  // The report view, made at the first report and kept; its sections are made again for each
  // new report, the folder tree only given the new one.
  QScrollArea* reportArea_ = nullptr;
  QVBoxLayout* reportColumn_ = nullptr;
  std::optional<ContextReport> drawn_;
  ContextSummary* summary_ = nullptr;
  PageSection* startupSection_ = nullptr;
  PageSection* laterSection_ = nullptr;
  NotCounted* notCounted_ = nullptr;
  FolderTree* tree_ = nullptr;
};

}  // namespace qv

#pragma once
// The sheet that writes every repository of a project in one go. On opening it reviews them all
// again; it lists each repository that can be written now with what the write changes in its
// settings file, names those held back with the reason, writes the listed ones one after the
// other and sums the outcome up in the project write model's notice. It holds no model: it shows
// the project's cached write model and each repository's cached sync model, so closing it
// stops nothing and opening it again shows what still runs.

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/disclosure.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/sheet_frame.hpp"
#include "project/project_parts.hpp"
#include "review/diff_view.hpp"
#include "review/review_views.hpp"
#include "shell/app_model.hpp"

namespace qv {

// One writable repository in the sheet: its name, branch and write mode, the planned changes of
// its settings file, a line when the statusline changes too, and the file before and after
// behind a disclosure. Nothing while its model has no review.
class RepositoryWrite final : public QWidget {
  Q_OBJECT

 public:
  // `showsFile` is whether the file's disclosure starts open; `shown` hears each opening and
  // closing.
  RepositoryWrite(std::shared_ptr<RepositorySyncModel> model, bool showsFile, std::function<void(bool)> shown,
                  QWidget* parent = nullptr);

  const std::shared_ptr<RepositorySyncModel>& model() const { return model_; }
  QLabel* nameView() const { return name_; }
  QLabel* detailView() const { return detail_; }
  // Hidden when the settings file has no planned change.
  PlanList* planList() const { return plan_; }
  // Hidden when the statusline does not change.
  QLabel* statuslineView() const { return statusline_; }
  // Hidden when the file's text does not change.
  DisclosureButton* fileButton() const { return fileButton_; }
  // Null until the disclosure first opens.
  DiffView* diffView() const { return diff_; }

 private:
  void render();

  std::shared_ptr<RepositorySyncModel> model_;
  std::function<void(bool)> shown_;
  QLabel* name_;
  QLabel* detail_;
  PlanList* plan_;
  QLabel* statusline_;
  DisclosureButton* fileButton_;
  DiffView* diff_ = nullptr;
};

class WriteAllSheet final : public SheetFrame {
  Q_OBJECT

 public:
  WriteAllSheet(Project project, std::shared_ptr<AppModel> app, QWidget* parent = nullptr);

  const std::shared_ptr<ProjectWriteModel>& model() const { return model_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  QScrollArea* list() const { return list_; }
  // The small indicator at the top of the list.
  BusyIndicator* topProgressView() const { return topProgress_; }
  QLabel* nothingToWriteView() const { return nothing_; }
  // The writable repositories' blocks, in list order.
  std::vector<RepositoryWrite*> blocks() const;
  // Hidden while nothing is held.
  PageSection* heldSection() const { return heldSection_; }
  // The held repositories' names and reasons, in list order.
  std::vector<std::pair<QString, QString>> heldShown() const;
  ActionButton* lookAgainButton() const { return lookAgain_; }
  BusyIndicator* progressView() const { return progress_; }
  ActionButton* writeButton() const { return write_; }

 private:
  struct Held {
    std::string id;  // the name and the reason: a new reason is a new row
    ProjectWriteModel::Held held;
  };

  WriteAllSheet(Project project, std::shared_ptr<AppModel> app, QWidget* parent, QWidget* content);
  void render();
  void showBlocks(const std::vector<std::shared_ptr<RepositorySyncModel>>& toWrite);

  Project project_;
  std::shared_ptr<AppModel> app_;
  std::shared_ptr<ProjectWriteModel> model_;
  // The project's repository models: the sheet redraws as their reviews come and go.
  FollowedModels<RepositorySyncModel> followed_;
  // Whether each repository's file is shown, by repository id; closed for a new block.
  std::unordered_map<UUID, bool> showsFile_;
  std::unordered_map<UUID, RepositoryWrite*> blocks_;

  NoticeBanner* notice_;
  QScrollArea* list_;
  BusyIndicator* topProgress_;
  QLabel* nothing_;
  QVBoxLayout* blockColumn_;
  PageSection* heldSection_;
  Rows<Held>* heldRows_;
  ActionButton* lookAgain_;
  BusyIndicator* progress_;
  ActionButton* write_;
};

}  // namespace qv

#pragma once
// The sheet that writes the CI of a whole project: per repository to write, what the write does
// to each file; the repositories held back with the reason; reading them all again; and one pull
// request from "quorvalent/ci" per repository, never merged here. Closing the sheet stops
// nothing: the project's CI model finishes the write and keeps its notice.

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <vector>

#include "ci/ci_plan_review.hpp"
#include "ci/ci_view_parts.hpp"
#include "ci/project_ci_model.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/sheet_frame.hpp"

namespace qv {

// One repository to write: its name, the version its lock records and the one it would get, the
// plan review over its review and chosen files, and its notice. Nothing until it holds a review.
class CIRepositoryWrite final : public QWidget {
  Q_OBJECT

 public:
  explicit CIRepositoryWrite(std::shared_ptr<CIRepositoryModel> model, QWidget* parent = nullptr);

  const std::shared_ptr<CIRepositoryModel>& model() const { return model_; }
  QLabel* nameView() const { return name_; }
  QLabel* versionView() const { return version_; }
  CIPlanReview* planReview() const { return review_; }
  NoticeBanner* noticeBanner() const { return notice_; }

  // "1.4.0 → 1.5.0": the recorded version, or "nothing written", and the version written now.
  static QString versionText(const CIRepositoryModel& model);

 private:
  void render();

  std::shared_ptr<CIRepositoryModel> model_;
  QLabel* name_;
  QLabel* version_;
  CIPlanReview* review_;
  NoticeBanner* notice_;
};

class CIWriteSheet final : public SheetFrame {
  Q_OBJECT

 public:
  explicit CIWriteSheet(std::shared_ptr<ProjectCIModel> model, QWidget* parent = nullptr);

  const std::shared_ptr<ProjectCIModel>& model() const { return model_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  QScrollArea* listArea() const { return area_; }
  BusyIndicator* statusProgressView() const { return statusProgress_; }
  QLabel* nothingToWriteView() const { return nothingToWrite_; }
  // In the order they are shown.
  std::vector<CIRepositoryWrite*> repositoryBlocks() const;
  // Null while nothing is held back.
  PageSection* heldSection() const { return held_; }
  ActionButton* lookAgainButton() const { return lookAgain_; }
  BusyIndicator* progressView() const { return progress_; }
  ActionButton* writeButton() const { return write_; }

  static constexpr int sheetWidth = 576;
  static constexpr int listHeight = 512;

 private:
  CIWriteSheet(std::shared_ptr<ProjectCIModel> model, QWidget* parent, QWidget* content);
  void render();
  void renderHeld(const std::vector<ProjectCIModel::Held>& held);

  std::shared_ptr<ProjectCIModel> model_;
  // The lists follow every repository's review and chosen files.
  FollowedModels<CIRepositoryModel> followed_;
  NoticeBanner* notice_;
  QScrollArea* area_;
  QVBoxLayout* list_;
  BusyIndicator* statusProgress_;
  QLabel* nothingToWrite_;
  std::map<const CIRepositoryModel*, CIRepositoryWrite*> blocks_;
  std::vector<CIRepositoryWrite*> order_;
  PageSection* held_ = nullptr;
  std::vector<ProjectCIModel::Held> drawnHeld_;
  ActionButton* lookAgain_;
  BusyIndicator* progress_;
  ActionButton* write_;
};

}  // namespace qv

#pragma once
// The sheet in which a person edits one repository's `.github/ci.json` through the form, looks at
// what saving does (the file before and after and the CI files it renders) and saves it as one
// pull request. Everything else in the file stays as it is, in its place. The configuration
// model keeps the edits: closing and opening the sheet again reads nothing and loses nothing.

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>

#include "ci/ci_config_fields.hpp"
#include "ci/ci_config_model.hpp"
#include "ci/ci_plan_review.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/sheet_frame.hpp"
#include "review/diff_view.hpp"

namespace qv {

class CIConfigSheet final : public SheetFrame {
  Q_OBJECT

 public:
  explicit CIConfigSheet(std::shared_ptr<CIConfigModel> model, QWidget* parent = nullptr);

  const std::shared_ptr<CIConfigModel>& model() const { return model_; }
  NoticeBanner* noticeBanner() const { return notice_; }
  QScrollArea* scrollArea() const { return area_; }
  // Shown until the first load has ended.
  BusyIndicator* loadingView() const { return loading_; }
  // Null unless the file cannot be shown.
  Banner* unreadableBanner() const { return unreadable_; }
  // Null while loading or when the file cannot be shown.
  CIConfigFields* fields() const { return fields_; }
  // "What saving does": shown while the model holds a review.
  PageSection* reviewSection() const { return reviewSection_; }
  WorkflowsPermissionBanner* permissionBanner() const { return permission_; }
  // Null without a print width note.
  Banner* printWidthBanner() const { return printWidth_; }
  DiffView* diffView() const { return diff_; }
  CIPlanReview* planReview() const { return plan_; }
  ActionButton* startAgainButton() const { return startAgain_; }
  BusyIndicator* progressView() const { return progress_; }
  // "Review the change", or "Open a pull request" while there is a review.
  ActionButton* primaryButton() const { return primary_; }

  static constexpr int sheetWidth = 576;
  static constexpr int scrollHeight = 512;

 private:
  CIConfigSheet(std::shared_ptr<CIConfigModel> model, QWidget* parent, QWidget* content);
  void render();
  void renderReview();
  void refit();
  void primary();

  std::shared_ptr<CIConfigModel> model_;
  NoticeBanner* notice_;
  QScrollArea* area_;
  QVBoxLayout* column_;
  BusyIndicator* loading_;
  Banner* unreadable_ = nullptr;
  CIConfigFields* fields_ = nullptr;
  int formLoads_ = -1;
  PageSection* reviewSection_;
  WorkflowsPermissionBanner* permission_;
  QVBoxLayout* reviewStack_;
  Banner* printWidth_ = nullptr;
  std::optional<std::string> drawnPrintWidth_;
  DiffView* diff_;
  CIPlanReview* plan_;
  ActionButton* startAgain_;
  BusyIndicator* progress_;
  ActionButton* primary_;
};

}  // namespace qv

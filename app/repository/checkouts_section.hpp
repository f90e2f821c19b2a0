#pragma once
// "On this computer": the checkouts of one managed repository on this computer, each with what
// the last look did (the default branch moved forward and the files with it, or left alone and
// why, and the worktrees still behind), a folder the person picks added to the list, every
// checkout brought up to date, and one taken off the list while its folder stays as it is.
//
// Everything but the open picker belongs to the checkouts model: showing the section reads the
// list again (no git runs for that); the periodic check may change the cards meanwhile. Paths
// are written from "~" and, with the model's words, shown as plain text.

#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "checkouts/checkouts_model.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/queued_render.hpp"
#include "kit/running_actions.hpp"
#include "kit/wrapping_text.hpp"

namespace qv {

class LeadingSymbol;

// One checkout: its folder with "Take off the list", then what its state says.
class CheckoutCard : public QWidget {
 public:
  CheckoutCard(const CheckoutsModel::Entry& entry, std::string branch, std::string home, std::function<void()> forget,
               QWidget* parent = nullptr);

  // Draws the state part again when the entry differs from the one shown.
  void setEntry(const CheckoutsModel::Entry& entry);

  WrappingText* pathView() const { return path_; }
  ActionButton* forgetButton() const { return forget_; }
  // The plan's line (null unless looked at), the failure's banner (null unless failed) and the
  // "Not looked at yet." line (null unless unknown).
  LeadingSymbol* planLine() const { return planLine_; }
  WrappingText* planText() const { return planText_; }
  Banner* failureBanner() const { return failure_; }
  WrappingText* unknownText() const { return unknown_; }
  // The worktrees behind: each one's path and state line, in the plan's order.
  const std::vector<std::pair<WrappingText*, WrappingText*>>& behindViews() const { return behind_; }

  // The symbol and its colour for a plan's update.
  static std::pair<std::string, const Tokens::AdaptiveColor*> planSymbol(const CheckoutPlan::Update& update);

 private:
  void buildState();

  CheckoutsModel::Entry entry_;
  std::string branch_;
  std::string home_;
  WrappingText* path_;
  ActionButton* forget_;
  QVBoxLayout* column_;
  QWidget* state_ = nullptr;
  LeadingSymbol* planLine_ = nullptr;
  WrappingText* planText_ = nullptr;
  Banner* failure_ = nullptr;
  WrappingText* unknown_ = nullptr;
  std::vector<std::pair<WrappingText*, WrappingText*>> behind_;
};

class CheckoutsSection : public QWidget {
  Q_OBJECT

 public:
  explicit CheckoutsSection(std::shared_ptr<CheckoutsModel> model, QWidget* parent = nullptr);

  // The repository's checkouts model of the page's latest redraw.
  void setModel(std::shared_ptr<CheckoutsModel> model);
  const std::shared_ptr<CheckoutsModel>& model() const { return model_; }

  bool isChoosing() const { return picker_ != nullptr; }
  // The open folder picker; null while none is open.
  QFileDialog* picker() const { return picker_; }

  NoticeBanner* noticeBanner() const { return notice_; }
  // The cards in the model's order.
  const std::vector<CheckoutCard*>& cards() const { return order_; }
  ActionButton* addButton() const { return add_; }
  ActionButton* bringButton() const { return bring_; }
  BusyIndicator* busyIndicator() const { return busy_; }

  void renderNow() { render_->now(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void choose();

  std::shared_ptr<CheckoutsModel> model_;
  QMetaObject::Connection following_;
  std::string home_;
  QueuedRender* render_;
  RunningActions* running_;
  PageSection* section_ = nullptr;
  NoticeBanner* notice_;
  QVBoxLayout* cardsStack_;
  std::unordered_map<std::string, CheckoutCard*> cards_;
  std::vector<CheckoutCard*> order_;
  ActionButton* add_;
  ActionButton* bring_;
  BusyIndicator* busy_;
  QPointer<QFileDialog> picker_;
};

}  // namespace qv

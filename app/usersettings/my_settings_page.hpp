#pragma once
// "My settings": the settings and statusline kept in the person's account, edited as a layer or
// compared across their computers, and what writing would do to the settings file on this
// computer. Three tabs (Settings, Statusline, This computer); the first two switch between the
// account's layer and the comparison of devices, one choice for both. Tab and choice live in the
// window's navigation, so they outlast the page.
//
// The page keeps no data of its own: everything is the person's `UserSettingsModel`. A tab's
// views are made when the tab (or the choice) shows, so the file review starts with nothing
// ticked each time. A save of either layer that leaves something to write, or an own statusline
// taken in or kept with something to write, moves to "This computer". The page reviews once
// each time it is shown; the main view makes it anew on each visit.

#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>

#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/queued_render.hpp"
#include "kit/segmented_control.hpp"
#include "repository/state_badge.hpp"
#include "runtime/wait.hpp"
#include "usersettings/devices_comparison_view.hpp"
#include "shell/navigation.hpp"
#include "usersettings/own_statusline_card.hpp"
#include "usersettings/user_file_review.hpp"
#include "usersettings/user_settings_model.hpp"

namespace qv {

class LayerEditorView;
class StatuslineEditor;

class MySettingsPage final : public QWidget {
  Q_OBJECT

 public:
  // `navigation` must outlive the page. `previewWait` times the statusline preview's pause.
  MySettingsPage(std::shared_ptr<UserSettingsModel> model, Navigation& navigation,
                 std::shared_ptr<Wait> previewWait = std::make_shared<LiveWait>(), QWidget* parent = nullptr);

  const std::shared_ptr<UserSettingsModel>& model() const { return model_; }

  PageHeader* header() const { return header_; }
  StateBadge* stateBadge() const { return badge_; }
  // Segments in the order Settings, Statusline, This computer.
  SegmentedControl* tabSwitch() const { return tabs_; }
  // Segments in the order In my account, On my devices; hidden on "This computer".
  SegmentedControl* viewSwitch() const { return shown_; }

  // What the tab shows now; null where it is not shown.
  LayerEditorView* settingsEditor() const { return settingsEditor_; }
  StatuslineEditor* statuslineEditor() const { return statuslineEditor_; }
  DevicesComparisonView* devicesView() const { return devices_; }
  OwnStatuslineCard* ownStatuslineCard() const { return card_; }
  // The model's notice over the own statusline card, while the card shows.
  NoticeBanner* cardNotice() const { return cardNotice_; }
  QScrollArea* reviewArea() const { return reviewArea_; }
  UserFileReview* fileReview() const { return review_; }

 private:
  void render();
  // Makes the content of the tab and choice shown now.
  void buildContent(MySettingsTab tab, MySettingsShown shown);
  void renderCard();

  std::shared_ptr<UserSettingsModel> model_;
  Navigation& navigation_;
  std::shared_ptr<Wait> previewWait_;
  QueuedRender* redraw_ = nullptr;

  PageHeader* header_;
  QWidget* badgeSlot_;
  StateBadge* badge_ = nullptr;
  SegmentedControl* tabs_;
  SegmentedControl* shown_;
  QWidget* content_ = nullptr;
  TabRoom* tabRoom_;
  std::optional<std::pair<MySettingsTab, MySettingsShown>> built_;
  LayerEditorView* settingsEditor_ = nullptr;
  StatuslineEditor* statuslineEditor_ = nullptr;
  DevicesComparisonView* devices_ = nullptr;
  QWidget* cardSlot_ = nullptr;
  NoticeBanner* cardNotice_ = nullptr;
  OwnStatuslineCard* card_ = nullptr;
  QScrollArea* reviewArea_ = nullptr;
  UserFileReview* review_ = nullptr;
};

}  // namespace qv

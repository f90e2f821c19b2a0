#pragma once
// What each of the person's computers last told the account of its ~/.claude/settings.json (or
// of its statusline): the values grouped by the computers that hold them, the most widely held
// first, marked where the account holds them already; settings values can be taken into the
// account. Under them the values a computer kept to itself because they look like credentials
// (their key paths only: the values never left the computer), and the computers, each but this
// one with a way to take it off the list.
//
// The view loads nothing: it draws what its model holds, again on each change, keeping its
// scroll position. Takes and removals run in tasks that hold the model, never the view.

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/device_records.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/wrapping_text.hpp"
#include "project/comparison_group_card.hpp"
#include "usersettings/devices_comparison_model.hpp"

namespace qv {

// One computer: its name and when it last told the account, then "This computer" or "Remove".
class DeviceRow final : public QWidget {
  Q_OBJECT

 public:
  // `remove` is called for a device other than this computer.
  DeviceRow(const Device& device, const QString& name, SettingsKind kind, bool isThisComputer, bool isWorking,
            std::function<void()> remove, QWidget* parent = nullptr);

  // "Told <date and time> · Quorvalent <version>", or the version part alone without a date.
  static QString detailText(const Device& device, SettingsKind kind);

  QLabel* nameView() const { return name_; }
  QLabel* detailView() const { return detail_; }
  // Null for another device.
  Badge* thisComputerBadge() const { return badge_; }
  // Null for this computer.
  TextLinkButton* removeButton() const { return remove_; }
  void setWorking(bool working);

 private:
  QLabel* name_;
  QLabel* detail_;
  Badge* badge_ = nullptr;
  TextLinkButton* remove_ = nullptr;
};

class DevicesComparisonView final : public QScrollArea {
  Q_OBJECT

 public:
  // `kind` is settings or statusline; any other kind shows no comparison.
  DevicesComparisonView(std::shared_ptr<DevicesComparisonModel> model, SettingsKind kind, QWidget* parent = nullptr);

  const std::shared_ptr<DevicesComparisonModel>& model() const { return model_; }
  // The words of the cards: "On this computer" when this computer is the one compared.
  static ComparisonWording wording(const DevicesComparisonModel& model, SettingsKind kind);

  NoticeBanner* noticeBanner() const { return notice_; }
  // Each null when not shown.
  QWidget* readingLine() const { return reading_; }
  Banner* leftOutBanner() const { return leftOut_; }
  QLabel* noneText() const { return none_; }
  const std::vector<PageSection*>& comparisonSections() const { return sections_; }
  const std::vector<ComparisonGroupCard*>& cards() const { return cards_; }
  PageSection* keptSection() const { return kept_; }
  // The kept key paths of each device that kept something, in the model's order.
  const std::vector<WrappingText*>& keptPaths() const { return keptPaths_; }
  PageSection* devicesSection() const { return devices_; }
  const std::vector<DeviceRow*>& deviceRows() const { return rows_; }

 private:
  // What the content is drawn from, but for the working flag, which controls follow in place.
  struct Shown {
    std::optional<std::vector<Device>> devices;
    std::optional<UUID> thisDevice;
    bool reading = false;
    std::optional<RepositoryComparison> compared;    // the kind's comparison (the configurations)
    std::optional<RepositoryComparison> statusLine;  // the statusline kind's settings part
    std::vector<DevicesComparisonModel::LeftOut> kept;
    ComparisonWording wording;
    int of = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void render();
  Shown shown() const;
  void rebuild(const Shown& shown, bool working);
  PageSection* section(const QString& place, const RepositoryComparison& comparison, const Shown& shown, bool takes,
                       bool working);

  std::shared_ptr<DevicesComparisonModel> model_;
  SettingsKind kind_;
  QVBoxLayout* column_;
  NoticeBanner* notice_;
  QWidget* body_ = nullptr;
  std::optional<Shown> drawn_;
  QWidget* reading_ = nullptr;
  Banner* leftOut_ = nullptr;
  QLabel* none_ = nullptr;
  std::vector<PageSection*> sections_;
  std::vector<ComparisonGroupCard*> cards_;
  PageSection* kept_ = nullptr;
  std::vector<WrappingText*> keptPaths_;
  PageSection* devices_ = nullptr;
  std::vector<DeviceRow*> rows_;
};

}  // namespace qv

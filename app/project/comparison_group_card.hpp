#pragma once
// One group of places (repositories of a project, or the person's devices) that hold exactly the
// same values: how many of the compared places they are, their names, and the values with their
// key paths, the items of one list together under its path. A value the layers hold already
// carries the "In Quorvalent" badge; where values may be taken, every other value has a link
// that takes it, and a group with two or more such values a button that takes them all.
//
// The card speaks with the words it is given, so the repositories and the devices comparisons
// share it. Names, key paths and values are plain text. The card keeps nothing of its own: a
// page makes it again from its model; only whether its take controls are enabled can follow the
// model's working flag in place.

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/wrapping_text.hpp"
#include "settings/repository_comparison.hpp"

namespace qv {

// The seven texts of a comparison card.
struct ComparisonWording {
  std::string things;    // plural noun of the counted places, in the count line
  std::string one;       // the whole count line when exactly one place is compared
  std::string addAll;    // the button that takes all of a group's values
  std::string add;       // the link that takes one value
  std::string helpAll;   // help of the take controls when the group holds every compared place
  std::string helpSome;  // their help when it holds only some
  std::string held;      // help of the badge of a value the layers hold

  // The words of the comparison of a project's repositories.
  static ComparisonWording repositories();

  friend bool operator==(const ComparisonWording&, const ComparisonWording&) = default;
};

// Takes the entries handed over; an empty function where nothing may be taken.
using ComparisonTake = std::function<void(std::vector<RepositoryComparison::Entry>)>;

// One key of a group, or the items of one list: the key path, then each value with its badge or
// take link. A part of the card.
class SettingSection final : public QWidget {
  Q_OBJECT

 public:
  // One value of the section and what stands after it; `badge` and `add` may both be null.
  struct Row {
    WrappingText* value = nullptr;
    Badge* badge = nullptr;
    TextLinkButton* add = nullptr;
  };

  // `section` is never empty.
  SettingSection(std::vector<RepositoryComparison::Entry> section, const ComparisonWording& wording,
                 const ComparisonTake& take, const QString& help, bool isWorking, QWidget* parent = nullptr);

  QLabel* keyView() const { return key_; }
  const std::vector<Row>& rows() const { return rows_; }
  void setWorking(bool working);

 private:
  QLabel* key_;
  std::vector<Row> rows_;
};

class ComparisonGroupCard final : public Card {
  Q_OBJECT

 public:
  // `of` is the number of places compared; `take` may be empty.
  ComparisonGroupCard(RepositoryComparison::Group group, int of, ComparisonWording wording, ComparisonTake take,
                      bool isWorking, QWidget* parent = nullptr);

  // The group's entries cut into the card's sections: a value that is not a list item stands
  // alone; an item joins the first earlier section of items of the same path. Sections keep the
  // order of their first entries.
  static std::vector<std::vector<RepositoryComparison::Entry>> sections(const RepositoryComparison::Group& group);

  QLabel* countView() const { return count_; }
  QLabel* namesView() const { return names_; }
  // Null unless values may be taken and two or more of them are outside the layers.
  ActionButton* addAllButton() const { return addAll_; }
  const std::vector<SettingSection*>& sectionViews() const { return sections_; }
  // Enables or disables every take control.
  void setWorking(bool working);

 private:
  QLabel* count_;
  QLabel* names_;
  ActionButton* addAll_ = nullptr;
  std::vector<SettingSection*> sections_;
};

}  // namespace qv

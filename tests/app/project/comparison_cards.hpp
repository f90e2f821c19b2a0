#pragma once
// Reading the comparison cards a view shows, as a person scans them: a value's row, and every
// control that takes values.

#include <QPushButton>
#include <QString>

#include <vector>

#include "project/comparison_group_card.hpp"

namespace qv::testing {

// The row of `value` (its JSON text) in any of the cards, or none.
inline const SettingSection::Row* rowOf(const std::vector<ComparisonGroupCard*>& cards, const QString& value) {
  for (const ComparisonGroupCard* card : cards) {
    for (const SettingSection* section : card->sectionViews()) {
      for (const auto& row : section->rows()) {
        if (row.value->text() == value) return &row;
      }
    }
  }
  return nullptr;
}

// Every "Add all" button and take link of the cards, in order.
inline std::vector<QPushButton*> takeControls(const std::vector<ComparisonGroupCard*>& cards) {
  std::vector<QPushButton*> controls;
  for (const ComparisonGroupCard* card : cards) {
    if (card->addAllButton() != nullptr) controls.push_back(card->addAllButton());
    for (const SettingSection* section : card->sectionViews()) {
      for (const auto& row : section->rows()) {
        if (row.add != nullptr) controls.push_back(row.add);
      }
    }
  }
  return controls;
}

}  // namespace qv::testing

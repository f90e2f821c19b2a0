#pragma once
// Three small read-only views of a settings file's review. `PlanList` lists what a write
// changes, one planned change a row, with a symbol of its kind; `TrustNote` names the planned
// settings that reach a collaborator only once they trust the folder; `ReviewFindings` shows
// the findings as banners of their severity's tone, in the order given. Each is a pure view
// of its input: a new input equal to the one shown changes nothing. A note or findings list
// with nothing to show is hidden, so it takes no room. A plan of thousands of changes is as
// high as all its rows, but only the rows in view are made.

#include <QWidget>

#include <vector>

#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/measured_rows.hpp"
#include "kit/wrapping_text.hpp"
#include "settings/finding.hpp"
#include "settings/settings_catalog.hpp"
#include "settings/settings_file.hpp"

namespace qv {

class LeadingSymbol;

// One planned change: its symbol, its summary (code in the code font) and, when it replaces a
// value written by someone else, a warning line under it.
class PlanRow : public QWidget {
 public:
  explicit PlanRow(const PlannedChange& change, QWidget* parent = nullptr);

  // "plus.circle.fill", "pencil.circle.fill" or "minus.circle.fill".
  const std::string& symbol() const;
  const Tokens::AdaptiveColor& symbolTint() const { return tint_; }
  QRect symbolRect() const;
  WrappingText* summaryView() const { return summary_; }
  // Null unless the change overrides a value.
  WrappingText* overridesView() const { return overrides_; }

 private:
  const Tokens::AdaptiveColor& tint_;
  LeadingSymbol* line_;
  WrappingText* summary_;
  WrappingText* overrides_ = nullptr;
};

class PlanList : public QWidget {
 public:
  explicit PlanList(QWidget* parent = nullptr);

  void setPlan(std::vector<PlannedChange> plan);
  const std::vector<PlannedChange>& plan() const { return plan_; }
  // The rows made, top to bottom: those in view and a little around them.
  std::vector<PlanRow*> rows() const;
  // The dividers above the rows made, from the plan's second row on.
  std::vector<RowDivider*> dividers() const;
  // Where the row of the plan's change at `position` stands, in this view, with the divider above.
  QRect rowRect(std::size_t position) const;

 private:
  class Surface;
  class Entry;
  int rowHeight(std::size_t position, int width) const;

  std::vector<PlannedChange> plan_;
  std::vector<WrappingText::Shown> summaries_;  // of `plan_`, measured for rows not made
  mutable std::pair<int, int> overridesHeight_{-1, 0};  // at a width
  MeasuredRows* rows_;
};

class TrustNote : public QWidget {
 public:
  explicit TrustNote(const SettingsCatalog& catalog = SettingsCatalog::shared(), QWidget* parent = nullptr);

  void setPlan(std::vector<PlannedChange> plan);
  // Null while no planned value needs the folder's trust.
  Banner* banner() const { return banner_; }

 private:
  const SettingsCatalog& catalog_;
  std::vector<PlannedChange> plan_;
  Banner* banner_ = nullptr;
};

class ReviewFindings : public QWidget {
 public:
  explicit ReviewFindings(QWidget* parent = nullptr);

  void setFindings(std::vector<Finding> findings);
  const std::vector<Banner*>& banners() const { return banners_; }

 private:
  std::vector<Finding> findings_;
  std::vector<Banner*> banners_;
};

}  // namespace qv

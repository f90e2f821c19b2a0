#pragma once
// The card of one catalog item on a catalog page: a header with the item's title, its name
// (monospaced, selectable) and its summary, and at the trailing end a switch, or the badge
// "Added by the <scope>" where a lower layer already adds the item; under it the page's own
// lines, the comes-with line ("Comes with …", ", left out" when skipped) and the disclosure of
// the item's text. Every text is plain text. The card keeps only whether its disclosure is open;
// it shows a row's state through `setState` and `setComesWith`, and a click or Space on the
// switch calls `choose` with the new value.

#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/settings_records.hpp"
#include "kit/disclosure.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/switch.hpp"
#include "kit/tokens.hpp"

namespace qv {

// "user", "organization", "project" or "repository".
QString scopeWord(SettingsScope scope);
// "Comes with " and the names joined by ", ", then ", left out" when skipped.
QString comesWithText(const std::vector<std::string>& broughtBy, bool isSkipped);
// A label of plain text in the system font at `size` and `weight`, coloured `color`.
QLabel* textLine(const QString& text, double size, QFont::Weight weight, const Tokens::AdaptiveColor& color,
                 bool wraps);
// A selectable monospaced label of plain text at `size`, coloured `color`, wrapping.
QLabel* codeLine(const QString& text, double size, const Tokens::AdaptiveColor& color, bool wraps);

class ItemCard : public Card {
 public:
  struct Parts {
    QString title;
    QString name;         // as the page writes it
    QString summary;
    QString switchLabel;  // the switch's accessible name
    // The disclosure's label and what it opens to; none without a label.
    QString disclosureLabel;
    Disclosure::Content disclosure;
  };

  ItemCard(Parts parts, std::function<void(bool)> choose, QWidget* parent = nullptr);

  // The switch showing `isOn`, enabled with `canEdit`; or, with a scope, the badge and no
  // switch.
  void setState(const std::optional<SettingsScope>& inheritedFrom, bool isOn, bool canEdit);
  // The comes-with line; none for no bringers.
  void setComesWith(const std::vector<std::string>& broughtBy, bool isSkipped);

  QLabel* titleView() const { return title_; }
  QLabel* nameView() const { return name_; }
  QLabel* summaryView() const { return summary_; }
  // Null while a badge stands in its place.
  Switch* toggle() const { return toggle_->isHidden() ? nullptr : toggle_; }
  // Null while the switch shows.
  Badge* badge() const { return badge_; }
  QLabel* comesWithView() const { return comesWith_->isHidden() ? nullptr : comesWith_; }
  // Null on a card without one.
  Disclosure* disclosure() const { return disclosure_; }

 protected:
  // Lines under the summary, in the header's column.
  void addHeaderLine(QWidget* line);
  // Lines between the header and the comes-with line, and between it and the disclosure.
  void addLineBefore(QWidget* line);
  void addLineAfter(QWidget* line);

 private:
  QVBoxLayout* headerColumn_;
  QVBoxLayout* column_;
  QHBoxLayout* trailing_;
  QLabel* title_;
  QLabel* name_;
  QLabel* summary_;
  Switch* toggle_;
  Badge* badge_ = nullptr;
  std::optional<SettingsScope> badgeScope_;
  QLabel* comesWith_;
  Disclosure* disclosure_ = nullptr;
  int before_ = 1;  // where the next line before the comes-with line goes
};

}  // namespace qv

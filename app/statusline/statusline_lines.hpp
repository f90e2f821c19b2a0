#pragma once
// The lines of a statusline layer in the builder: one card per line holding its segments as
// chips, a menu of the segment kinds to add to each line, and the settings that hold for all
// lines (the separator, the command whose lines follow, and for a layer written into
// repositories whether each person's own statusline shows below). Every change is one call on
// the builder, which rewrites the layer's text; the view keeps nothing of its own and is drawn
// again on every change of the builder or its editor. Anyone can select a chip; only an editor
// changes the layer.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/buttons.hpp"
#include "kit/fields.hpp"
#include "kit/tokens.hpp"
#include "statusline/statusline_builder_model.hpp"

namespace qv {

// The terminal colour token named by a segment's "color" ("red" → terminalRed); null for any
// other text.
const Tokens::AdaptiveColor* terminalColorToken(std::string_view name);
// The token of a terminal colour, for the preview's runs.
const Tokens::AdaptiveColor& terminalColorToken(TerminalColor color);

// One segment of a line: a capsule at least 28 high with the segment's colour as an 8 px dot
// before its title. Selected, it is drawn in the surface colour with a 3 px accent border inside
// its edge, else in the field colour with a 1 px border. Checked is its accessible "selected";
// the view sets it from the builder's selection.
class SegmentChip : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SegmentChip(QWidget* parent = nullptr);

  // `dot` may be null: no dot.
  void setLook(const QString& title, const Tokens::AdaptiveColor* dot, bool selected);
  const Tokens::AdaptiveColor* dot() const { return dot_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Tokens::AdaptiveColor* dot_ = nullptr;
};

// A tool button with a menu, drawn as an action button with a symbol.
class MenuButton : public QToolButton {
  Q_OBJECT

 public:
  MenuButton(const QString& title, std::string symbol, ActionButtonStyle style, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  ActionButtonStyle style_;
};

class StatuslineLines : public QWidget {
  Q_OBJECT

 public:
  // Hold `model` for as long as the view shows it.
  StatuslineLines(std::shared_ptr<StatuslineBuilderModel> model, bool canEdit, QWidget* parent = nullptr);

  // The card of each line, in order.
  std::vector<QWidget*> lineCards() const;
  QLabel* emptyView() const { return empty_; }
  ActionButton* addLineButton() const { return addLine_; }
  LabeledField* separatorField() const { return separator_; }
  LabeledField* afterField() const { return after_; }
  // Null for the person's own layer.
  QCheckBox* personalToggle() const { return personal_; }

 private:
  class LineCard;

  void render();
  // Makes one change through the builder and draws the view once it has been taken in whole:
  // the editor tells of a new text before it has read it, and a field drawn from the text not
  // yet read would lose what was just typed.
  void change(const std::function<void()>& call);

  std::shared_ptr<StatuslineBuilderModel> model_;
  bool canEdit_;
  QVBoxLayout* column_;
  QLabel* empty_;
  std::vector<LineCard*> cards_;
  ActionButton* addLine_;
  LabeledField* separator_;
  LabeledField* after_;
  QCheckBox* personal_ = nullptr;
  bool changing_ = false;
};

}  // namespace qv

#pragma once
// The inspector beside the statusline lines: the selected segment's kind, the one extra field
// its kind takes, its label, colour, bold and dim, the colour thresholds of a percentage, and
// buttons that move it within its line or remove it. Every change is one call on the builder,
// made as it happens (each keystroke, step or click); members the inspector does not show are
// never touched. It keeps nothing of its own and is drawn again on every change of the builder
// or its editor; a field takes the builder's value only when it differs from what it shows.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "kit/buttons.hpp"
#include "kit/fields.hpp"
#include "statusline/statusline_builder_model.hpp"

namespace qv {

class StatuslineInspector : public QWidget {
  Q_OBJECT

 public:
  StatuslineInspector(std::shared_ptr<StatuslineBuilderModel> model, bool canEdit, QWidget* parent = nullptr);

  // Shown while no segment is selected.
  QWidget* emptyView() const { return empty_; }
  QWidget* segmentView() const { return segment_; }
  QLabel* titleView() const { return title_; }
  QLabel* aboutView() const { return about_; }
  QSpinBox* widthField() const { return width_; }
  QCheckBox* linkBox() const { return link_; }
  LabeledField* textField() const { return text_; }
  LabeledField* commandField() const { return command_; }
  LabeledField* labelField() const { return label_; }
  QComboBox* colourPicker() const { return colour_; }
  QCheckBox* boldBox() const { return bold_; }
  QCheckBox* dimBox() const { return dim_; }
  QWidget* thresholdsView() const { return thresholds_; }
  LabeledField* warnField() const { return warnAt_; }
  LabeledField* dangerField() const { return dangerAt_; }
  ActionButton* moveLeftButton() const { return moveLeft_; }
  ActionButton* moveRightButton() const { return moveRight_; }
  ActionButton* removeButton() const { return remove_; }

 private:
  void render();
  // Makes one change through the builder and draws the view once it has been taken in whole:
  // the editor tells of a new text before it has read it, and a field drawn from the text not
  // yet read would lose what was just typed.
  void change(const std::function<void()>& call);
  // Sets (or with none removes) a member of the selected segment; nothing without a selection.
  void write(std::string_view key, std::optional<JSONValue> value);
  void writeThreshold(std::string_view key, QLineEdit& field);

  std::shared_ptr<StatuslineBuilderModel> model_;
  bool canEdit_;
  QWidget* empty_;
  QWidget* segment_;
  QLabel* title_;
  QLabel* about_;
  QSpinBox* width_;
  QCheckBox* link_;
  LabeledField* text_;
  LabeledField* command_;
  LabeledField* label_;
  QComboBox* colour_;
  QCheckBox* bold_;
  QCheckBox* dim_;
  QWidget* thresholds_;
  LabeledField* warnAt_;
  LabeledField* dangerAt_;
  ActionButton* moveLeft_;
  ActionButton* moveRight_;
  ActionButton* remove_;
  bool changing_ = false;
};

}  // namespace qv

#pragma once
// The statusline builder: one statusline layer edited as lines of segments instead of as JSON,
// with a preview of what it prints. The builder keeps no copy of the configuration: it reads
// its editor's content and writes every change back as the editor's whole text in the house
// layout, so loading, findings, saving and reverting stay with the editor. Of its own it keeps
// the selected segment and the last preview.
//
// The preview runs the configuration's own commands only for the person's own statusline; a
// repository's configuration comes from other people's layers and shows placeholders instead.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/statusline.hpp"
#include "catalog/terminal_text.hpp"
#include "editor/layer_editor_model.hpp"
#include "json/json_value.hpp"
#include "platform/statusline_preview.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "statusline/statusline_segment_kind.hpp"

namespace qv {

class StatuslineBuilderModel final : public ObservableModel,
                                     public std::enable_shared_from_this<StatuslineBuilderModel> {
  Q_OBJECT

 public:
  // A segment's place: a position in "lines" and one in that line.
  struct Address {
    std::int64_t line = 0;
    std::int64_t index = 0;
    friend bool operator==(const Address&, const Address&) = default;
  };
  using Lines = std::vector<std::vector<JSONObject>>;

  // What stands between two segments when the configuration says nothing: space, U+00B7, space.
  static constexpr std::string_view defaultSeparator = " \u00B7 ";
  static constexpr std::string_view unreadablePreviewText = "The text cannot be read, so there is no preview.";

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it. `editor` is a statusline
  // editor, held strongly.
  StatuslineBuilderModel(std::shared_ptr<LayerEditorModel> editor, Statusline::Target target,
                         StatuslinePreview previewer, Tasks& tasks);

  const std::shared_ptr<LayerEditorModel>& editor() const { return editor_; }
  Statusline::Target target() const { return target_; }
  const std::optional<Address>& selection() const { return selection_; }
  // An equal selection tells no one.
  void setSelection(std::optional<Address> selection) { set(selection_, std::move(selection)); }
  const std::vector<TerminalText::Line>& preview() const { return preview_; }
  const std::optional<std::string>& previewProblem() const { return previewProblem_; }
  const StatuslinePreview& previewer() const { return previewer_; }

  // The lines of segment objects; an empty list without "lines"; none when the text does not
  // read or "lines" is not a list of lists of objects.
  std::optional<Lines> lines() const;
  bool canBuild() const { return lines().has_value(); }
  std::optional<JSONObject> segment(std::int64_t line, std::int64_t index) const;
  // The kind the segment's "show" names; null when it names none.
  static const StatuslineSegmentKind* kind(const JSONObject& segment);

  std::string separator() const;
  // The default separator removes the member; any other text, the empty one too, is stored.
  void setSeparator(std::string_view separator);
  // On only when "includePersonal" is JSON true.
  bool includesPersonal() const;
  void setIncludesPersonal(bool on);
  std::string after() const;
  // The empty text removes the member; any other is stored as it is.
  void setAfter(std::string_view after);
  // The keys of "files", in member order.
  std::vector<std::string> fileNames() const;

  // Sets (or with none removes) one member of the content and writes the whole content back
  // as the editor's text; nothing while the text does not read.
  void writeContent(std::string_view key, std::optional<JSONValue> value);
  // Applies `change` to the lines and writes them back, also when nothing changed; false, with
  // nothing written, when the lines do not read.
  bool editLines(const std::function<void(Lines&)>& change);

  // The line operations. Out-of-range places change nothing but still write the lines back.
  void addLine();
  // Clears the selection, whether or not a line was removed.
  void removeLine(std::int64_t line);
  // Appends a new segment of the kind to the line (clamped to the lines there are; a first line
  // is made when there is none) and selects it; selects nothing when the lines do not read.
  void addSegment(const StatuslineSegmentKind& kind, std::int64_t line);
  // Clears the selection, whether or not a segment was removed.
  void removeSegment(std::int64_t line, std::int64_t index);
  // Trades the segment with the one `offset` places away and selects it there, when both are in
  // the line; otherwise the selection stays.
  void moveSegment(std::int64_t line, std::int64_t index, std::int64_t offset);
  void setSegmentValue(std::string_view key, std::optional<JSONValue> value, std::int64_t line, std::int64_t index);

  // Runs the configuration on sample input and keeps what it prints; a failure keeps the last
  // preview and says why in `previewProblem`. Previews are neither ordered nor cancelled: the
  // one that ends last wins.
  QCoro::Task<void> refreshPreview();

 private:
  const JSONValue* member(std::string_view key) const;

  std::shared_ptr<LayerEditorModel> editor_;
  Statusline::Target target_;
  std::optional<Address> selection_;
  std::vector<TerminalText::Line> preview_;
  std::optional<std::string> previewProblem_;
  StatuslinePreview previewer_;
  Tasks& tasks_;
};

}  // namespace qv

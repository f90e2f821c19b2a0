#pragma once
// The editor of one settings layer: the JSON text of one kind of setting at one target. Every
// change of the text is read again at once into an object, validated (settings and statusline
// kinds) and turned into marks over the text; completion and a searchable list of catalog
// settings help with settings layers; a save carries the version the edit was based on, so a
// save over someone else's newer save is refused instead of overwriting it.
//
// The catalog pages and the statusline builder edit their layers through an editor too: they
// read `content`, write `text` and run their backend work through `runWorking`, so their busy
// flag and notice are the editor's.
//
// Every position exchanged with the views (the completion offset, completion and mark ranges)
// is a UTF-8 byte offset into `text`.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "json/json_locations.hpp"
#include "json/json_value.hpp"
#include "runtime/observable_model.hpp"
#include "runtime/tasks.hpp"
#include "settings/finding.hpp"
#include "settings/settings_catalog.hpp"
#include "settings/settings_completion.hpp"
#include "settings/settings_validator.hpp"
#include "wording/notice.hpp"
#include "writes/statusline_reach.hpp"

namespace qv {

// A mark over the editor text, drawn by the code editor view.
struct TextMark {
  ByteRange range;  // UTF-8 byte offsets into the text
  Finding::Severity severity = Finding::Severity::error;
  std::string text;  // the words shown for the mark
  friend bool operator==(const TextMark&, const TextMark&) = default;
};

// Catalog settings of one topic that can still be added, in catalog order.
struct CatalogTopic {
  std::string name;
  std::vector<CatalogSetting> settings;
  friend bool operator==(const CatalogTopic&, const CatalogTopic&) = default;
};

// What `runWorking` gives for an operation: whether it failed, for an operation without a value;
// the value or none, for one with a value.
template <typename Operation>
using WorkingOutcome = typename std::invoke_result_t<Operation&>::value_type;  // a std::expected
template <typename Operation>
using WorkingResult = std::conditional_t<std::is_void_v<typename WorkingOutcome<Operation>::value_type>, bool,
                                         std::optional<typename WorkingOutcome<Operation>::value_type>>;

class LayerEditorModel final : public ObservableModel, public std::enable_shared_from_this<LayerEditorModel> {
  Q_OBJECT

 public:
  // The files whose statusline a settings layer reaches; none when they could not be told.
  using Reach = std::function<QCoro::Task<std::optional<std::vector<ReachedFile>>>()>;

  // Hold the model by `std::shared_ptr`; `tasks` must outlive it. `reach` is given to settings
  // editors only; an empty function is no reach.
  LayerEditorModel(LayerTarget target, SettingsKind kind, std::shared_ptr<Backend> backend, Tasks& tasks,
                   SettingsCatalog catalog, Reach reach = {});

  const LayerTarget& target() const { return target_; }
  SettingsKind kind() const { return kind_; }
  // The settings file the text stands for, named like the target's scope.
  LayerFile file() const { return file_; }
  const std::string& text() const { return text_; }
  const std::optional<SettingsLayer>& layer() const { return layer_; }
  // Why the text cannot be read; none while it reads.
  const std::optional<std::string>& problem() const { return problem_; }
  const std::vector<Finding>& findings() const { return findings_; }
  const std::vector<TextMark>& marks() const { return marks_; }
  bool isWorking() const { return isWorking_; }
  const std::optional<Notice>& notice() const { return notice_; }
  const std::vector<ReachedFile>& reached() const { return reached_; }
  const std::shared_ptr<Backend>& backend() const { return backend_; }
  Tasks& tasks() const { return tasks_; }
  const SettingsCatalog& catalog() const { return catalog_; }
  // The object the text reads as; none while it cannot be read and before it is first read.
  const std::optional<JSONObject>& content() const { return content_; }

  bool isLoaded() const { return layer_.has_value(); }
  // The content differs from the stored layer's, both written in the house layout (so layout
  // alone is no change, member order is); an unreadable text of a loaded layer always differs.
  bool hasChanges() const;
  bool hasErrors() const;
  bool canSave() const;

  // An equal text changes nothing; a different one is stored and read again.
  void setText(std::string text);
  // Reads the text again into `content`, `problem`, `findings` and `marks`; an empty text
  // reads as an empty object.
  void rereadText();

  // `loadLayer` with the editor's own backend, target and kind, under the busy flag; a failure
  // becomes the notice and leaves the layer and the text as they were.
  QCoro::Task<void> load();
  // Reads the stored layer and sets the text from it, replacing whatever was typed.
  QCoro::Task<BackendResult<void>> loadLayer(std::shared_ptr<Backend> backend, LayerTarget target,
                                             SettingsKind kind);
  // Sends the content with the version it was based on. False, with nothing sent and no
  // notice, while the text cannot be read, has errors or holds no change; false with the
  // notice when the backend refuses. Text typed while the save was out stays.
  QCoro::Task<bool> save();
  // The text goes back to the stored layer ("{}" before any load).
  void revert();
  // The text in the house layout, when it reads.
  void formatText();
  // Adds the setting with its starting value, unless its key already holds a value (null too).
  void addSetting(const CatalogSetting& setting);
  // The catalog settings that work in this file and are not set yet, whose key and topic hold
  // every word of `search` (case ignored), grouped by topic; topics by name in code-point order.
  std::vector<CatalogTopic> catalogTopics(std::string_view search) const;
  // Key or value choices at the byte offset (settings layers only).
  std::optional<Completion> completion(std::int64_t offset) const;
  // The reached files whose statusline would replace this layer's own "statusLine".
  std::vector<std::string> statuslineClashes() const;
  // Asks `reach` for the reached files (settings layers only); a failure leaves none, quietly.
  QCoro::Task<void> loadReached();

  // Runs `operation` (a callable giving a `QCoro::Task` of a `std::expected`) under the busy
  // flag: the notice is cleared when it starts and words its failure. Gives true when it failed
  // for an operation without a value, and the value or none for one with a value. The busy flag
  // is one flag: with two overlapping operations it falls when the first ends. Keep
  // `operation` alive until the returned task ends (g++ 12 may destroy a temporary in an
  // awaited call twice).
  template <typename Operation>
  QCoro::Task<WorkingResult<Operation>> runWorking(Operation& operation);

 private:
  void setLayer(SettingsLayer layer);
  void setWorking(bool working) { replace(isWorking_, working); }
  void setNotice(std::optional<Notice> notice) { replace(notice_, std::move(notice)); }
  std::vector<TextMark> findingMarks(const JSONNode* located) const;

  LayerTarget target_;
  SettingsKind kind_;
  LayerFile file_;
  std::string text_ = "{}";
  std::optional<SettingsLayer> layer_;
  std::optional<std::string> problem_;
  std::vector<Finding> findings_;
  std::vector<TextMark> marks_;
  bool isWorking_ = false;
  std::optional<Notice> notice_;
  std::vector<ReachedFile> reached_;
  std::shared_ptr<Backend> backend_;
  Tasks& tasks_;
  Reach reach_;
  SettingsCatalog catalog_;
  SettingsValidator validator_;
  SettingsCompletion completion_;
  std::optional<JSONObject> content_;
  // The stored layer's content and `content` in the house layout, kept so that asking
  // `hasChanges` on every redraw does not write both objects each time.
  std::string layerLayout_;
  mutable std::optional<std::string> contentLayout_;
};

template <typename Operation>
QCoro::Task<WorkingResult<Operation>> LayerEditorModel::runWorking(Operation& operation) {
  auto self = shared_from_this();
  setWorking(true);
  setNotice(std::nullopt);
  auto outcome = co_await operation();
  if (!outcome) setNotice(Notice::fromError(outcome.error()));
  setWorking(false);
  if constexpr (std::is_void_v<typename decltype(outcome)::value_type>) {
    co_return !outcome.has_value();
  } else {
    if (!outcome) co_return std::nullopt;
    co_return std::move(*outcome);
  }
}

}  // namespace qv

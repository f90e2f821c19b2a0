/*
 * Edits a statusline configuration kept as JSON text in a layer editor, and renders a preview of
 * it. Each read goes to the editor's parsed content. Each write copies that object, changes one
 * key, and hands the whole reformatted object back as the editor's text. Line and segment edits go
 * through one read-modify-write helper, which refuses to act when the lines cannot be read. A
 * selection address follows added and moved segments. The preview runs the previewer on the task
 * executor and then parses the printed terminal text.
 */
#include "statusline/statusline_builder_model.hpp"

#include <algorithm>
#include <utility>

#include "wording/explanation.hpp"

namespace qv {

namespace {

// Rebuilds the nested arrays for the lines key: each line becomes an array whose elements are that
// line's segment objects.
JSONValue linesValue(const StatuslineBuilderModel::Lines& lines) {
  JSONValue::Array array;
  array.reserve(lines.size());
  for (const auto& line : lines) {
    JSONValue::Array segments(line.begin(), line.end());
    array.emplace_back(std::move(segments));
  }
  return array;
}

// Negative positions fail before the cast, so the unsigned comparison only sees values of 0 and
// up; for example, position 3 with count 3 is out of range.
bool inRange(std::int64_t position, std::size_t count) {
  return position >= 0 && static_cast<std::uint64_t>(position) < count;
}

}  // namespace

StatuslineBuilderModel::StatuslineBuilderModel(std::shared_ptr<LayerEditorModel> editor, Statusline::Target target,
                                               StatuslinePreview previewer, Tasks& tasks)
    : editor_(std::move(editor)), target_(target), previewer_(std::move(previewer)), tasks_(tasks) {}

// Null both when there is no parsed content and when the key is absent.
const JSONValue* StatuslineBuilderModel::member(std::string_view key) const {
  const auto& content = editor_->content();
  return content ? content->getValue(key) : nullptr;
}

// Three outcomes: none for absent content or a wrong shape, no lines for a missing key, otherwise
// the lines; for example, a lines value of [[{...}], 5] gives none because 5 is not an array.
std::optional<StatuslineBuilderModel::Lines> StatuslineBuilderModel::lines() const {
  if (!editor_->content()) return std::nullopt;
  const JSONValue* value = member("lines");
  // A missing key reads as an empty list, so the first added line or segment can create the key.
  if (!value) return Lines{};
  const auto* array = value->ifArray();
  if (!array) return std::nullopt;
  Lines lines;
  lines.reserve(array->size());
  for (const auto& line : *array) {
    const auto* segments = line.ifArray();
    // One malformed line or segment rejects the whole list rather than being skipped, so a later
    // edit never writes back a list that silently lost entries.
    if (!segments) return std::nullopt;
    auto& read = lines.emplace_back();
    for (const auto& segment : *segments) {
      const auto* object = segment.ifObject();
      if (!object) return std::nullopt;
      read.push_back(*object);
    }
  }
  return lines;
}

// Reads every line afresh on each call; a negative or too-large line or index gives none.
std::optional<JSONObject> StatuslineBuilderModel::segment(std::int64_t line, std::int64_t index) const {
  const auto read = lines();
  if (!read || !inRange(line, read->size())) return std::nullopt;
  const auto& segments = (*read)[static_cast<std::size_t>(line)];
  if (!inRange(index, segments.size())) return std::nullopt;
  return segments[static_cast<std::size_t>(index)];
}

// The kind is looked up by the segment's show string; a missing, non-string or unknown show gives
// null.
const StatuslineSegmentKind* StatuslineBuilderModel::kind(const JSONObject& segment) {
  const JSONValue* show = segment.getValue("show");
  return show && show->ifString() ? StatuslineSegmentKind::find(*show->ifString()) : nullptr;
}

std::string StatuslineBuilderModel::separator() const {
  const JSONValue* value = member("separator");
  return value && value->ifString() ? value->ifString()->str() : std::string(defaultSeparator);
}

void StatuslineBuilderModel::setSeparator(std::string_view separator) {
  // The default separator is not written out; reading an absent or non-string value gives the
  // default back, so both round-trip the same.
  writeContent("separator", separator == defaultSeparator ? std::nullopt : std::optional<JSONValue>(separator));
}

bool StatuslineBuilderModel::includesPersonal() const {
  const JSONValue* value = member("includePersonal");
  return value && value->ifBool() && *value->ifBool();
}

// Only a literal true reads as on; turning it off passes no value rather than false.
void StatuslineBuilderModel::setIncludesPersonal(bool on) {
  writeContent("includePersonal", on ? std::optional<JSONValue>(true) : std::nullopt);
}

std::string StatuslineBuilderModel::after() const {
  const JSONValue* value = member("after");
  return value && value->ifString() ? value->ifString()->str() : std::string();
}

// An empty text passes no value, which after() reads back as empty.
void StatuslineBuilderModel::setAfter(std::string_view after) {
  writeContent("after", after.empty() ? std::nullopt : std::optional<JSONValue>(after));
}

std::vector<std::string> StatuslineBuilderModel::fileNames() const {
  const JSONValue* files = member("files");
  // Only the member names of the files object; a files value that is not an object gives none.
  return files && files->ifObject() ? files->ifObject()->keys() : std::vector<std::string>{};
}

void StatuslineBuilderModel::writeContent(std::string_view key, std::optional<JSONValue> value) {
  const auto& content = editor_->content();
  // Without parsed content an edit is dropped with no signal.
  if (!content) return;
  JSONObject changed = *content;
  changed.setValue(std::move(value), key);
  editor_->setText(changed.formatDefault());
}

// Returns false and leaves the text alone when the lines cannot be read; otherwise it writes the
// whole list back, even when the change altered nothing.
bool StatuslineBuilderModel::editLines(const std::function<void(Lines&)>& change) {
  auto read = lines();
  if (!read) return false;
  change(*read);
  writeContent("lines", linesValue(*read));
  return true;
}

void StatuslineBuilderModel::addLine() {
  editLines([](Lines& lines) { lines.emplace_back(); });
}

// The selection is cleared even when the line was out of range.
void StatuslineBuilderModel::removeLine(std::int64_t line) {
  editLines([&](Lines& lines) {
    if (inRange(line, lines.size())) lines.erase(lines.begin() + line);
  });
  set(selection_, std::nullopt);
}

// The new segment carries its kind's id under show, the kind's label when it has one, and an empty
// run or text string for kinds with that option.
void StatuslineBuilderModel::addSegment(const StatuslineSegmentKind& kind, std::int64_t line) {
  JSONObject segment{{"show", kind.id}};
  if (kind.label) segment.setValue(*kind.label, "label");
  if (kind.option == StatuslineSegmentKind::Option::run) segment.setValue("", "run");
  if (kind.option == StatuslineSegmentKind::Option::text) segment.setValue("", "text");
  Address address;
  const bool edited = editLines([&](Lines& lines) {
    if (lines.empty()) lines.emplace_back();
    const auto last = static_cast<std::int64_t>(lines.size()) - 1;
    address.line = std::clamp<std::int64_t>(line, 0, last);
    auto& segments = lines[static_cast<std::size_t>(address.line)];
    segments.push_back(std::move(segment));
    address.index = static_cast<std::int64_t>(segments.size()) - 1;
  });
  set(selection_, edited ? std::optional(address) : std::nullopt);
}

void StatuslineBuilderModel::removeSegment(std::int64_t line, std::int64_t index) {
  editLines([&](Lines& lines) {
    if (!inRange(line, lines.size())) return;
    auto& segments = lines[static_cast<std::size_t>(line)];
    if (inRange(index, segments.size())) segments.erase(segments.begin() + index);
  });
  set(selection_, std::nullopt);
}

// Swaps with the segment offset places away: index 2 with offset -1 swaps segments 2 and 1 and
// selects 1. When either position is out of range nothing moves and the selection stays.
void StatuslineBuilderModel::moveSegment(std::int64_t line, std::int64_t index, std::int64_t offset) {
  const std::int64_t target = index + offset;
  bool moved = false;
  editLines([&](Lines& lines) {
    if (!inRange(line, lines.size())) return;
    auto& segments = lines[static_cast<std::size_t>(line)];
    if (!inRange(index, segments.size()) || !inRange(target, segments.size())) return;
    std::swap(segments[static_cast<std::size_t>(index)], segments[static_cast<std::size_t>(target)]);
    moved = true;
  });
  if (moved) set(selection_, std::optional(Address{line, target}));
}

// Out-of-range positions change nothing; the selection is untouched either way.
void StatuslineBuilderModel::setSegmentValue(std::string_view key, std::optional<JSONValue> value, std::int64_t line,
                                             std::int64_t index) {
  editLines([&](Lines& lines) {
    if (!inRange(line, lines.size())) return;
    auto& segments = lines[static_cast<std::size_t>(line)];
    if (inRange(index, segments.size())) segments[static_cast<std::size_t>(index)].setValue(std::move(value), key);
  });
}

QCoro::Task<void> StatuslineBuilderModel::refreshPreview() {
  // The shared pointer keeps the model alive while the print is awaited.
  auto self = shared_from_this();
  const auto& content = editor_->content();
  if (!content) {
    set(previewProblem_, std::optional<std::string>(unreadablePreviewText));
    co_return;
  }
  // A repository's configuration comes from other people's layers: its commands never run.
  const JSONObject configuration = *content;
  const bool commandsRun = target_ == Statusline::Target::user;
  // The task receives pointers to the previewer and to the configuration copy; that copy lives in
  // the coroutine frame, which persists until the await returns.
  auto printing = tasks_.run([previewer = &previewer_, configuration = &configuration, target = target_, commandsRun] {
    return previewer->run(*configuration, target, commandsRun);
  });
  auto printed = co_await printing;
  // A failed print becomes an explained message and keeps the last preview; success replaces the
  // preview and clears the problem.
  if (!printed) {
    set(previewProblem_, std::optional(Explanation::explainError(printed.error())));
    co_return;
  }
  set(preview_, TerminalText::parse(*printed));
  set(previewProblem_, std::nullopt);
}

}  // namespace qv

#include "editor/layer_editor_model.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "catalog/statusline.hpp"
#include "catalog/statusline_validator.hpp"
#include "json/json_writer.hpp"
#include "text/integer_text.hpp"
#include "text/unicode_text.hpp"
#include "wording/explanation.hpp"

namespace qv {

namespace {

LayerFile fileOf(SettingsScope scope) {
  switch (scope) {
    case SettingsScope::user: return LayerFile::user;
    case SettingsScope::organization: return LayerFile::organization;
    case SettingsScope::project: return LayerFile::project;
    case SettingsScope::repository: return LayerFile::repository;
  }
  return LayerFile::user;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The wording of a file that does not read, said of the editor's text: it is not a file, and
// nothing is left alone or to be tried again.
std::string problemText(const JSONFileError& error) {
  std::string text = Explanation::explainJSONFileError(error);
  replaceAll(text, "The file", "The text");
  for (const std::string_view gone : {" and was left as it is", " Fix it and try again.", " Remove one and try again."}) {
    replaceAll(text, gone, "");
  }
  return text;
}

// Where the one mark of a text that does not read lies.
ByteRange unreadableRange(const JSONFileError& error, std::string_view text) {
  const std::size_t n = text.size();
  switch (error.kind) {
    case JSONFileError::Case::invalidJSON: {
      const std::size_t start = std::min(error.offset, n);
      return {start, std::min(start + 1, n)};
    }
    case JSONFileError::Case::duplicateKey: {
      // The last occurrence of the key as written in JSON, found match after match.
      const std::string needle = quoteJSONString(error.key);
      std::optional<std::size_t> last;
      for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        last = at;
      }
      if (last) return {*last, *last + needle.size()};
      return {n > 0 ? n - 1 : 0, n};
    }
    case JSONFileError::Case::notAnObject: return {0, std::min<std::size_t>(1, n)};
  }
  return {0, 0};
}

// A dotted catalog key as a key path, empty pieces dropped.
KeyPath keyPath(std::string_view key) {
  KeyPath path;
  std::size_t start = 0;
  while (start <= key.size()) {
    const auto dot = std::min(key.find('.', start), key.size());
    if (dot > start) path.emplace_back(key.substr(start, dot - start));
    start = dot + 1;
  }
  return path;
}

// The ranges of many key paths in one located text, as `JSONNode::rangeAtPath` gives them (a
// list element's range, an object member's key range; the first member whose key is the same
// Unicode text). The members of each object walked through are indexed once by canonical key,
// so a text with thousands of members and findings is not searched member by member for each.
class Locator {
 public:
  explicit Locator(const JSONNode& root) : root_(root) {}

  std::optional<ByteRange> rangeAtPath(const KeyPath& path) {
    if (path.empty()) return std::nullopt;
    const JSONNode* current = &root_;
    ByteRange found;
    for (const auto& key : path) {
      if (const auto* elements = current->elements()) {
        const auto index = text::signedDecimal(key);
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= elements->size()) return std::nullopt;
        current = &(*elements)[static_cast<std::size_t>(*index)];
        found = current->range;
      } else if (current->members()) {
        const JSONMemberNode* member = memberOf(*current, key);
        if (!member) return std::nullopt;
        current = &member->value;
        found = member->keyRange;
      } else {
        return std::nullopt;
      }
    }
    return found;
  }

 private:
  const JSONMemberNode* memberOf(const JSONNode& object, const std::string& key) {
    auto [index, isNew] = indexes_.try_emplace(&object);
    if (isNew) {
      for (const auto& member : *object.members()) index->second.try_emplace(text::canonicalKey(member.key), &member);
    }
    const auto found = index->second.find(text::canonicalKey(key));
    return found == index->second.end() ? nullptr : found->second;
  }

  const JSONNode& root_;
  std::unordered_map<const JSONNode*, std::unordered_map<std::string, const JSONMemberNode*>> indexes_;
};

}  // namespace

LayerEditorModel::LayerEditorModel(LayerTarget target, SettingsKind kind, std::shared_ptr<Backend> backend,
                                   Tasks& tasks, SettingsCatalog catalog, Reach reach)
    : target_(target),
      kind_(kind),
      file_(fileOf(target.scope)),
      backend_(std::move(backend)),
      tasks_(tasks),
      reach_(std::move(reach)),
      catalog_(std::move(catalog)),
      validator_(catalog_),
      completion_{catalog_, file_} {}

bool LayerEditorModel::hasChanges() const {
  if (!layer_) return false;
  if (!content_) return true;
  if (!contentLayout_) contentLayout_ = content_->formatDefault();
  return *contentLayout_ != layerLayout_;
}

bool LayerEditorModel::hasErrors() const {
  return problem_ || std::ranges::any_of(findings_, [](const Finding& finding) {
           return finding.severity == Finding::Severity::error;
         });
}

bool LayerEditorModel::canSave() const { return !problem_ && hasChanges() && !hasErrors(); }

void LayerEditorModel::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  Q_EMIT changed();
  rereadText();
}

void LayerEditorModel::setLayer(SettingsLayer layer) {
  layerLayout_ = layer.content.formatDefault();
  replace(layer_, std::move(layer));
}

std::vector<TextMark> LayerEditorModel::findingMarks(const JSONNode* located) const {
  std::vector<TextMark> marks;
  if (!located) return marks;
  const bool statusline = kind_ == SettingsKind::statusline;
  Locator locator(*located);
  for (const auto& finding : findings_) {
    if (const auto range = locator.rangeAtPath(finding.path)) {
      marks.push_back({*range, finding.severity, Explanation::explainFinding(finding, statusline)});
    }
  }
  return marks;
}

void LayerEditorModel::rereadText() {
  // The text is read once, with locations; the object comes from the located tree. An empty
  // text stands for an empty object and has nothing to locate.
  std::optional<JSONNode> located;
  std::expected<JSONObject, JSONFileError> read = JSONObject{};
  if (!text_.empty()) {
    auto node = JSONLocations::parse(text_);
    if (!node) {
      read = std::unexpected(std::move(node.error()));
    } else if (node->members()) {
      read = std::move(*node->value().ifObject());
      located = std::move(*node);
    } else {
      read = std::unexpected(JSONFileError::notAnObject());
    }
  }
  contentLayout_.reset();
  if (!read) {
    auto problem = problemText(read.error());
    replace(content_, std::nullopt);
    replace(findings_, std::vector<Finding>{});
    replace(problem_, problem);
    replace(marks_, std::vector<TextMark>{{unreadableRange(read.error(), text_), Finding::Severity::error, problem}});
    return;
  }
  std::vector<Finding> findings;
  if (kind_ == SettingsKind::settings) findings = validator_.validate(*read, file_);
  if (kind_ == SettingsKind::statusline) findings = StatuslineValidator::validate(*read, file_);
  replace(content_, std::move(*read));
  replace(problem_, std::nullopt);
  replace(findings_, std::move(findings));
  replace(marks_, findingMarks(located ? &*located : nullptr));
}

QCoro::Task<void> LayerEditorModel::load() {
  auto self = shared_from_this();
  std::function<QCoro::Task<BackendResult<void>>()> operation = [this] { return loadLayer(backend_, target_, kind_); };
  co_await runWorking(operation);
}

QCoro::Task<BackendResult<void>> LayerEditorModel::loadLayer(std::shared_ptr<Backend> backend, LayerTarget target,
                                                             SettingsKind kind) {
  auto self = shared_from_this();
  auto reading = tasks_.run([backend = backend.get(), target, kind] { return backend->readSettings(target, kind); });
  auto stored = co_await reading;
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  std::string text = stored->content.formatDefault();
  setLayer(std::move(*stored));
  // Read again also when the text stayed the same, so that everything read from it is current.
  if (text == text_) {
    rereadText();
  } else {
    setText(std::move(text));
  }
  co_return BackendResult<void>();
}

QCoro::Task<bool> LayerEditorModel::save() {
  auto self = shared_from_this();
  if (problem_ || !hasChanges() || hasErrors() || !layer_ || !content_) co_return false;
  // The stored layer with the new content: its version is the one the edit was based on.
  SettingsLayer sending = *layer_;
  sending.content = *content_;
  const std::string startedFrom = text_;
  std::function<QCoro::Task<BackendResult<SettingsLayer>>()> operation = [this, &sending] {
    return tasks_.run([backend = backend_.get(), &sending] { return backend->saveSettings(sending); });
  };
  auto saved = co_await runWorking(operation);
  if (!saved) co_return false;
  std::string savedText = saved->content.formatDefault();
  setLayer(std::move(*saved));
  // Text typed while the save was out is kept; only the text the save was made from is put
  // into the house layout.
  if (text_ == startedFrom) {
    setText(std::move(savedText));
  } else {
    rereadText();
  }
  co_return true;
}

void LayerEditorModel::revert() { setText(layer_ ? layerLayout_ : std::string("{}")); }

void LayerEditorModel::formatText() {
  if (content_) setText(content_->formatDefault());
}

void LayerEditorModel::addSetting(const CatalogSetting& setting) {
  if (!content_) return;
  const KeyPath path = keyPath(setting.key);
  if (content_->getValueAtPath(path)) return;
  JSONObject changed = *content_;
  changed.setValueAtPath(path, setting.defaultValue());
  setText(changed.formatDefault());
}

std::vector<CatalogTopic> LayerEditorModel::catalogTopics(std::string_view search) const {
  if (kind_ != SettingsKind::settings || !content_) return {};
  const SettingsFileKind scope = file_ == LayerFile::user ? SettingsFileKind::user : SettingsFileKind::project;
  const std::string lowered = text::lowercased(search);
  const auto words = text::whitespaceSeparatedWords(lowered);
  // Names compare byte by byte, which for UTF-8 is code-point order.
  std::map<std::string, std::vector<CatalogSetting>> topics;
  for (const auto& setting : catalog_.settings()) {
    if (std::ranges::find(setting.scopes, scope) == setting.scopes.end()) continue;
    if (content_->getValueAtPath(keyPath(setting.key))) continue;
    const std::string topic = setting.topic.value_or("Other");
    const std::string searched = text::lowercased(setting.key + " " + topic);
    const bool matches = std::ranges::all_of(words, [&](std::string_view word) {
      return searched.find(word) != std::string::npos;
    });
    if (matches) topics[topic].push_back(setting);
  }
  std::vector<CatalogTopic> result;
  result.reserve(topics.size());
  for (auto& [name, settings] : topics) result.push_back({name, std::move(settings)});
  return result;
}

std::optional<Completion> LayerEditorModel::completion(std::int64_t offset) const {
  if (kind_ != SettingsKind::settings) return std::nullopt;
  if (offset < 0 || static_cast<std::uint64_t>(offset) > text_.size()) return std::nullopt;
  return completion_.complete(text_, offset);
}

std::vector<std::string> LayerEditorModel::statuslineClashes() const {
  if (kind_ != SettingsKind::settings || !content_) return {};
  std::vector<std::pair<std::string, JSONObject>> files;
  files.reserve(reached_.size());
  for (const auto& file : reached_) files.emplace_back(file.name, file.statusline);
  return Statusline::replacingLayers(*content_, files);
}

QCoro::Task<void> LayerEditorModel::loadReached() {
  auto self = shared_from_this();
  if (kind_ != SettingsKind::settings || !reach_) co_return;
  auto files = co_await reach_();
  replace(reached_, files ? std::move(*files) : std::vector<ReachedFile>{});
}

}  // namespace qv

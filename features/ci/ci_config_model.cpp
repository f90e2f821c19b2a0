#include "ci/ci_config_model.hpp"

#include <algorithm>
#include <utility>

#include "ci/ci_render.hpp"
#include "wording/explanation.hpp"

namespace qv {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

KeyPath stagePath(std::string_view stage) { return {"stages", std::string(stage)}; }

template <std::size_t N>
bool among(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

std::string textOf(const JSONObject& object, std::string_view key) { return CIConfigForm::text(object.getValue(key)); }

}  // namespace

CIConfigModel::CIConfigModel(std::shared_ptr<CIRepositoryModel> repository) : repository_(std::move(repository)) {}

// ---- Load, review and write ----

QCoro::Task<void> CIConfigModel::load() {
  auto self = shared_from_this();
  if (!repository_->snapshot()) co_await repository_->refresh();
  const auto& snapshot = repository_->snapshot();
  set(original_, snapshot ? snapshot->config : std::optional<std::string>());
  set(steps_, std::map<std::string, JSONValue, std::less<>>{});
  set(review_, std::nullopt);
  set(replacing_, CIReplacing{});
  set(unreadable_, std::nullopt);
  // A repository without the file starts from an empty object.
  auto parsed = JSONObject::parse(original_ ? std::string_view(*original_) : std::string_view("{}\n"));
  if (parsed) {
    // Stored also when equal: the order of members may differ.
    replace(config_, *parsed);
    replace(loaded_, std::move(*parsed));
  } else {
    replace(config_, JSONObject{});
    set(loaded_, std::nullopt);
    set(unreadable_, std::string(unreadableText));
  }
  validate();
  set(isLoaded_, true);
  set(loads_, loads_ + 1);
}

QCoro::Task<void> CIConfigModel::reviewChanges() {
  auto self = shared_from_this();
  if (!problems_.empty() || unreadable_) co_return;
  // Named: g++ 12 may destroy the arguments of a call inside a co_await expression twice.
  QCoro::Task<std::optional<CISync::Review>> reviewing = repository_->review(configText());
  std::optional<CISync::Review> result = co_await reviewing;
  CIReplacing asked;
  if (result) {
    for (const auto& entry : result->plan) {
      if (entry.isAsked() && replacing_.contains(entry.path)) asked.insert(entry.path);
    }
  }
  set(review_, std::move(result));
  set(replacing_, std::move(asked));
}

QCoro::Task<void> CIConfigModel::write() {
  auto self = shared_from_this();
  if (!review_ || !problems_.empty() || planEntries().empty()) co_return;
  QCoro::Task<bool> writing = repository_->write(*review_, replacing_);
  if (!co_await writing) co_return;
  set(review_, std::nullopt);
  set(replacing_, CIReplacing{});
}

void CIConfigModel::setReplacing(const std::string& path, bool on) {
  if (on ? replacing_.contains(path) : !replacing_.contains(path)) return;
  change(replacing_, [&](CIReplacing& field) { on ? (void)field.insert(path) : (void)field.erase(path); });
}

// ---- Worked out ----

std::optional<std::int64_t> CIConfigModel::printWidth() const {
  const auto& snapshot = repository_->snapshot();
  return snapshot ? snapshot->printWidth : std::nullopt;
}

std::optional<std::string_view> CIConfigModel::originalText() const {
  if (!original_) return std::nullopt;
  return std::string_view(*original_);
}

bool CIConfigModel::hasChanges() const {
  if (unreadable_) return false;
  if (!original_ || !loaded_) return true;
  return config_ != *loaded_;
}

std::string CIConfigModel::configText() const {
  return CIConfigForm::formatText(config_, originalText(), printWidth());
}

std::optional<std::string> CIConfigModel::printWidthNote() const {
  if (!CIConfigForm::widthChangesLayout(config_, originalText(), printWidth())) return std::nullopt;
  return std::string(Explanation::printWidthUnknownText);
}

TextDiff CIConfigModel::textDiff() const { return TextDiff(originalText(), configText()); }

std::vector<GitHubFileChange> CIConfigModel::planEntries() const {
  if (!review_ || !review_->rendered) return {};
  return review_->fileChanges(replacing_);
}

std::vector<std::string> CIConfigModel::keptKeys() const {
  std::vector<std::string> kept = config_.keys();
  std::erase_if(kept, [](const std::string& key) { return among(formKeys, key); });
  return kept;
}

std::vector<std::string> CIConfigModel::jobDescriptions() const {
  const JSONValue* jobs = config_.getValue("jobs");
  if (jobs == nullptr || !jobs->isArray()) return {};
  std::vector<std::string> lines;
  for (const auto& job : *jobs->ifArray()) {
    if (const JSONObject* object = job.ifObject()) {
      lines.push_back(textOf(*object, "id") + ": " + textOf(*object, "workflow") + ", after " + textOf(*object, "after"));
    } else {
      lines.push_back(job.formatDefault());
    }
  }
  return lines;
}

// ---- Fields ----

bool CIConfigModel::isStageOn(std::string_view stage) const { return CIConfigForm::isStageOn(stage, config_); }

std::optional<std::vector<std::string>> CIConfigModel::getStageSteps(std::string_view stage) const {
  const auto value = config_.getValueAtPath(stagePath(stage));
  if (!value || !value->isArray()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& step : *value->ifArray()) {
    if (const JSONObject* object = step.ifObject()) {
      const JSONValue* name = object->getValue("name");
      texts.push_back(name != nullptr && name->isString() ? name->ifString()->str() : textOf(*object, "run"));
    } else if (const JSONString* text = step.ifString()) {
      texts.push_back(*text);
    } else {
      texts.push_back(step.formatDefault());
    }
  }
  return texts;
}

std::string CIConfigModel::textAt(const KeyPath& path) const {
  const auto value = config_.getValueAtPath(path);
  return CIConfigForm::text(value ? &*value : nullptr);
}

bool CIConfigModel::isPlainTextAt(const KeyPath& path) const {
  const auto value = config_.getValueAtPath(path);
  return CIConfigForm::isTextOrTextList(value ? &*value : nullptr);
}

std::string CIConfigModel::getSchedule() const { return textOf(config_, "schedule"); }

std::string CIConfigModel::timeout(std::string_view stage) const { return CIConfigForm::timeout(stage, config_); }

bool CIConfigModel::getHandoffs() const {
  const JSONValue* handoffs = config_.getValue("handoffs");
  return handoffs != nullptr && *handoffs == JSONValue(true);
}

std::vector<CIConfigModel::AreaRow> CIConfigModel::getAreas() const { return CIConfigForm::areas(config_); }

std::size_t CIConfigModel::countSuites() const { return CIConfigForm::e2eSuites(config_).size(); }

std::string CIConfigModel::suiteValue(std::size_t index, std::string_view key) const {
  return CIConfigForm::e2eSuiteValue(key, index, config_);
}

std::vector<std::string> CIConfigModel::suiteChoices(std::size_t index) const {
  const auto suites = CIConfigForm::e2eSuites(config_);
  if (index >= suites.size()) return {};
  std::vector<std::string> keys = suites[index].keys();
  std::erase_if(keys, [](const std::string& key) { return among(formSuiteKeys, key); });
  return keys;
}

std::string CIConfigModel::deployValue(std::string_view key) const { return CIConfigForm::deployValue(key, config_); }

// ---- Edits ----

template <typename Edit>
void CIConfigModel::edit(Edit&& apply) {
  change(config_, std::forward<Edit>(apply));
  validate();
}

void CIConfigModel::validate() {
  set(review_, std::nullopt);
  auto messages = CI::validationMessages(config_);
  set(problems_, messages ? std::move(*messages) : CISync::problems(messages.error()));
}

void CIConfigModel::setStageOn(std::string_view stage, bool on) {
  const KeyPath path = stagePath(stage);
  if (const auto value = config_.getValueAtPath(path); !on && value) {
    change(steps_, [&](auto& saved) { saved.insert_or_assign(std::string(stage), *value); });
  }
  std::optional<JSONValue> saved;
  if (const auto found = steps_.find(stage); found != steps_.end()) saved = found->second;
  edit([&](JSONObject& config) {
    if (on && saved && !saved->isArray()) {
      // Steps that were no list are put back as they were.
      if (!CIConfigForm::isStageOn(stage, config)) config.setValueAtPath(path, std::move(saved));
      return;
    }
    std::optional<JSONValue::Array> list;
    if (saved) list = *saved->ifArray();
    CIConfigForm::setStage(stage, on, std::move(list), config);
  });
}

void CIConfigModel::setTextAt(std::string_view text, const KeyPath& path) {
  edit([&](JSONObject& config) { config.setValueAtPath(path, CIConfigForm::lines(text)); });
}

void CIConfigModel::setSchedule(std::string_view text) {
  edit([&](JSONObject& config) { CIConfigForm::setSchedule(text, config); });
}

void CIConfigModel::setTimeout(std::string_view text, std::string_view stage) {
  edit([&](JSONObject& config) { CIConfigForm::setTimeout(stage, text, config); });
}

void CIConfigModel::setHandoffs(bool on) {
  edit([&](JSONObject& config) { CIConfigForm::setHandoffs(on, config); });
}

void CIConfigModel::setAreaPaths(std::string_view area, std::string_view text) {
  edit([&](JSONObject& config) { CIConfigForm::setAreaPaths(area, text, config); });
}

void CIConfigModel::setArea(std::string_view area, std::string_view newName) {
  const std::string_view name = trimmed(newName);
  if (name.empty()) return;
  edit([&](JSONObject& config) { CIConfigForm::renameArea(area, name, config); });
}

void CIConfigModel::addArea() {
  const auto rows = getAreas();
  const auto taken = [&rows](const std::string& name) {
    return std::ranges::any_of(rows, [&name](const AreaRow& row) { return row.name == name; });
  };
  std::string name = "area";
  for (int number = 2; taken(name); ++number) name = "area-" + std::to_string(number);
  setAreaPaths(name, "");
}

void CIConfigModel::removeArea(std::string_view area) {
  edit([&](JSONObject& config) { CIConfigForm::removeArea(area, config); });
}

void CIConfigModel::setSuiteValue(std::size_t index, std::string_view key, std::string_view text) {
  edit([&](JSONObject& config) { CIConfigForm::setE2ESuiteValue(key, index, text, config); });
}

void CIConfigModel::addSuite() {
  edit([](JSONObject& config) { CIConfigForm::addE2ESuite(config); });
}

void CIConfigModel::removeSuite(std::size_t index) {
  edit([&](JSONObject& config) { CIConfigForm::removeE2ESuite(index, config); });
}

void CIConfigModel::setDeployValue(std::string_view key, std::string_view text) {
  edit([&](JSONObject& config) { CIConfigForm::setDeployValue(key, text, config); });
}

}  // namespace qv

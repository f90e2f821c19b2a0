#include "settings/settings_completion.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "settings/raw_names.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

constexpr RawNames<Completion::Kind, 2> kKindNames{{
    {Completion::Kind::key, "key"},
    {Completion::Kind::value, "value"},
}};

}  // namespace

std::string_view rawValue(Completion::Kind kind) { return rawName(kKindNames, kind); }

std::optional<Completion::Kind> completionKindFromRaw(std::string_view text) {
  return fromRawName(kKindNames, text);
}

namespace {

using KeySet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool endsLiteral(char c) {
  return isSpace(c) || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"';
}

std::string decoded(std::string_view bytes) {
  std::string out;
  text::appendSanitizedUtf8(out, bytes);
  return out;
}

// The form in which typed text is matched against names and values: lower case, and
// canonically decomposed so that equivalent texts share their bytes.
std::string folded(std::string_view text) { return text::canonicalKey(text::lowercased(text)); }

// One open object or list.
struct Frame {
  int path = -1;  // the container's key path, as a node of the scanner's path tree; -1 is empty
  bool isSettings = false;
  bool isList = false;
  KeySet keys;  // kept for settings objects only: no other object is offered keys
  std::optional<std::string> key;
  bool expectsValue = false;
  bool needsComma = false;
};

struct Place {
  Completion::Kind kind = Completion::Kind::key;
  ByteRange range;
  std::string partial;
  std::string valueKey;  // the key whose value goes at a value place
};

// What the scan found: the place and the state of its frame (with the keys read after the
// cursor too), its key path spelled out.
struct ScanResult {
  Place place;
  Frame frame;
  KeyPath path;
};

class Scanner {
 public:
  Scanner(std::string_view bytes, std::size_t cursor, const SettingsCatalog& catalog)
      : bytes_(bytes), cursor_(cursor), catalog_(catalog) {
    stack_.push_back(Frame{.isList = true});  // outside every object: nothing is completed there
  }

  std::optional<ScanResult> scan() {
    while (!finished_) {
      while (position_ < bytes_.size() && isSpace(bytes_[position_])) ++position_;
      placeBetweenTokens();
      if (finished_ || position_ >= bytes_.size()) break;
      switch (bytes_[position_]) {
        case '"': readString(); break;
        case ',': {
          Frame& frame = stack_.back();
          frame.expectsValue = false;
          frame.key.reset();
          frame.needsComma = false;
          ++position_;
          break;
        }
        case ':':
          stack_.back().expectsValue = true;
          ++position_;
          break;
        case '{':
        case '[':
          open(bytes_[position_] == '[');
          ++position_;
          break;
        case '}':
        case ']':
          close();  // the bracket's shape is not compared with the frame's
          ++position_;
          break;
        default: readLiteral(); break;
      }
    }
    if (!found_) return std::nullopt;
    ScanResult result{std::move(found_->place), {}, {}};
    result.frame = found_->closedFrame ? std::move(*found_->closedFrame) : std::move(stack_[found_->depth]);
    result.path = pathOf(result.frame.path);
    return result;
  }

 private:
  struct PathNode {
    int parent;
    std::string key;
  };
  struct Found {
    std::size_t depth;
    Place place;
    std::optional<Frame> closedFrame;  // set when the place's frame has been closed since
  };

  // A place can only be found in the frame where the scan passes the cursor: once it is
  // past, a stop in the same frame decides (a missing comma before the next key still finds
  // that key's value), but leaving the frame, or entering a nested one, first means the
  // cursor was where nothing goes (see `open` and `close`). So a cursor in a list, before the
  // top object or after it, or in a nested object that ends, never picks up a place further on.
  void placeBetweenTokens() {
    if (found_ || cursor_ > position_) return;
    passed_ = true;
    const Frame& frame = stack_.back();
    if (frame.isList) return;
    if (frame.expectsValue && frame.key) {
      found(Place{Completion::Kind::value, {cursor_, cursor_}, {}, *frame.key});
    } else if (!frame.expectsValue && !frame.key && !frame.needsComma) {
      found(Place{Completion::Kind::key, {cursor_, cursor_}, {}, {}});
    }
  }

  void found(Place place) {
    found_ = Found{stack_.size() - 1, std::move(place), std::nullopt};
    // A value place needs nothing more, nor does a key place where no keys are offered; a
    // key place in a settings object waits for the rest of the object's keys.
    if (found_->place.kind == Completion::Kind::value || !stack_.back().isSettings) finished_ = true;
  }

  void finishWithNothing() {
    found_.reset();
    finished_ = true;
  }

  void readString() {
    const std::size_t start = position_;
    std::size_t index = start + 1;
    std::size_t end = bytes_.size();
    bool closed = false;
    while (index < bytes_.size()) {
      const char c = bytes_[index];
      if (c == '\\') {
        index += 2;
      } else if (c == '"') {
        closed = true;
        end = index;
        break;
      } else if (c == '\n' && start < cursor_ && index >= cursor_) {
        end = index;  // a string being typed on the cursor's line does not swallow the lines below
        break;
      } else {
        ++index;
      }
    }
    position_ = closed ? end + 1 : end;

    if (!found_ && !passed_ && start < cursor_ && cursor_ <= end) {
      passed_ = true;
      const std::size_t rangeEnd = closed && end == cursor_ ? cursor_ + 1 : cursor_;
      placeInString({start, rangeEnd}, decoded(bytes_.substr(start + 1, cursor_ - start - 1)));
      if (finished_) return;
    }
    take(bytes_.substr(start + 1, end - start - 1));
  }

  void placeInString(ByteRange range, std::string partial) {
    const Frame& frame = stack_.back();
    if (frame.isList || (frame.expectsValue && !frame.key)) return finishWithNothing();
    if (frame.expectsValue) {
      found(Place{Completion::Kind::value, range, std::move(partial), *frame.key});
    } else {
      found(Place{Completion::Kind::key, range, std::move(partial), {}});
    }
  }

  void readLiteral() {
    const std::size_t start = position_;
    while (position_ < bytes_.size() && !endsLiteral(bytes_[position_])) ++position_;
    if (position_ == start) ++position_;
    take(std::nullopt);
  }

  // A string's raw content, or none for a literal.
  void take(std::optional<std::string_view> raw) {
    Frame& frame = stack_.back();
    if (frame.isList) return;  // values inside lists, and everything outside the top object
    if (frame.expectsValue) {
      frame.expectsValue = false;
      frame.key.reset();
      frame.needsComma = true;
      return;
    }
    if (!raw) return;
    std::string key = decoded(*raw);
    if (frame.isSettings) frame.keys.insert(key);
    frame.key = std::move(key);
  }

  void open(bool isList) {
    if (passed_ && !found_) return finishWithNothing();
    Frame& outer = stack_.back();
    Frame frame{.isList = isList};
    if (stack_.size() == 1) {
      frame.isSettings = !isList;
    } else if (!outer.isList && outer.expectsValue && outer.key) {
      nodes_.push_back(PathNode{outer.path, *outer.key});
      frame.path = static_cast<int>(nodes_.size() - 1);
      frame.isSettings = outer.isSettings && !isList && catalog_.isGroup(pathOf(frame.path));
    } else {
      frame.path = outer.path;
    }
    outer.expectsValue = false;
    outer.key.reset();
    stack_.push_back(std::move(frame));
  }

  void close() {
    if (passed_ && !found_) return finishWithNothing();
    if (stack_.size() == 1) return;  // a stray closing bracket
    Frame removed = std::move(stack_.back());
    stack_.pop_back();
    stack_.back().needsComma = true;
    if (found_ && found_->depth == stack_.size()) {
      found_->closedFrame = std::move(removed);
      finished_ = true;
    }
  }

  KeyPath pathOf(int node) const {
    KeyPath path;
    for (; node >= 0; node = nodes_[static_cast<std::size_t>(node)].parent) {
      path.push_back(nodes_[static_cast<std::size_t>(node)].key);
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

  std::string_view bytes_;
  std::size_t cursor_;
  const SettingsCatalog& catalog_;
  std::size_t position_ = 0;
  std::vector<Frame> stack_;
  std::vector<PathNode> nodes_;  // parents before children; frames share their parents' paths
  std::optional<Found> found_;
  bool passed_ = false;    // the scan has reached the cursor
  bool finished_ = false;  // nothing after this point can change the result
};

bool contains(const std::vector<SettingsFileKind>& kinds, SettingsFileKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The parts of a dotted key, empty parts dropped.
std::vector<std::string_view> keyParts(std::string_view key) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= key.size();) {
    const std::size_t dot = std::min(key.find('.', start), key.size());
    if (dot > start) parts.push_back(key.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

bool colonFollows(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && isSpace(bytes[from])) ++from;
  return from < bytes.size() && bytes[from] == ':';
}

std::optional<Completion> keyCompletion(const SettingsCatalog& catalog, SettingsFileKind fileKind,
                                        std::string_view bytes, const ScanResult& scan) {
  if (!scan.frame.isSettings) return std::nullopt;
  const std::size_t depth = scan.path.size();
  const std::string typed = folded(scan.place.partial);

  struct Name {
    std::string name;
    std::string folded;
  };
  std::vector<Name> names;
  KeySet taken;
  for (const CatalogSetting& setting : catalog.settings()) {
    if (!contains(setting.scopes, fileKind)) continue;
    const auto parts = keyParts(setting.key);
    if (parts.size() <= depth) continue;
    if (!std::equal(scan.path.begin(), scan.path.end(), parts.begin(),
                    [](const std::string& a, std::string_view b) { return text::canonicallyEqual(a, b); })) {
      continue;
    }
    std::string name(parts[depth]);
    if (!taken.insert(name).second || scan.frame.keys.contains(name)) continue;
    std::string nameFolded = folded(name);
    if (nameFolded.starts_with(typed)) names.push_back({std::move(name), std::move(nameFolded)});
  }
  if (names.empty()) return std::nullopt;
  std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.folded < b.folded; });

  const bool withValue = !colonFollows(bytes, scan.place.range.end);
  Completion completion{Completion::Kind::key, scan.place.range, {}};
  KeyPath path = scan.path;
  for (const Name& name : names) {
    std::string choice = JSONValue(name.name).formatDefault();
    if (withValue) {
      path.push_back(name.name);
      const CatalogSetting* setting = catalog.settingAt(path);
      path.pop_back();
      choice += ": ";
      choice += setting ? setting->defaultValue().formatDefault() : JSONValue(JSONObject{}).formatDefault();
    }
    completion.choices.push_back(std::move(choice));
  }
  return completion;
}

std::optional<Completion> valueCompletion(const SettingsCatalog& catalog, SettingsFileKind fileKind,
                                          const ScanResult& scan) {
  KeyPath path = scan.path;
  path.push_back(scan.place.valueKey);
  const CatalogSetting* setting = catalog.settingAt(path);
  if (!setting) return std::nullopt;
  const std::string typed = folded(scan.place.partial);

  std::vector<std::string> choices;
  using T = CatalogSetting::ValueType;
  switch (setting->type) {
    case T::boolean:
      for (const std::string_view word : {"true", "false"}) {
        if (word.starts_with(typed)) choices.emplace_back(word);  // bare words, not strings
      }
      break;
    case T::string:
    case T::stringOrArray:
      if (!setting->values) return std::nullopt;
      for (const std::string& value : *setting->values) {
        if (!folded(value).starts_with(typed)) continue;
        if (setting->valueScopes) {
          const auto scopes = setting->valueScopes->find(value);
          if (scopes != setting->valueScopes->end() && !contains(scopes->second, fileKind)) continue;
        }
        choices.push_back(JSONValue(value).formatDefault());
      }
      break;
    default: return std::nullopt;
  }
  if (choices.empty()) return std::nullopt;
  return Completion{Completion::Kind::value, scan.place.range, std::move(choices)};
}

}  // namespace

std::optional<Completion> SettingsCompletion::complete(std::string_view text, std::int64_t cursor) const {
  if (cursor < 0 || static_cast<std::uint64_t>(cursor) > text.size()) return std::nullopt;
  const auto scan = Scanner(text, static_cast<std::size_t>(cursor), catalog).scan();
  if (!scan) return std::nullopt;
  const SettingsFileKind kind = fileKind(file);
  if (scan->place.kind == Completion::Kind::value) return valueCompletion(catalog, kind, *scan);
  return keyCompletion(catalog, kind, text, *scan);
}

}  // namespace qv

// The format-preserving editor: the new text of a document that must hold a new value, copying
// every stretch of the old text whose value is unchanged byte for byte. Changed values are
// written by the writer in the document's own indentation unit and line ending; an object
// whose keys changed, and an array that changed, are laid out again around the texts of the
// members and items they still hold.

#include <cstring>
#include <unordered_map>
#include <vector>

#include "json/json_locations.hpp"
#include "json/json_writer.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

// The editor always lays out for 80 columns, whatever a repository's formatter says.
constexpr int kPrintWidth = 80;

enum class Layout { multiLine, oneLine, oneLinePadded };

bool scalarEquals(const JSONNode& node, const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean: return *node.boolean() == *value.ifBool();
    case JSONValue::Kind::number: {
      const std::string_view text = *node.numberText();
      return text == value.ifNumber()->text || JSONNumber{std::string(text)} == *value.ifNumber();
    }
    case JSONValue::Kind::string: return text::canonicallyEqual(*node.string(), *value.ifString());
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: break;
  }
  return false;
}

bool sameKeysInOrder(const JSONNode::Members& members, const JSONObject& object) {
  if (members.size() != object.members.size()) return false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!text::canonicallyEqual(members[i].key, object.members[i].key)) return false;
  }
  return true;
}

// Value equality between an old node and a new value, as `JSONValue ==` would answer for the
// node's value, without building that value: objects in any member order, numbers by value.
bool nodeEquals(const JSONNode& node, const JSONValue& value) {
  if (node.kind() != value.kind()) return false;
  if (const auto* elements = node.elements()) {
    const auto& items = *value.ifArray();
    if (elements->size() != items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!nodeEquals((*elements)[i], items[i])) return false;
    }
    return true;
  }
  if (const auto* members = node.members()) {
    const JSONObject& object = *value.ifObject();
    if (members->size() != object.members.size()) return false;
    const bool inOrder = sameKeysInOrder(*members, object);
    for (std::size_t i = 0; i < members->size(); ++i) {
      const auto& member = (*members)[i];
      const JSONValue* other = inOrder ? &object.members[i].value : object.getValue(member.key);
      if (!other || !nodeEquals(member.value, *other)) return false;
    }
    return true;
  }
  return scalarEquals(node, value);
}

class Editor {
 public:
  Editor(std::string_view bytes, std::string unit, std::string_view newline)
      : bytes_(bytes), unit_(std::move(unit)), newline_(newline), unitWidth_(displayWidth(unit_)) {}

  // The value rule: the root, every member value and every array item that found an old
  // counterpart.
  void rewriteValue(std::string& out, const JSONValue& value, const JSONNode& node, int level, int room) const {
    if (node.matches(value)) {
      out += slice(node.range.start, node.range.end);
    } else if (value.isArray() && node.elements()) {
      rewriteArray(out, *value.ifArray(), node, level, room);
    } else if (value.isObject() && node.members()) {
      rewriteObject(out, *value.ifObject(), node, level);
    } else {
      out += value.format(unit_, newline_, level, room, kPrintWidth);
    }
  }

 private:
  std::string_view slice(std::size_t start, std::size_t end) const { return bytes_.substr(start, end - start); }

  // The room of the value of a member of an object at `level`, after its key text on the
  // value's line and before its comma.
  int memberRoom(int level, std::string_view head, bool followed) const {
    return kPrintWidth - unitWidth_ * (level + 1) - displayWidth(head) - (followed ? 1 : 0);
  }

  int itemRoom(int level, bool followed) const { return kPrintWidth - unitWidth_ * (level + 1) - (followed ? 1 : 0); }

  // The old bytes of a member from its key to its value: the key, the colon, the spacing.
  std::string_view head(const JSONMemberNode& member) const {
    return slice(member.keyRange.start, member.value.range.start);
  }

  // The part of the head on the value's own line (a CR before a line feed stays behind).
  std::string_view lastHeadLine(const JSONMemberNode& member) const {
    const std::string_view text = head(member);
    const auto lineFeed = text.rfind('\n');
    return lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
  }

  void rewriteObject(std::string& out, const JSONObject& object, const JSONNode& node, int level) const {
    const auto& old = *node.members();
    if (sameKeysInOrder(old, object)) {
      rewriteMembersInPlace(out, object, node, level);
      return;
    }
    // Rebuilt: the separators are generated from the layout; each surviving member keeps
    // its own key text and, where unchanged, its value text.
    joinContainer(out, memberTexts(object, old, level), '{', '}', containerLayout(node), level);
  }

  // The text of each member of the new object, in its order, for an object at `level`.
  std::vector<std::string> memberTexts(const JSONObject& object, const JSONNode::Members& old, int level) const {
    std::unordered_map<std::string_view, const JSONMemberNode*, text::CanonicalHash, text::CanonicalEqual> oldByKey;
    oldByKey.reserve(old.size());
    for (const auto& member : old) oldByKey.emplace(member.key, &member);
    std::vector<std::string> texts;
    texts.reserve(object.members.size());
    for (std::size_t i = 0; i < object.members.size(); ++i) {
      const auto& [key, value] = object.members[i];
      const bool followed = i + 1 < object.members.size();
      std::string text;
      if (const auto found = oldByKey.find(key); found != oldByKey.end()) {
        const JSONMemberNode& member = *found->second;
        text = head(member);
        rewriteValue(text, value, member.value, level + 1, memberRoom(level, lastHeadLine(member), followed));
      } else {
        text = quoteJSONString(key) + ": ";
        text += value.format(unit_, newline_, level + 1, memberRoom(level, text, followed), kPrintWidth);
      }
      texts.push_back(std::move(text));
    }
    return texts;
  }

  void rewriteMembersInPlace(std::string& out, const JSONObject& object, const JSONNode& node, int level) const {
    const auto& old = *node.members();
    std::size_t position = node.range.start;
    for (std::size_t i = 0; i < old.size(); ++i) {
      const JSONNode& oldValue = old[i].value;
      out += slice(position, oldValue.range.start);
      const bool followed = i + 1 < old.size();
      rewriteValue(out, object.members[i].value, oldValue, level + 1, memberRoom(level, lastHeadLine(old[i]), followed));
      position = oldValue.range.end;
    }
    out += slice(position, node.range.end);
  }

  void rewriteArray(std::string& out, const JSONValue::Array& items, const JSONNode& node, int level, int room) const {
    const auto& old = *node.elements();
    // The free old items as a linked list in old order, so that a list whose items mostly
    // stay in order pairs each new item with the first of them.
    // Index `none` is the list's head: next[none] is the first free item.
    const std::size_t none = old.size();
    std::vector<std::size_t> next(old.size() + 1), previous(old.size() + 1);
    for (std::size_t k = 0; k <= old.size(); ++k) {
      next[k] = (k + 1) % (old.size() + 1);
      previous[k] = (k + old.size()) % (old.size() + 1);
    }

    // Past that, an item is looked up among the old ones by the hash of its value: each
    // bucket holds its old items in old order, and those taken are skipped.
    struct Bucket {
      std::vector<std::size_t> items;
      std::size_t first = 0;  // the items before it are taken
    };
    std::unordered_map<std::size_t, Bucket> byHash;
    bool indexed = false;
    std::vector<bool> taken(old.size());
    auto firstFreeEqual = [&](const JSONValue& item) {
      if (!indexed) {
        for (std::size_t k = 0; k < old.size(); ++k) byHash[JSONValueHash{}(old[k].value())].items.push_back(k);
        indexed = true;
      }
      const auto found = byHash.find(JSONValueHash{}(item));
      if (found == byHash.end()) return none;
      Bucket& bucket = found->second;
      while (bucket.first < bucket.items.size() && taken[bucket.items[bucket.first]]) ++bucket.first;
      for (std::size_t at = bucket.first; at < bucket.items.size(); ++at) {
        const std::size_t k = bucket.items[at];
        if (!taken[k] && nodeEquals(old[k], item)) return k;
      }
      return none;
    };

    bool hasContainer = false;
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (std::size_t j = 0; j < items.size(); ++j) {
      const JSONValue& item = items[j];
      hasContainer = hasContainer || item.isArray() || item.isObject();
      const int itemRoomJ = itemRoom(level, j + 1 < items.size());
      std::string text;
      // The first free old item equal to this one, in old order.
      std::size_t k = next[none];
      if (k != none && !nodeEquals(old[k], item)) k = firstFreeEqual(item);
      if (k != none) {
        taken[k] = true;
        next[previous[k]] = next[k];
        previous[next[k]] = previous[k];
        rewriteValue(text, item, old[k], level + 1, itemRoomJ);
      } else {
        // Items are never paired by position: a changed item is written fresh.
        text = item.format(unit_, newline_, level + 1, itemRoomJ, kPrintWidth);
      }
      texts.push_back(std::move(text));
    }

    Layout layout = containerLayout(node);
    if (!hasContainer && !texts.empty()) {
      const bool padded = layout == Layout::oneLinePadded;
      std::string candidate;
      joinOneLine(candidate, texts, '[', ']', padded);
      layout = displayWidth(candidate) > room ? Layout::multiLine : (padded ? Layout::oneLinePadded : Layout::oneLine);
      if (layout != Layout::multiLine) {
        out += candidate;
        return;
      }
    }
    joinContainer(out, texts, '[', ']', layout, level);
  }

  Layout containerLayout(const JSONNode& node) const {
    const auto firstChild = firstChildStart(node);
    if (!firstChild) return Layout::multiLine;
    const std::string_view lead = slice(node.range.start + 1, *firstChild);
    if (lead.find('\n') != std::string_view::npos) return Layout::multiLine;
    return !lead.empty() && lead.front() == ' ' ? Layout::oneLinePadded : Layout::oneLine;
  }

  static void joinOneLine(std::string& out, const std::vector<std::string>& texts, char open, char close, bool padded) {
    out.push_back(open);
    if (padded) out.push_back(' ');
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) out += ", ";
      out += texts[i];
    }
    if (padded) out.push_back(' ');
    out.push_back(close);
  }

  void joinContainer(std::string& out, const std::vector<std::string>& texts, char open, char close, Layout layout,
                     int level) const {
    if (texts.empty()) {
      out.push_back(open);
      out.push_back(close);
    } else if (layout != Layout::multiLine) {
      joinOneLine(out, texts, open, close, layout == Layout::oneLinePadded);
    } else {
      out.push_back(open);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out.push_back(',');
        out += newline_;
        for (int u = 0; u <= level; ++u) out += unit_;
        out += texts[i];
      }
      out += newline_;
      for (int u = 0; u < level; ++u) out += unit_;
      out.push_back(close);
    }
  }

  std::string_view bytes_;
  std::string unit_;
  std::string_view newline_;
  int unitWidth_;
};

std::string_view detectNewline(std::string_view bytes) {
  if (std::memchr(bytes.data(), '\r', bytes.size()) == nullptr) return "\n";
  return bytes.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The editor's output is UTF-8 text; bytes that were not (which the reader turned into
// U+FFFD inside strings) are replaced the same way.
std::string asText(std::string bytes) {
  if (text::isValidUtf8(bytes)) return bytes;
  std::string out;
  text::appendSanitizedUtf8(out, bytes);
  return out;
}

}  // namespace

bool JSONNode::matches(const JSONValue& value) const {
  if (kind() != value.kind()) return false;
  if (const auto* elements = this->elements()) {
    const auto& items = *value.ifArray();
    if (elements->size() != items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!(*elements)[i].matches(items[i])) return false;
    }
    return true;
  }
  if (const auto* members = this->members()) {
    const JSONObject& object = *value.ifObject();
    if (!sameKeysInOrder(*members, object)) return false;
    for (std::size_t i = 0; i < members->size(); ++i) {
      if (!(*members)[i].value.matches(object.members[i].value)) return false;
    }
    return true;
  }
  return scalarEquals(*this, value);
}

std::string JSONLocations::rewriteText(std::string_view bytes, const JSONValue& value) const {
  if (root.matches(value)) return asText(std::string(bytes));
  const Editor editor(bytes, detectIndentation(bytes, root).value_or("  "), detectNewline(bytes));
  std::string out;
  out.reserve(bytes.size() + 256);
  out += bytes.substr(0, root.range.start);
  editor.rewriteValue(out, value, root, 0, kPrintWidth);
  out += bytes.substr(root.range.end);
  return asText(std::move(out));
}

}  // namespace qv

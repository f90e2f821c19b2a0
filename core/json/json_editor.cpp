// The format-preserving editor: the new text of a document that must hold a new value, copying
// every stretch of the old text whose value is unchanged byte for byte. Changed values are
// written by the writer in the document's own indentation unit and line ending; an object
// whose keys changed, and an array that changed, are laid out again around the texts of the
// members and items they still hold.

#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "json/hash_chains.hpp"
#include "json/json_locations.hpp"
#include "json/json_writer.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace qv {

namespace {

// The editor always lays out for 80 columns, whatever a repository's formatter says.
constexpr int kPrintWidth = 80;

enum class Layout { multiLine, oneLine, oneLinePadded };

// The texts of a container's members or items, back to back in one buffer, so that a list of
// a million items is not a million strings.
struct Texts {
  std::string all;
  std::vector<std::size_t> ends;

  std::size_t size() const { return ends.size(); }
  bool empty() const { return ends.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i ? ends[i - 1] : 0;
    return std::string_view(all).substr(start, ends[i] - start);
  }
  // The text written to `all` since the last one is complete.
  void close() { ends.push_back(all.size()); }
};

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
  Texts memberTexts(const JSONObject& object, const JSONNode::Members& old, int level) const {
    std::unordered_map<std::string_view, const JSONMemberNode*, text::CanonicalHash, text::CanonicalEqual> oldByKey;
    oldByKey.reserve(old.size());
    for (const auto& member : old) oldByKey.emplace(member.key, &member);
    Texts texts;
    texts.ends.reserve(object.members.size());
    for (std::size_t i = 0; i < object.members.size(); ++i) {
      const auto& [key, value] = object.members[i];
      const bool followed = i + 1 < object.members.size();
      if (const auto found = oldByKey.find(key); found != oldByKey.end()) {
        const JSONMemberNode& member = *found->second;
        texts.all += head(member);
        rewriteValue(texts.all, value, member.value, level + 1, memberRoom(level, lastHeadLine(member), followed));
      } else {
        const std::string head = quoteJSONString(key) + ": ";
        texts.all += head;
        texts.all += value.format(unit_, newline_, level + 1, memberRoom(level, head, followed), kPrintWidth);
      }
      texts.close();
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
    const auto none = static_cast<std::uint32_t>(old.size());
    std::vector<std::uint32_t> next(old.size() + 1), previous(old.size() + 1);
    for (std::uint32_t k = 0; k <= none; ++k) {
      next[k] = k == none ? 0 : k + 1;
      previous[k] = k == 0 ? none : k - 1;
    }

    // Past that, an item is looked up among the old ones by the hash of its value: a chain per
    // hash holds the old items in old order, and those taken are skipped.
    std::optional<HashChains> byHash;
    std::vector<bool> taken(old.size());
    auto firstFreeEqual = [&](const JSONValue& item) {
      if (!byHash) {
        std::vector<std::uint64_t> hashes;
        hashes.reserve(old.size());
        for (const JSONNode& element : old) hashes.push_back(JSONValueHash{}(element.value()));
        byHash.emplace(std::move(hashes));
      }
      std::uint32_t k = byHash->first(JSONValueHash{}(item));
      if (k == HashChains::kNone) return none;
      // The chain starts after the taken items at its front from now on.
      const std::uint32_t front = k;
      while (taken[k] && byHash->next(k) != HashChains::kNone) k = byHash->next(k);
      if (k != front) byHash->moveFirst(k);
      for (; k != HashChains::kNone; k = byHash->next(k)) {
        if (!taken[k] && nodeEquals(old[k], item)) return k;
      }
      return none;
    };

    // A list laid out on lines of its own before stays so once it holds a container or grows
    // too wide for one line; from then on each item goes straight into `out`. Until then the
    // item texts wait in `pending`, as the list may still go on one line.
    const Layout before = containerLayout(node);
    Texts pending;
    bool onLines = false;
    bool hasContainer = false;
    std::size_t width = 0;  // of the pending texts and their separators on one line
    const auto startLine = [&](std::size_t j) {
      if (j) out.push_back(',');
      out += newline_;
      for (int u = 0; u <= level; ++u) out += unit_;
    };
    for (std::size_t j = 0; j < items.size(); ++j) {
      const JSONValue& item = items[j];
      hasContainer = hasContainer || item.isArray() || item.isObject();
      const int itemRoomJ = itemRoom(level, j + 1 < items.size());
      if (onLines) startLine(j);
      std::string& text = onLines ? out : pending.all;
      // The first free old item equal to this one, in old order.
      std::uint32_t k = next[none];
      if (k != none && !nodeEquals(old[k], item)) k = firstFreeEqual(item);
      if (k != none) {
        taken[k] = true;
        next[previous[k]] = next[k];
        previous[next[k]] = previous[k];
        rewriteValue(text, item, old[k], level + 1, itemRoomJ);
      } else {
        // Items are never paired by position: a changed item is written fresh.
        text += item.format(unit_, newline_, level + 1, itemRoomJ, kPrintWidth);
      }
      if (onLines) continue;
      pending.close();
      width += static_cast<std::size_t>(displayWidth(pending[j])) + (j ? 2 : 0);
      if (before == Layout::multiLine && (hasContainer || room < 0 || width + 2 > static_cast<std::size_t>(room))) {
        out.push_back('[');
        for (std::size_t i = 0; i < pending.size(); ++i) {
          startLine(i);
          out += pending[i];
        }
        pending = Texts{};
        onLines = true;
      }
    }
    if (onLines) {
      out += newline_;
      for (int u = 0; u < level; ++u) out += unit_;
      out.push_back(']');
      return;
    }

    Layout layout = before;
    if (!hasContainer && !pending.empty()) {
      const bool padded = layout == Layout::oneLinePadded;
      if (fitOnOneLine(pending, padded, room)) {
        joinOneLine(out, pending, '[', ']', padded);
        return;
      }
      layout = Layout::multiLine;
    }
    joinContainer(out, pending, '[', ']', layout, level);
  }

  // Whether the texts joined on one line take at most `room` columns; counting stops once
  // they take more. No user-perceived character spans two texts or a separator.
  static bool fitOnOneLine(const Texts& texts, bool padded, int room) {
    if (room < 0) return false;
    const auto columns = static_cast<std::size_t>(room);
    std::size_t width = 2 + (padded ? 2 : 0) + 2 * (texts.size() - 1);
    for (std::size_t i = 0; i < texts.size() && width <= columns; ++i) {
      width += static_cast<std::size_t>(displayWidth(texts[i]));
    }
    return width <= columns;
  }

  Layout containerLayout(const JSONNode& node) const {
    const auto firstChild = firstChildStart(node);
    if (!firstChild) return Layout::multiLine;
    const std::string_view lead = slice(node.range.start + 1, *firstChild);
    if (lead.find('\n') != std::string_view::npos) return Layout::multiLine;
    return !lead.empty() && lead.front() == ' ' ? Layout::oneLinePadded : Layout::oneLine;
  }

  static void joinOneLine(std::string& out, const Texts& texts, char open, char close, bool padded) {
    out.push_back(open);
    if (padded) out.push_back(' ');
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) out += ", ";
      out += texts[i];
    }
    if (padded) out.push_back(' ');
    out.push_back(close);
  }

  void joinContainer(std::string& out, const Texts& texts, char open, char close, Layout layout,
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
  // Room to grow by an eighth before the text must move, which would hold it twice.
  out.reserve(bytes.size() + bytes.size() / 8 + 256);
  out += bytes.substr(0, root.range.start);
  editor.rewriteValue(out, value, root, 0, kPrintWidth);
  out += bytes.substr(root.range.end);
  return asText(std::move(out));
}

}  // namespace qv

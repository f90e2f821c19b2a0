/*
 * Finds MCP server entries in a repository's "mcpServers" object that fit a catalog server's entry
 * template, and turns them into offers that a layer can accept. `placeholders` scans a template
 * string for {{NAME}} holes, `matchesText` splits a found string around the literal pieces between
 * them, and `matches` walks two JSON values side by side, feeding one `Captured` map so a name
 * must capture the same text everywhere. `capturedValues` runs that walk for one server, `offers`
 * filters and turns the captures into parameter values, and `apply` writes accepted offers into a
 * single layer's "mcp" list and "with" object.
 */
#include "catalog/mcp_adopt.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "settings/layer_merge.hpp"
#include "text/unicode_text.hpp"

namespace qv::McpAdopt {

namespace {

// One {{NAME}} occurrence: byte offsets into the template, and a name that views the template's
// own storage, so it is only valid while that string lives.
struct Placeholder {
  std::size_t start = 0;  // of "{{"
  std::size_t end = 0;    // just past "}}"
  std::string_view name;
};

// ASCII only, so no byte of a multi-byte UTF-8 character can be part of a name.
bool isNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The placeholders {{NAME}} (ASCII letters, digits and underscores), left to right, without
// overlaps.
std::vector<Placeholder> placeholders(std::string_view pattern) {
  std::vector<Placeholder> found;
  std::size_t from = 0;
  // An opening without a valid name is skipped one byte at a time. For "{{{A}}", the scan at 0
  // finds no name byte after "{{", moves to 1 and matches "{{A}}" starting there. "{{}}" and
  // "{{a}" stay literal text.
  while ((from = pattern.find("{{", from)) != std::string_view::npos) {
    std::size_t end = from + 2;
    while (end < pattern.size() && isNameByte(pattern[end])) ++end;
    if (end > from + 2 && pattern.substr(end, 2) == "}}") {
      found.push_back({from, end + 2, pattern.substr(from + 2, end - from - 2)});
      // Scanning resumes past the "}}", so placeholders never share bytes.
      from = end + 2;
    } else {
      ++from;
    }
  }
  return found;
}

// Sets the name's text unless it already holds another one.
bool capture(Captured& captured, std::string_view name, std::string_view text) {
  // `try_emplace` keeps an earlier text. The comparison is byte for byte, not canonical.
  const auto [at, inserted] = captured.try_emplace(std::string(name), text);
  return inserted || at->second == text;
}

}  // namespace

bool matchesText(std::string_view pattern, std::string_view text, Captured& captured) {
  const std::vector<Placeholder> holes = placeholders(pattern);
  // Only a template without placeholders is compared canonically. With placeholders, every literal
  // piece below is compared byte for byte.
  if (holes.empty()) return text::canonicallyEqual(pattern, text);

  // The literal pieces around the placeholders must appear in order, the first at the start of
  // the text and the last at its very end. Each placeholder takes as little as possible, which
  // is the earliest place of the next literal piece: that also leaves the most room to the rest.
  const std::string_view head = pattern.substr(0, holes.front().start);
  const std::string_view tail = pattern.substr(holes.back().end);
  // The size check keeps head and tail from overlapping. For "ab{{X}}ba" against "aba", both the
  // start and the end fit, but 3 < 4 rejects it.
  if (!text.starts_with(head) || text.size() < head.size() + tail.size() || !text.ends_with(tail)) return false;
  // Captures must end here, where the tail begins.
  const std::size_t limit = text.size() - tail.size();
  std::vector<std::string_view> texts;
  texts.reserve(holes.size());
  std::size_t at = head.size();
  for (std::size_t i = 0; i + 1 < holes.size(); ++i) {
    // A piece is empty when two placeholders touch. `find` then returns `at`, and the earlier one
    // captures "". With "{{A}}{{B}}" against "xy", A = "" and B = "xy".
    const std::string_view piece = pattern.substr(holes[i].end, holes[i + 1].start - holes[i].end);
    const std::size_t next = text.find(piece, at);
    // A piece found only inside the tail does not count, so the match fails.
    if (next == std::string_view::npos || next + piece.size() > limit) return false;
    texts.push_back(text.substr(at, next - at));
    at = next + piece.size();
  }
  // The last placeholder takes everything up to the tail. For "--key={{K}}:{{V}}" against
  // "--key=a:b:c", K = "a" and V = "b:c".
  texts.push_back(text.substr(at, limit - at));

  // On failure, `captured` may already hold names from this or earlier placeholders.
  for (std::size_t i = 0; i < holes.size(); ++i) {
    if (!capture(captured, holes[i].name, texts[i])) return false;
  }
  return true;
}

bool matches(const JSONValue& pattern, const JSONValue& value, Captured& captured) {
  // Kinds must agree first, so a number never matches a string template, even one made only of a
  // placeholder.
  if (pattern.kind() != value.kind()) return false;
  switch (pattern.kind()) {
    case JSONValue::Kind::boolean: return *pattern.ifBool() == *value.ifBool();
    // Numbers compare as exact values.
    case JSONValue::Kind::number: return *pattern.ifNumber() == *value.ifNumber();
    case JSONValue::Kind::string: return matchesText(*pattern.ifString(), *value.ifString(), captured);
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::array: {
      const JSONValue::Array& items = *pattern.ifArray();
      const JSONValue::Array& foundItems = *value.ifArray();
      // Arrays match element by element, in order.
      if (items.size() != foundItems.size()) return false;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!matches(items[i], foundItems[i], captured)) return false;
      }
      return true;
    }
    case JSONValue::Kind::object: {
      const JSONObject& object = *pattern.ifObject();
      const JSONObject& foundObject = *value.ifObject();
      // Keys are unique, so equal counts and every template key present make the same set.
      if (object.members.size() != foundObject.members.size()) return false;
      for (const auto& [key, member] : object.members) {
        const JSONValue* foundMember = foundObject.getValue(key);
        if (!foundMember || !matches(member, *foundMember, captured)) return false;
      }
      return true;
    }
  }
  // Reached only for a kind the switch does not list.
  return false;
}

std::optional<Captured> capturedValues(const McpServer& server, const JSONValue& value) {
  Captured captured;
  // A fresh map per call means captures left behind by a failed match never reach the caller.
  if (!matches(JSONValue(server.entry), value, captured)) return std::nullopt;
  return captured;
}

std::vector<Offer> offers(std::span<const McpServer> servers, std::span<const JSONObject> layers,
                          const JSONObject& managed, const JSONObject& found) {
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> chosen;
  // Chosen names come from the merged "mcp" list of all layers. The set compares them canonically.
  for (auto& name : Layers::merge(layers, MergeRules{}).stringList("mcp")) chosen.insert(std::move(name));
  const JSONObject values = Mcp::chosenValues(layers);

  std::vector<Offer> result;
  for (const McpServer& server : servers) {
    // Servers in the managed record are skipped, since planWrite already handles them.
    if (managed.getValue(server.name)) continue;
    const JSONValue* entry = found.getValue(server.name);
    if (!entry) continue;
    const std::optional<Captured> captured = capturedValues(server, *entry);
    if (!captured) continue;
    bool secret = false;
    // Every capture is tested, not only the declared parameters. One secret-looking text drops the
    // whole server.
    for (const auto& [name, text] : *captured) secret = secret || Mcp::looksLikeSecret(text, name);
    if (secret) continue;

    const JSONValue* given = values.getValue(server.name);
    const JSONObject* existing = given ? given->ifObject() : nullptr;
    JSONObject with;
    // Only declared parameters are offered. A value the layers already give is never overwritten,
    // and a text equal to the default is left out, so "with" holds only what differs.
    for (const McpServer::Parameter& parameter : server.parameters) {
      const auto text = captured->find(parameter.name);
      if (text == captured->end()) continue;
      if (existing && existing->getValue(parameter.name)) continue;
      if (parameter.defaultValue == text->second) continue;
      with.setValue(JSONValue(text->second), parameter.name);
    }
    const bool isChosen = chosen.contains(server.name);
    // A server that is already chosen and has nothing new gets no offer. A server that is not
    // chosen yet is offered even with an empty "with", so that it can be chosen.
    if (isChosen && with.isEmpty()) continue;
    result.push_back({server.name, !isChosen, std::move(with)});
  }
  return result;
}

JSONObject apply(const JSONObject& layer, std::span<const Offer> offers) {
  // Only this layer's own list is extended, not the merged one.
  std::vector<std::string> list = layer.stringList("mcp");
  const JSONValue* given = layer.getValue("with");
  // A non-object "with" counts as empty. It stays in the result unless some offer adds values,
  // which then replace it.
  JSONObject values = given && given->ifObject() ? *given->ifObject() : JSONObject{};
  for (const Offer& offer : offers) {
    // The names are compared canonically, so a differently written spelling of a listed name is
    // not added again.
    if (offer.choose && std::ranges::none_of(list, [&](const std::string& name) {
          return text::canonicallyEqual(name, offer.name);
        })) {
      list.push_back(offer.name);
    }
    if (offer.with.isEmpty()) continue;
    const JSONValue* present = values.getValue(offer.name);
    // Values merge per server: the offer's keys overwrite, and the other keys stored for that
    // server stay.
    JSONObject serverValues = present && present->ifObject() ? *present->ifObject() : JSONObject{};
    for (const auto& [key, value] : offer.with.members) serverValues.setValue(value, key);
    values.setValue(JSONValue(std::move(serverValues)), offer.name);
  }

  JSONObject result = layer;
  // An empty list leaves the layer's "mcp" member as it was.
  if (!list.empty()) {
    JSONValue::Array names(list.begin(), list.end());
    result.setValue(JSONValue(std::move(names)), "mcp");
  }
  if (!values.isEmpty()) result.setValue(JSONValue(std::move(values)), "with");
  return result;
}

}  // namespace qv::McpAdopt

/*
 * Maps the context kinds and note reasons to and from their raw texts, builds the ids and names of
 * records, and turns byte counts into token estimates. Each enum has one table of pairs that both
 * lookup directions scan in order, and allContextKinds lists the kinds in that table's order. The
 * ids join a raw text, an optional middle and a path.
 */
#include "context/context_records.hpp"

#include <array>
#include <utility>

#include "context/text_lines.hpp"

namespace qv {

namespace {

// Each raw text appears once, so each lookup direction finds at most one match.
constexpr std::array<std::pair<ContextKind, std::string_view>, 10> kindTexts{{
    {ContextKind::instructions, "instructions"},
    {ContextKind::local, "local"},
    {ContextKind::agents, "agents"},
    {ContextKind::import, "import"},
    {ContextKind::rule, "rule"},
    {ContextKind::pathRule, "path-rule"},
    {ContextKind::skill, "skill"},
    {ContextKind::command, "command"},
    {ContextKind::agent, "agent"},
    {ContextKind::skillContent, "skill-content"},
}};

constexpr std::array<std::pair<ContextNote::Reason, std::string_view>, 5> reasonTexts{{
    {ContextNote::Reason::missing, "missing"},
    {ContextNote::Reason::outside, "outside"},
    {ContextNote::Reason::tooDeep, "too-deep"},
    {ContextNote::Reason::unreadable, "unreadable"},
    {ContextNote::Reason::tooLarge, "too-large"},
}};

std::string lastPiece(std::string_view path) {
  const std::vector<std::string_view> pieces = context::pathPieces(path);
  return pieces.empty() ? std::string() : std::string(pieces.back());
}

std::string identity(std::string_view first, const std::optional<std::string>& middle, std::string_view last) {
  std::string id(first);
  id += ' ';
  if (middle) id += *middle;
  id += ' ';
  id += last;
  return id;
}

}  // namespace

RepositorySnapshot RepositorySnapshot::fromTexts(PathTexts texts) {
  RepositorySnapshot snapshot;
  // Sizes are taken before `texts` is moved into the snapshot, because after the move the map can
  // no longer be relied on to hold them.
  for (const auto& [path, text] : texts) snapshot.sizes.emplace(path, static_cast<std::int64_t>(text.size()));
  snapshot.texts = std::move(texts);
  return snapshot;
}

std::string_view rawValue(ContextKind kind) {
  for (const auto& [each, text] : kindTexts) {
    if (each == kind) return text;
  }
  // Empty for a value the table does not hold.
  return {};
}

std::optional<ContextKind> contextKindFromRaw(std::string_view raw) {
  for (const auto& [kind, text] : kindTexts) {
    if (text == raw) return kind;
  }
  return std::nullopt;
}

const std::vector<ContextKind>& allContextKinds() {
  // Built once, on the first call, in table order.
  static const std::vector<ContextKind> kinds = [] {
    std::vector<ContextKind> list;
    for (const auto& entry : kindTexts) list.push_back(entry.first);
    return list;
  }();
  return kinds;
}

std::string_view rawValue(ContextNote::Reason reason) {
  for (const auto& [each, text] : reasonTexts) {
    if (each == reason) return text;
  }
  return {};
}

std::optional<ContextNote::Reason> noteReasonFromRaw(std::string_view raw) {
  for (const auto& [reason, text] : reasonTexts) {
    if (text == raw) return reason;
  }
  return std::nullopt;
}

// An item's middle is its folder and a note's middle is its via, so ContextItem::via plays no part
// in an item's id.
std::string ContextItem::id() const { return identity(rawValue(kind), folder, path); }

std::string ContextNote::id() const { return identity(rawValue(reason), via, path); }

std::int64_t ContextFile::tokens() const { return SessionContext::estimatedTokens(bytes); }

std::string ContextFile::name() const { return lastPiece(path); }

std::int64_t ContextFolder::tokens() const { return SessionContext::estimatedTokens(bytes); }

std::int64_t ContextFolder::laterTokens() const { return sumOfTokens(later); }

std::string ContextFolder::name() const { return lastPiece(path); }

std::int64_t ContextReport::startupTokens() const { return sumOfTokens(startup); }

std::int64_t sumOfTokens(const std::vector<ContextItem>& items) {
  std::int64_t sum = 0;
  for (const ContextItem& item : items) sum += item.tokens;
  return sum;
}

namespace SessionContext {

std::int64_t estimatedTokens(std::int64_t bytes) {
  // Example: 5 bytes give 5 / 4 + 1 = 2 tokens, 8 bytes give 2, and zero or negative sizes give 0.
  if (bytes <= 0) return 0;
  // Written without "+ 3" so that the largest sizes cannot overflow.
  return bytes / 4 + (bytes % 4 != 0 ? 1 : 0);
}

std::int64_t estimatedTokens(std::string_view text) {
  return estimatedTokens(static_cast<std::int64_t>(text.size()));
}

}  // namespace SessionContext

}  // namespace qv

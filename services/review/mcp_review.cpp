#include "review/mcp_review.hpp"

#include "settings/settings_file.hpp"

namespace qv {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

std::expected<McpReview, SyncError> McpReview::make(std::vector<std::string> wanted, JSONObject values,
                                                    JSONObject previous, std::optional<std::string> current,
                                                    LayerVersions layerVersions, McpCatalog catalog) {
  auto file = SettingsFile::read(view(current));
  if (!file) return std::unexpected(SyncError::unreadableFile(file.error()));
  McpWrite plan = Mcp::planWrite(catalog.servers, wanted, values, previous, *file, {});
  return McpReview{std::move(wanted),        std::move(values),  std::move(previous), std::move(current),
                   std::move(layerVersions), std::move(catalog), std::move(plan)};
}

McpWrite McpReview::plannedWrite(const Mcp::NameSet& replacing) const {
  if (replacing.empty()) return plan;
  auto file = SettingsFile::read(view(current));
  return Mcp::planWrite(catalog.servers, wanted, values, previous, file.value_or(std::nullopt), replacing);
}

std::optional<GitHubFileChange> McpReview::fileChange(const McpWrite& write) const {
  if (!write.file) return std::nullopt;
  auto text = SettingsFile::rewrite(*write.file, view(current));
  if (!text || (current && *current == *text)) return std::nullopt;
  return GitHubFileChange{std::string(Mcp::filePath), std::move(*text), false};
}

std::vector<McpReview::ServerVariables> McpReview::serverVariables() const {
  std::vector<ServerVariables> result;
  for (const auto& member : plan.managed.members) {
    const McpServer* server = Mcp::findServer(member.key, catalog.servers);
    if (server && !server->variables.empty()) result.push_back({member.key, server->variables});
  }
  return result;
}

bool McpReview::needsAttention() const {
  return !plan.asked.empty() || !plan.missing.empty() || !plan.refused.empty() || !plan.unknown.empty();
}

}  // namespace qv

#pragma once
// The MCP servers a repository's layers want, with their values, what the system wrote into its
// .mcp.json last time and the file's text now, planned once when the review is made. The review
// renders the .mcp.json a plan asks for and plans again for servers the person chose to
// overwrite; the settings the servers need belong to the settings file's review.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "catalog/mcp.hpp"
#include "catalog/mcp_write.hpp"
#include "github/github_model.hpp"
#include "json/json_value.hpp"
#include "review/settings_review.hpp"
#include "review/sync_error.hpp"

namespace qv {

struct McpReview {
  // A managed server and the variables its catalog entry asks each person to set.
  struct ServerVariables {
    std::string name;
    std::vector<McpServer::Variable> variables;
    friend bool operator==(const ServerVariables&, const ServerVariables&) = default;
  };

  std::vector<std::string> wanted;
  JSONObject values;
  JSONObject previous;                 // the MCP managed record of the last write
  std::optional<std::string> current;  // .mcp.json as read; none when there is no file
  LayerVersions layerVersions;
  McpCatalog catalog;
  McpWrite plan;  // made with no server chosen for overwriting

  // The review with its plan. Fails only when `current` is present, not blank and not a JSON
  // object.
  static std::expected<McpReview, SyncError> make(std::vector<std::string> wanted, JSONObject values,
                                                  JSONObject previous, std::optional<std::string> current,
                                                  LayerVersions layerVersions, McpCatalog catalog);

  // The plan when these servers, changed in the repository since they were written, are to be
  // overwritten; the stored plan for none. A file that does not read counts as no file here.
  McpWrite plannedWrite(const Mcp::NameSet& replacing) const;
  // The .mcp.json the plan writes, edited into the current text; none when the plan writes no
  // file, the text would stay the same, or the current text cannot be edited. Never a removal.
  std::optional<GitHubFileChange> fileChange(const McpWrite& write) const;
  // The plan's managed servers whose catalog entry lists variables, in the record's order;
  // names the catalog does not hold are passed over.
  std::vector<ServerVariables> serverVariables() const;
  // Something the person has to look at: servers asked about, missing or refused values, or
  // names the catalog does not hold.
  bool needsAttention() const;

  friend bool operator==(const McpReview&, const McpReview&) = default;
};

}  // namespace qv

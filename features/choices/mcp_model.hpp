#pragma once
// The MCP servers page: which catalog servers a layer target chooses and which the agents and
// skills that are on bring, and the values of the servers' parameters under "with"
// ({"<server>": {"<parameter>": "<text>"}}), shown over what the lower layers give. The layer
// ends up in a repository's .mcp.json, so a value that looks like a secret is never stored.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/mcp.hpp"
#include "choices/catalog_choice_model.hpp"

namespace qv {

struct McpChoices {
  struct Row {
    McpServer server;
    bool isChosen = false;
    std::optional<SettingsScope> inheritedFrom;
    std::vector<std::string> broughtBy;  // agents first, then skills
    bool isSkipped = false;
    // The first parameter that cannot be filled with this layer's values over the lower ones,
    // whether or not the server is on.
    std::optional<Mcp::Unfilled> unfilled;
    bool isOn() const { return isChosen || (!broughtBy.empty() && !isSkipped); }
    friend bool operator==(const Row&, const Row&) = default;
  };
  using Catalog = McpCatalog;
  using Bringer = Mcp::Bringer;
  static constexpr SettingsKind kind = SettingsKind::mcp;
  static const std::vector<McpServer>& items(const McpCatalog& catalog) { return catalog.servers; }
  static constexpr auto find = Mcp::findServer;
  static constexpr auto brings = &Mcp::Bringer::servers;
  static constexpr auto byAgents = Agents::mcpBringers;
  static constexpr auto bySkills = Skills::mcpBringers;
};

class McpModel final : public BroughtItemsModel<McpChoices> {
 public:
  // Hold the model by `std::shared_ptr`; `tasks` must outlive it.
  McpModel(LayerTarget target, std::vector<LayerTarget> lower, std::shared_ptr<Backend> backend, Tasks& tasks,
           McpCatalog catalog, AgentCatalog agents, SkillCatalog skills);

  // The lower layers' "with" values merged, a later layer winning per server and parameter.
  const JSONObject& inheritedValues() const { return inheritedValues_; }

  std::vector<Row> rows() const;
  // This layer's own "with" object (empty while the text does not read).
  JSONObject values() const;
  std::optional<std::string> ownValue(std::string_view parameter, std::string_view server) const;
  std::optional<std::string> inheritedValue(std::string_view parameter, std::string_view server) const;
  // Sets this layer's value of the parameter, exactly as typed (only "" clears it). A value
  // that looks like a secret is not stored: it clears the value this layer held, and the
  // answer is false. The text is rewritten only when the content changes.
  bool setValue(std::string_view value, std::string_view parameter, std::string_view server);

 protected:
  void lowerReadsEnd(const std::vector<JSONObject>& contents) override;

 private:
  JSONObject inheritedValues_;
};

}  // namespace qv

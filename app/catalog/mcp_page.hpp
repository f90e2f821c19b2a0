#pragma once
// The MCP servers page of a layer: every catalog server as a card with its switch, whether it
// runs on each person's machine or is reached over the network, why it would not be written, a
// field per parameter its .mcp.json entry needs, and the variables each person sets. A value
// that looks like a key is never kept: the field keeps the typed text and says why.

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_page.hpp"
#include "choices/mcp_model.hpp"
#include "kit/fields.hpp"

namespace qv {

// One parameter's field. It starts from the stored value; every change of its text (that first
// fill included) goes to the model, and a refused text stays with the problem message under
// it. The field follows a changed stored value only while no refusal shows, so nothing loops.
// The placeholder is the value the lower layers give, else the default.
class ParameterField : public LabeledField {
  Q_OBJECT

 public:
  // `model` is the page's own, which stays the one to change when the page moves to another.
  ParameterField(const std::shared_ptr<McpModel>& model, std::string server, McpServer::Parameter parameter,
                 bool canEdit, QWidget* parent = nullptr);

  bool isRefused() const { return refused_; }
  // Follows the stored value and the placeholder after the layer changed.
  void follow(bool canEdit);

 private:
  void give(const QString& text);
  std::optional<std::string> stored() const;

  const std::shared_ptr<McpModel>& model_;
  std::string server_;
  McpServer::Parameter parameter_;
  bool refused_ = false;
};

// One server: the header, the kind line, the comes-with line, the unfilled banner while the
// server counts here, the parameter fields and "Each person sets" with its variables.
class ServerCard : public ItemCard {
 public:
  ServerCard(const std::shared_ptr<McpModel>& model, const McpModel::Row& row, bool canEdit);
  void showRow(const McpModel::Row& row, bool canEdit);
  // The fields follow the layer; called on every render, since values change no row.
  void follow(bool canEdit);

  QLabel* kindView() const { return kind_; }
  // Null while there is nothing to say.
  Banner* unfilledBanner() const { return unfilled_; }
  const std::vector<ParameterField*>& fields() const { return fields_; }
  // Null for a server without variables.
  QWidget* variablesView() const { return variables_; }

 private:
  QLabel* kind_;
  QWidget* unfilledSlot_;
  Banner* unfilled_ = nullptr;
  QString unfilledText_;
  std::vector<ParameterField*> fields_;
  QWidget* variables_ = nullptr;
};

class McpPage final : public CatalogPage<McpModel, ServerCard> {
 public:
  McpPage(std::shared_ptr<McpModel> model, bool canEdit, const QString& reach, std::vector<std::string> found = {},
          SaveAction save = {}, QWidget* parent = nullptr);

 protected:
  ServerCard* makeCard(const Row& row) override;
  const std::string& nameOf(const Row& row) const override { return row.server.name; }
  void renderCards() override;
};

}  // namespace qv

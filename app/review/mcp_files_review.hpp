#pragma once
// What the next write does beyond the catalog item files. `McpFilesReview`: the repository's
// .mcp.json: servers of its own that may be replaced, servers changed by hand, servers that
// cannot be written for want of a value or because a value looks like a key (named by server
// and parameter only, never with the value), names no longer offered, servers that stay, what
// is added, updated, replaced and removed with the file before and after, and the environment
// variables each person sets. `PluginsFilesReview`: the plugins the settings enable.
// `McpOffersCard`: the offer to take the servers .mcp.json has by hand into the repository's
// MCP layer. Each is a pure view of what its parent passes; parts with nothing to say are not
// shown, and a view with nothing to say takes no room.

#include <QCheckBox>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/mcp_adopt.hpp"
#include "catalog/mcp_write.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "review/diff_view.hpp"
#include "review/mcp_review.hpp"
#include "review/plugins_review.hpp"
#include "text/text_diff.hpp"

namespace qv {

class McpFilesReview : public QWidget {
 public:
  using Replace = std::function<void(const std::string& server, bool replace)>;

  explicit McpFilesReview(Replace replace, QWidget* parent = nullptr);

  // `review` planned with no server chosen for replacement; `write` and `diff` planned with
  // `replacing`. Draws the parts again unless the inputs equal those shown; `isWorking` only
  // disables the checkboxes.
  void set(McpReview review, McpWrite write, std::optional<TextDiff> diff, Mcp::NameSet replacing, bool isWorking);

  // The parts shown now, in order; null where a part is not shown.
  PageSection* ownSection() const { return own_; }
  const std::vector<QCheckBox*>& replaceBoxes() const { return boxes_; }
  const std::vector<Banner*>& banners() const { return banners_; }
  PageSection* changesSection() const { return changes_; }
  std::vector<QString> changeLines() const;
  PageSection* diffSection() const { return diffSection_; }
  DiffView* diffView() const { return diff_; }
  PageSection* variablesSection() const { return variables_; }

 private:
  struct Inputs {
    McpReview review;
    McpWrite write;
    std::optional<TextDiff> diff;
    Mcp::NameSet replacing;
    friend bool operator==(const Inputs&, const Inputs&) = default;
  };
  void build();

  Replace replace_;
  std::optional<Inputs> inputs_;
  bool isWorking_ = false;
  std::vector<QWidget*> parts_;
  PageSection* own_ = nullptr;
  std::vector<QCheckBox*> boxes_;
  std::vector<Banner*> banners_;
  PageSection* changes_ = nullptr;
  std::vector<WrappingText*> lines_;
  PageSection* diffSection_ = nullptr;
  DiffView* diff_ = nullptr;
  PageSection* variables_ = nullptr;
};

class PluginsFilesReview : public QWidget {
 public:
  explicit PluginsFilesReview(QWidget* parent = nullptr);

  void setReview(PluginsReview review);

  const std::vector<Banner*>& banners() const { return banners_; }
  PageSection* pluginsSection() const { return plugins_; }

 private:
  std::optional<PluginsReview> review_;
  std::vector<QWidget*> parts_;
  std::vector<Banner*> banners_;
  PageSection* plugins_ = nullptr;
};

class McpOffersCard : public QWidget {
 public:
  explicit McpOffersCard(std::function<void()> takeIn, QWidget* parent = nullptr);

  void set(std::vector<McpAdopt::Offer> offers, bool isWorking);

  // The line under an offer's name: the string values it takes in, and whether it is added.
  static std::string offerLine(const McpAdopt::Offer& offer);

  ActionButton* takeInButton() const { return button_; }
  // The name and line of each offer, in order.
  const std::vector<std::pair<WrappingText*, WrappingText*>>& offerViews() const { return offerViews_; }

 private:
  std::vector<McpAdopt::Offer> offers_;
  QWidget* blocks_;
  ActionButton* button_;
  std::vector<std::pair<WrappingText*, WrappingText*>> offerViews_;
};

}  // namespace qv

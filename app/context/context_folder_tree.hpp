#pragma once
// The tree of a counted repository's folders and files: what reading each would cost, biggest
// first, and for each folder what loads once Claude works in it. A folder's children are built
// only when it is first opened, so the contents of closed folders cost nothing; a folder in which
// a session can start offers "Start here".
//
// The only state is the set of open folders, kept by path while the tree lives: when a new
// report arrives the tree is built again and every folder still in the set opens again. Closing
// a folder keeps the paths of the folders open under it, so reopening it shows them open.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "context/context_records.hpp"
#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"

namespace qv {

// The children of every opened folder as an item model. Subfolders come before files; each
// group is sorted by bytes, largest first, equal sizes keeping the report's order.
class FolderContents final : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Role { pathRole = Qt::UserRole + 1, isFolderRole, bytesRole };

  explicit FolderContents(QObject* parent = nullptr);

  // Replaces the tree with `root`'s; nothing is built below the root's own children.
  void setRoot(ContextFolder root);
  const ContextFolder& root() const { return root_; }

  // The folder at `index`; null for a file or an invalid index.
  const ContextFolder* folderAt(const QModelIndex& index) const;
  const ContextFile* fileAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Node {
    const ContextFolder* folder = nullptr;  // null for a file
    const ContextFile* file = nullptr;
    Node* parent = nullptr;
    int row = 0;
    bool fetched = false;
    std::vector<std::unique_ptr<Node>> children;
  };

  Node* nodeAt(const QModelIndex& index) const;
  void build(Node& node);

  ContextFolder root_;
  std::unique_ptr<Node> top_;
};

// One folder line: the open/close area (chevron, folder symbol, name, file count), what loads
// there, "Start here" where a session can start, and the cost of reading all of it.
class FolderRow final : public QWidget {
  Q_OBJECT

 public:
  FolderRow(const ContextFolder& folder, bool canStart, QWidget* parent = nullptr);

  void setOpen(bool open);
  bool isOpen() const { return open_; }

  QAbstractButton* toggleButton() const { return toggle_; }
  // Null when nothing loads later in the folder.
  Badge* loadsBadge() const { return loads_; }
  // Null where no session can start.
  ActionButton* startButton() const { return start_; }
  QLabel* tokensView() const { return tokens_; }

 Q_SIGNALS:
  void toggled();
  void startRequested();

 private:
  void applyLook();

  QString name_;
  bool open_ = false;
  QAbstractButton* toggle_;
  QLabel* chevron_;
  QLabel* symbol_;
  QLabel* nameView_;
  QLabel* count_;
  Badge* loads_ = nullptr;
  ActionButton* start_ = nullptr;
  QLabel* tokens_;
};

// The tree in a card with padding 8. Its height follows the lines shown, so the page around it
// scrolls; files are painted, folders are `FolderRow`s. Where no folder line offers a control, the
// card itself takes the keyboard's focus (its holder makes it a ringed stop that brings the tree
// into view, `ContextPieces::readStop`).
class FolderTree final : public Card {
  Q_OBJECT

 public:
  using StartIn = std::function<void(const std::string& folder)>;

  explicit FolderTree(StartIn startIn, QWidget* parent = nullptr);

  // Shows `root`; the open folders that are still there open again. An equal root and starts
  // change nothing.
  void setReport(const ContextFolder& root, const std::vector<std::string>& starts);

  QTreeView* view() const { return view_; }
  FolderContents* contents() const { return contents_; }
  const std::set<std::string>& openPaths() const { return open_; }

  // The index of the line of `path` among the lines built; invalid when it is not built.
  QModelIndex indexOf(const std::string& path) const;
  // The folder line of `path`; null when it is not built.
  FolderRow* rowOf(const std::string& path) const;
  // Where the line of `index` starts its content, from the tree's left edge: the depth's
  // indentation, and one step more for a file.
  int leadingOf(const QModelIndex& index) const;
  // Opens or closes the folder of `path` as its open/close area does.
  void toggle(const std::string& path);

 private:
  void rowsBuilt(const QModelIndex& parent, int first, int last);
  void fitHeight();
  int shownHeight(const QModelIndex& parent) const;

  StartIn startIn_;
  std::vector<std::string> starts_;
  std::set<std::string> open_;
  FolderContents* contents_;
  QTreeView* view_;
};

}  // namespace qv

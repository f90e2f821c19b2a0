/*
 * Shows a counted repository's folders and files as a tree whose children are built only when a
 * folder first opens. `FolderContents` wraps a `ContextFolder` report in `Node`s that point into
 * its own copy of the report; `fetchMore` builds one folder's children, folders before files and
 * each group sorted by bytes. `FolderTree` listens for inserted rows, puts a `FolderRow` widget on
 * every folder line and reopens folders whose path is in `open_`; the `FileLines` delegate paints
 * file lines and gives every line its height. `fitHeight` sums the heights of the shown lines so
 * the view never scrolls on its own. The order is: `setReport` resets the model, then fetches the
 * root, and the inserted-rows handler builds and reopens the levels below.
 */
#include "context/context_folder_tree.hpp"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStringList>

#include <algorithm>

#include "context/context_wording.hpp"
#include "kit/code_text.hpp"
#include "kit/symbols.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

// The view's indentation per depth and the extra step a file line gets; `paint` and `leadingOf`
// both use it, so the painted files and the computed leading edges agree.
constexpr int indentStep = 16;
constexpr int linePadding = 4;
constexpr int trailingPadding = 8;
// A folder line holds a small button (24 high); every folder line is as high, with or without.
constexpr int folderLineHeight = 24 + 2 * linePadding;
constexpr int symbolSize = 14;

// Used both to measure `fileLineHeight` and to paint names, so the measured height fits the
// painted text.
QFont fileNameFont() {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(Tokens::FontSize::label));
  return font;
}

QFont figure() { return ContextWording::figureFont(Tokens::FontSize::label, QFont::Medium); }

// The taller of the two fonts' line heights, at least the symbol size, plus padding above and
// below: text 15 and 14 high gives 15, then 15 + 8 = 23.
int fileLineHeight() {
  const int text = std::max(QFontMetrics(fileNameFont()).height(), QFontMetrics(figure()).height());
  return std::max(text, symbolSize) + 2 * linePadding;
}

// A symbol drawn once per name, colour and size: a tree of thousands of lines draws the same few.
QPixmap symbol(std::string_view name, const QColor& tint, int size) {
  // Entries stay for the life of the process; a change of look adds keys for the new tints instead
  // of replacing the old ones.
  static QHash<QString, QPixmap> drawn;
  const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char(' ') +
                      tint.name() + QLatin1Char(' ') + QString::number(size);
  auto found = drawn.find(key);
  // `insert` returns an iterator to the new entry, so the return below reads the pixmap whether it
  // was cached or just drawn.
  if (found == drawn.end()) found = drawn.insert(key, Symbols::icon(name, tint).pixmap(size, size));
  return *found;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  // Clicks pass through the label to the `PlainArea` that holds it, so the whole area reacts.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Inside a button a child would take the button's text role; the tokens set the window text.
  label->setForegroundRole(QPalette::WindowText);
  return label;
}

// The open/close area of a folder line: no chrome, every part of its label reacts to clicks.
class PlainArea final : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // Paints nothing; only the labels inside give the area its look.
  void paintEvent(QPaintEvent*) override {}
};

// No branch marks: a folder line draws its own chevron.
class Lines final : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  // Together with `setRootIsDecorated(false)`, this leaves the chevron in `FolderRow` as the only
  // open/close mark.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

// Paints the file lines; folder lines are widgets, the delegate only gives their height.
class FileLines final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // Width 0: the stretched last section gives the width. The folder height matches `FolderRow`'s
    // fixed height, so the index widget fills its line exactly.
    return {0, index.data(FolderContents::isFolderRole).toBool() ? folderLineHeight : fileLineHeight()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A folder's widget covers its line, so nothing is painted beneath it.
    if (index.data(FolderContents::isFolderRole).toBool()) return;
    painter->save();
    const QRect line = option.rect;
    // `option.rect` starts at the depth's indentation; a file stands one step further in.
    int x = line.left() + indentStep;
    const QColor secondary = Tokens::Colors::secondaryText.current();
    painter->drawPixmap(QRect(x, line.center().y() - symbolSize / 2, symbolSize, symbolSize),
                        symbol("doc", secondary, symbolSize));
    x += symbolSize + 8;

    const QString tokens = ContextWording::tokensOfBytes(index.data(FolderContents::bytesRole).toLongLong());
    painter->setFont(figure());
    const int tokensWidth = textWidth(figure(), tokens);
    // `QRect::right()` is left + width - 1, hence the +1: with line right 399, padding 8 and width
    // 40, the rect spans 352 to 391 and ends 8 before the edge.
    const QRect tokensRect(line.right() - trailingPadding - tokensWidth + 1, line.top(), tokensWidth, line.height());
    painter->setPen(secondary);
    painter->drawText(tokensRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, tokens);

    // Leaves an 8-pixel gap before the figure; clamped at 0 when the figure fills the line, so the
    // name is then elided away.
    const int nameRoom = std::max(0, tokensRect.left() - 8 - x);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Middle elision keeps both the start of the name and its extension.
    const QString shown = fittedText(fileNameFont(), name, nameRoom, Qt::ElideMiddle);
    painter->setFont(fileNameFont());
    painter->setPen(Tokens::Colors::text.current());
    painter->drawText(QRect(x, line.top(), nameRoom, line.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      shown);
    painter->restore();
  }
};

}  // namespace

// FolderContents

FolderContents::FolderContents(QObject* parent) : QAbstractItemModel(parent), top_(std::make_unique<Node>()) {
  // `top_` stands for the root, which is not a line; an invalid index maps to it.
  top_->folder = &root_;
}

void FolderContents::setRoot(ContextFolder root) {
  // Every `Node` points into `root_`, so the old nodes are replaced inside the reset, before the
  // view can read them again.
  beginResetModel();
  root_ = std::move(root);
  top_ = std::make_unique<Node>();
  top_->folder = &root_;
  endResetModel();
}

FolderContents::Node* FolderContents::nodeAt(const QModelIndex& index) const {
  // `index()` stores the child's `Node*` as the internal pointer.
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : top_.get();
}

const ContextFolder* FolderContents::folderAt(const QModelIndex& index) const {
  return index.isValid() ? nodeAt(index)->folder : nullptr;
}

const ContextFile* FolderContents::fileAt(const QModelIndex& index) const {
  return index.isValid() ? nodeAt(index)->file : nullptr;
}

QModelIndex FolderContents::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = nodeAt(parent);
  // Only column 0 exists; rows of a folder that is not fetched are out of range, because it has no
  // built children yet.
  if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderContents::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const Node* up = nodeAt(child)->parent;
  // The top level's parent is `top_`, which is reported as invalid so those lines sit at the
  // view's root.
  if (up == nullptr || up == top_.get()) return {};
  // `row` was set to the node's position when it was appended, and children are only ever
  // appended.
  return createIndex(up->row, 0, const_cast<Node*>(up));
}

int FolderContents::rowCount(const QModelIndex& parent) const {
  return static_cast<int>(nodeAt(parent)->children.size());
}

int FolderContents::columnCount(const QModelIndex&) const { return 1; }

// Answers from the report, not from built nodes, so a folder that is not fetched still counts as
// expandable while `rowCount` is 0.
bool FolderContents::hasChildren(const QModelIndex& parent) const {
  const ContextFolder* folder = nodeAt(parent)->folder;
  return folder != nullptr && (!folder->folders.empty() || !folder->files.empty());
}

bool FolderContents::canFetchMore(const QModelIndex& parent) const {
  const Node* node = nodeAt(parent);
  // A node is fetched at most once until `setRoot` replaces every node.
  return node->folder != nullptr && !node->fetched && hasChildren(parent);
}

void FolderContents::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  Node* node = nodeAt(parent);
  const ContextFolder& folder = *node->folder;
  // Sorted here, per opened folder, over its own children only; the report is left as it is.
  std::vector<const ContextFolder*> folders;
  for (const ContextFolder& each : folder.folders) folders.push_back(&each);
  // Largest first; a stable sort keeps equal sizes in the report's order: folders of 10, 30 and 10
  // bytes become 30, then the first 10, then the second.
  std::ranges::stable_sort(folders, [](const auto* a, const auto* b) { return a->bytes > b->bytes; });
  std::vector<const ContextFile*> files;
  for (const ContextFile& each : folder.files) files.push_back(&each);
  std::ranges::stable_sort(files, [](const auto* a, const auto* b) { return a->bytes > b->bytes; });

  // All children go in as one insertion, rows 0 to n-1; `canFetchMore` has already ensured n is at
  // least 1.
  beginInsertRows(parent, 0, static_cast<int>(folders.size() + files.size()) - 1);
  node->fetched = true;
  auto add = [&](const ContextFolder* subfolder, const ContextFile* file) {
    auto child = std::make_unique<Node>();
    child->folder = subfolder;
    child->file = file;
    child->parent = node;
    // The position in `children`, which `parent()` later reports.
    child->row = static_cast<int>(node->children.size());
    node->children.push_back(std::move(child));
  };
  // Folders go in first: `shownHeight` and `fitHeight` rely on every file following every folder.
  for (const ContextFolder* each : folders) add(each, nullptr);
  for (const ContextFile* each : files) add(nullptr, each);
  endInsertRows();
}

QVariant FolderContents::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = nodeAt(index);
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(node->folder != nullptr ? node->folder->name() : node->file->name());
    case pathRole: return QString::fromStdString(node->folder != nullptr ? node->folder->path : node->file->path);
    case isFolderRole: return node->folder != nullptr;
    case bytesRole:
      // Read back with `toLongLong` by the delegate and by nothing smaller.
      return static_cast<qlonglong>(node->folder != nullptr ? node->folder->bytes : node->file->bytes);
    default: return {};
  }
}

// FolderRow

FolderRow::FolderRow(const ContextFolder& folder, bool canStart, QWidget* parent)
    : QWidget(parent),
      name_(QString::fromStdString(folder.name())),
      toggle_(new PlainArea(this)),
      chevron_(plainLabel({}, Tokens::font(Tokens::FontSize::caption), toggle_)),
      symbol_(plainLabel({}, Tokens::font(Tokens::FontSize::body), toggle_)),
      nameView_(plainLabel(name_, Tokens::font(Tokens::FontSize::body, QFont::Medium), toggle_)),
      count_(plainLabel(ContextWording::fileCount(folder.fileCount),
                        Tokens::font(Tokens::FontSize::caption), toggle_)),
      tokens_(plainLabel(ContextWording::tokensOfBytes(folder.bytes), figure(), this)) {
  toggle_->setCursor(Qt::PointingHandCursor);
  chevron_->setFixedWidth(12);
  chevron_->setAlignment(Qt::AlignCenter);
  // The labels are children of `toggle_`, so the chevron, symbol, name and count together form one
  // clickable area.
  auto* label = new QHBoxLayout(toggle_);
  label->setContentsMargins(0, 0, 0, 0);
  label->setSpacing(8);
  label->addWidget(chevron_);
  label->addWidget(symbol_);
  label->addWidget(nameView_);
  label->addWidget(count_);
  // The line decides nothing itself: `FolderTree::toggle` opens or closes the folder by path and
  // then calls `setOpen`.
  connect(toggle_, &QAbstractButton::clicked, this, &FolderRow::toggled);

  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, linePadding, trailingPadding, linePadding);
  line->setSpacing(8);
  line->addWidget(toggle_);
  // The badge and its tooltip, which joins the paths of `folder.later` with commas, appear only
  // when at least one token loads later.
  if (const std::int64_t later = folder.laterTokens(); later >= 1) {
    loads_ = new Badge(QStringLiteral("Loads ") + ContextWording::number(later), Tone::accent, std::nullopt, this);
    QStringList paths;
    for (const ContextItem& item : folder.later) paths << QString::fromStdString(item.path);
    loads_->setToolTip(QStringLiteral("When Claude works here: ") + paths.join(QStringLiteral(", ")));
    line->addWidget(loads_);
  }
  line->addStretch(1);
  if (canStart) {
    start_ = new ActionButton(QStringLiteral("Start here"), {ActionButtonStyle::Kind::secondary, false, true}, this);
    start_->setToolTip(QStringLiteral("Counts a session started in ") + QString::fromStdString(folder.path) +
                       QLatin1Char('/'));
    connect(start_, &QPushButton::clicked, this, &FolderRow::startRequested);
    line->addWidget(start_);
  }
  line->addWidget(tokens_);
  // Equals `folderLineHeight`, the height the delegate reports for folder lines.
  setFixedHeight(folderLineHeight);
  // Runs `applyLook` again on each change of look, so the cached symbols are fetched in the new
  // tints.
  Tokens::followLook(*this, [this] { applyLook(); });
  setOpen(false);
}

void FolderRow::setOpen(bool open) {
  open_ = open;
  // The name says what a press does: a closed folder "src" reads "Open src".
  toggle_->setAccessibleName((open ? QStringLiteral("Close ") : QStringLiteral("Open ")) + name_);
  applyLook();
}

void FolderRow::applyLook() {
  const QColor secondary = Tokens::Colors::secondaryText.current();
  chevron_->setPixmap(symbol(open_ ? "chevron.down" : "chevron.right", secondary, 10));
  symbol_->setPixmap(symbol("folder", Tokens::Colors::accent.current(), symbolSize));
  Tokens::setTextColor(*nameView_, Tokens::Colors::text);
  Tokens::setTextColor(*count_, Tokens::Colors::secondaryText);
  Tokens::setTextColor(*tokens_, Tokens::Colors::secondaryText);
}

// FolderTree

FolderTree::FolderTree(StartIn startIn, QWidget* parent)
    : Card(new QWidget, 8, parent), startIn_(std::move(startIn)), contents_(new FolderContents(this)),
      view_(new Lines(content())) {
  auto* stack = new QVBoxLayout(content());
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(view_);
  view_->setModel(contents_);
  view_->setItemDelegate(new FileLines(this));
  view_->setHeaderHidden(true);
  view_->header()->setStretchLastSection(true);
  view_->setRootIsDecorated(false);
  view_->setIndentation(indentStep);
  // Only `toggle` opens or closes a folder, which keeps `open_` and the view's expanded state in
  // step.
  view_->setItemsExpandable(false);
  view_->setExpandsOnDoubleClick(false);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setFrameShape(QFrame::NoFrame);
  // The view's height is set by `fitHeight`, so the page around the card does all the scrolling.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setAttribute(Qt::WA_TranslucentBackground);
  view_->viewport()->setAutoFillBackground(false);
  view_->setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
  view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Fires for each `fetchMore`, including those that `rowsBuilt` makes itself, so open folders
  // rebuild level by level.
  connect(contents_, &QAbstractItemModel::rowsInserted, this, &FolderTree::rowsBuilt);
  fitHeight();
}

void FolderTree::setReport(const ContextFolder& root, const std::vector<std::string>& starts) {
  // Skipped only when something is built; a root with no children always goes through the reset
  // again.
  if (root == contents_->root() && starts == starts_ && contents_->rowCount() > 0) return;
  starts_ = starts;
  contents_->setRoot(root);
  // Builds the top level; `rowsBuilt` then reopens the folders in `open_` below it before
  // `fitHeight` measures.
  contents_->fetchMore({});
  fitHeight();
}

void FolderTree::rowsBuilt(const QModelIndex& parent, int first, int last) {
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = contents_->index(row, 0, parent);
    const ContextFolder* folder = contents_->folderAt(index);
    // File lines get no widget; `FileLines` paints them.
    if (folder == nullptr) continue;
    const std::string path = folder->path;
    auto* line = new FolderRow(*folder, std::ranges::find(starts_, path) != starts_.end());
    // The handlers capture the path rather than the index, so they still find the line after a new
    // report rebuilds the tree.
    connect(line, &FolderRow::toggled, this, [this, path] { toggle(path); });
    connect(line, &FolderRow::startRequested, this, [this, path] { startIn_(path); });
    view_->setIndexWidget(index, line);
    // Fetching here triggers `rowsBuilt` again for this folder's children, so open folders nested
    // inside it also reopen.
    if (open_.contains(path)) {
      contents_->fetchMore(index);
      view_->expand(index);
      line->setOpen(true);
    }
  }
}

// Walks down the built levels: at each level it returns the exact match or descends into the
// folder whose path plus "/" starts `path`. For "src/app/x.cpp" it goes through "src" and
// "src/app"; the slash keeps "srcs" from matching.
QModelIndex FolderTree::indexOf(const std::string& path) const {
  QModelIndex parent;
  while (true) {
    QModelIndex next;
    for (int row = 0; row < contents_->rowCount(parent); ++row) {
      const QModelIndex index = contents_->index(row, 0, parent);
      const std::string here = index.data(FolderContents::pathRole).toString().toStdString();
      if (here == path) return index;
      if (contents_->folderAt(index) != nullptr && path.starts_with(here + "/")) {
        next = index;
        break;
      }
    }
    if (!next.isValid()) return {};
    parent = next;
  }
}

FolderRow* FolderTree::rowOf(const std::string& path) const {
  return qobject_cast<FolderRow*>(view_->indexWidget(indexOf(path)));
}

// Counts the parents for the depth: a file two levels deep starts at 2 * 16 + 16 = 48.
int FolderTree::leadingOf(const QModelIndex& index) const {
  int depth = 0;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++depth;
  return depth * view_->indentation() + (contents_->folderAt(index) != nullptr ? 0 : indentStep);
}

void FolderTree::toggle(const std::string& path) {
  const QModelIndex index = indexOf(path);
  if (!index.isValid()) return;
  FolderRow* line = rowOf(path);
  // `erase` doubles as the membership test: a count above 0 means the folder was open.
  if (open_.erase(path) > 0) {
    // Collapsing keeps the built children, and the paths open under this folder stay in `open_`.
    view_->collapse(index);
    if (line != nullptr) line->setOpen(false);
  } else {
    open_.insert(path);
    // Does nothing when the folder was fetched before, for example when it is opened a second
    // time.
    contents_->fetchMore(index);
    view_->expand(index);
    if (line != nullptr) line->setOpen(true);
  }
  fitHeight();
}

// Sums the shown lines, going into expanded folders: two folders (32 each), one open with three
// files, then four files gives 64 + 7 file lines.
int FolderTree::shownHeight(const QModelIndex& parent) const {
  int height = 0;
  const int lines = contents_->rowCount(parent);
  for (int row = 0; row < lines; ++row) {
    const QModelIndex index = contents_->index(row, 0, parent);
    if (contents_->folderAt(index) == nullptr) {
      // The rest are files, all of one height.
      height += (lines - row) * fileLineHeight();
      break;
    }
    height += folderLineHeight;
    if (view_->isExpanded(index)) height += shownHeight(index);
  }
  return height;
}

void FolderTree::fitHeight() {
  // The view is exactly as tall as its lines, so it never scrolls internally.
  view_->setFixedHeight(shownHeight({}));
  // Folders come first: without one at the top, no line holds a control, and the card itself is
  // the keyboard's stop.
  const bool folders = contents_->rowCount() > 0 && contents_->folderAt(contents_->index(0, 0)) != nullptr;
  setFocusPolicy(folders ? Qt::NoFocus : Qt::TabFocus);
}

}  // namespace qv

#include "shell/sidebar.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include "kit/buttons.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/scrolling.hpp"
#include "kit/symbols.hpp"
#include "kit/tab_order.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

// The role of a place row's symbol name; the row draws it in the colour of its state.
constexpr int symbolRole = Qt::UserRole + 2;

// Where the rows' highlight begins and ends, from the column's edges, and where their symbols
// and the section titles begin inside it, as desktop sidebars lay them out.
const int highlightInset = px(Tokens::Space::s) - 2;
const int contentInset = highlightInset + px(Tokens::Space::s);
const int rowHeight = 30;
const int symbolSide = 16;
const double highlightRadius = 6;

QFont sectionFont() { return Tokens::font(Tokens::FontSize::caption, QFont::DemiBold); }
QFont rowFont() { return Tokens::font(Tokens::FontSize::body); }

QStandardItem* section(const QString& title) {
  auto* item = new QStandardItem(title);
  item->setFlags(Qt::ItemIsEnabled);
  item->setFont(sectionFont());
  return item;
}

QStandardItem* place(const QString& title, std::string_view symbol, const Destination& destination) {
  // The row draws its symbol in the colour of its state and of the look.
  auto* item = new QStandardItem(title);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setFont(rowFont());
  item->setData(QVariant::fromValue(destination), Sidebar::destinationRole);
  item->setData(QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())), symbolRole);
  return item;
}

// The keyboard's ring on a row's rounded highlight `shape`, `inset` inside its edge.
void drawRing(QPainter& painter, const QRectF& shape, const QColor& colour, double inset) {
  painter.setPen(QPen(colour, 2));
  painter.setBrush(Qt::NoBrush);
  const double radius = highlightRadius - inset + 0.5;
  painter.drawRoundedRect(shape.adjusted(inset, inset, -inset, -inset), radius, radius);
}

// A flat button in the secondary text colour with a plus before its title, `inset` from the
// leading edge. Focused from the keyboard it shows the rounded accent ring of the list's rows,
// `ringInset` from its sides, where the rows' highlight stands.
class PlusButton final : public QPushButton {
 public:
  PlusButton(const QString& title, double fontSize, QFont::Weight weight, int inset, int ringInset, int padding = 0)
      : QPushButton(title), ringInset_(ringInset) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(Tokens::font(fontSize, weight));
    const auto applyLook = [this, inset, padding] {
      setIcon(Symbols::icon("plus", Tokens::Colors::secondaryText.current()));
      setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; outline: none; "
                                   "background: transparent; padding: %1px %2px; color: %3; }")
                        .arg(padding)
                        .arg(inset)
                        .arg(Tokens::Colors::secondaryText.current().name()));
    };
    applyLook();
    Tokens::followLook(*this, applyLook);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!showsKeyboardFocus(*this)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawRing(painter, QRectF(rect()).adjusted(ringInset_, 1, -ringInset_, -1), Tokens::Colors::accent.current(), 1.5);
  }

 private:
  int ringInset_;
};

// Draws the list as desktop sidebars are drawn: section titles set in from the top and the
// leading edge, rows with room around them, the chosen row on a rounded accent highlight with
// its symbol and title in the colour on the accent, and no square focus rectangle: the current
// row shows a rounded ring while the keyboard has brought the focus to the list. The two columns
// of a row (title, count) share one highlight and one ring.
class SidebarRows final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.parent().isValid()) {
      const int above = index.row() == 0 ? px(Tokens::Space::s) : px(Tokens::Space::l);
      return {0, above + QFontMetrics(sectionFont()).height() + px(Tokens::Space::xs)};
    }
    if (index.column() == 1) {
      const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
      QWidget* count = view != nullptr ? view->indexWidget(index) : nullptr;
      return {count != nullptr ? count->sizeHint().width() : 0, rowHeight};
    }
    const int title = textWidth(rowFont(), index.data().toString());
    return {contentInset + symbolSide + px(Tokens::Space::s) + title + contentInset, rowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    if (!index.parent().isValid()) {
      painter->setFont(sectionFont());
      painter->setPen(Tokens::Colors::secondaryText.current());
      painter->drawText(titleRect(cell, index), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                        shownTitle(cell, index));
      painter->restore();
      return;
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // One rounded shape over both columns: each column draws its part of it.
    const int reach = static_cast<int>(2 * highlightRadius);
    const QRect shape = index.column() == 0 ? cell.adjusted(highlightInset, 1, reach, -1)
                                            : cell.adjusted(-reach, 1, -highlightInset, -1);
    if (Sidebar::destinationOf(index) && (selected || hovered)) {
      QPainterPath path;
      path.addRoundedRect(QRectF(shape), highlightRadius, highlightRadius);
      painter->setClipRect(cell);
      painter->fillPath(path, (selected ? Tokens::Colors::accent : Tokens::Colors::border).current());
      painter->setClipping(false);
    }
    if (Sidebar::destinationOf(index) && showsKeyboardFocusAt(option, index)) {
      // The ring of the action buttons, inside the highlight on the chosen row.
      painter->setClipRect(cell);
      drawRing(*painter, QRectF(shape), (selected ? Tokens::Colors::onAccent : Tokens::Colors::accent).current(),
               selected ? 2.5 : 1.5);
      painter->setClipping(false);
    }
    if (index.column() == 0) {
      const QString symbol = index.data(symbolRole).toString();
      const QColor tint = (selected ? Tokens::Colors::onAccent : Tokens::Colors::accent).current();
      if (!symbol.isEmpty()) {
        const QRect place(cell.left() + contentInset, cell.center().y() - symbolSide / 2 + 1, symbolSide, symbolSide);
        Symbols::icon(symbol.toStdString(), tint).paint(painter, place);
      }
      painter->setFont(rowFont());
      painter->setPen((selected ? Tokens::Colors::onAccent : Tokens::Colors::text).current());
      painter->drawText(titleRect(cell, index), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        shownTitle(cell, index));
    }
    painter->restore();
  }

  // A title cut with "…" shows whole as the tooltip.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() == QEvent::ToolTip && index.column() == 0 && shownTitle(option.rect, index) != title(index)) {
      QToolTip::showText(event->globalPos(), title(index), view->viewport(), option.rect);
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 private:
  static QString title(const QModelIndex& index) { return index.data().toString(); }
  static bool isSection(const QModelIndex& index) { return !index.parent().isValid(); }

  // Where a row's title stands in its cell: after the symbol of a place.
  static QRect titleRect(const QRect& cell, const QModelIndex& index) {
    if (isSection(index)) return cell.adjusted(contentInset, 0, -contentInset, -px(Tokens::Space::xs));
    int left = cell.left() + contentInset;
    if (!index.data(symbolRole).toString().isEmpty()) left += symbolSide + px(Tokens::Space::s);
    return QRect(left, cell.top(), cell.right() - left - px(Tokens::Space::xs), cell.height());
  }

  // The title as it fits in its cell.
  static QString shownTitle(const QRect& cell, const QModelIndex& index) {
    return fittedText(isSection(index) ? sectionFont() : rowFont(), title(index), titleRect(cell, index).width());
  }

  // Whether the row of `index` is the list's current one while the keyboard brought the focus
  // to the list: both columns of the row draw the ring.
  static bool showsKeyboardFocusAt(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view == nullptr || !showsKeyboardFocus(*view)) return false;
    const QModelIndex current = view->currentIndex();
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
  }
};

// The invitations count at the end of its row, set in from the edge as the titles are.
QWidget* countCell(std::size_t count) {
  auto* cell = new QWidget;
  cell->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(px(Tokens::Space::xs), 0, contentInset, 0);
  line->addWidget(new Badge(QString::number(count), Tone::neutral), 0, Qt::AlignRight | Qt::AlignVCenter);
  return cell;
}

}  // namespace

Sidebar::Sidebar(std::shared_ptr<AppModel> app, Navigation& navigation, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), navigation_(navigation) {
  model_ = new QStandardItemModel(this);
  list_ = new QTreeView;
  list_->setModel(model_);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setIndentation(0);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setIconSize(QSize(symbolSide, symbolSide));
  list_->setUniformRowHeights(false);
  list_->setItemDelegate(new SidebarRows(list_));
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  // The rows draw their own highlight; the view's own would lie square under it.
  const auto applyLook = [this] {
    QPalette palette = list_->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, QPalette::Highlight, Qt::transparent);
    }
    list_->setPalette(palette);
    list_->viewport()->update();
  };
  applyLook();
  Tokens::followLook(*list_, applyLook);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionMade(); });
  // The list scrolls to a "New project" button the keyboard comes to.
  followKeyboardFocus();

  // Its title stands 16 in from the column's sides and 12 from the bar's edges; the button
  // reaches out to where the rows' highlight stands, so its ring has room around the title.
  const int side = static_cast<int>(Tokens::Space::l);
  const int edge = static_cast<int>(Tokens::Space::m);
  const int room = static_cast<int>(Tokens::Space::xs);
  newOrganization_ = new PlusButton(QStringLiteral("New organization"), Tokens::FontSize::label, QFont::Medium,
                                    side - highlightInset, 0, room);
  connect(newOrganization_, &QPushButton::clicked, this, [this] { navigation_.setSheet(Sheet::newOrganization()); });
  auto* bar = new QWidget;
  auto* barLayout = new QVBoxLayout(bar);
  barLayout->setContentsMargins(highlightInset, edge - room, highlightInset, edge - room);
  barLayout->addWidget(newOrganization_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(list_, 1);
  layout->addWidget(new RowDivider);
  layout->addWidget(bar);

  connect(app_.get(), &ObservableModel::changed, this, [this] { follow(); });
  connect(&navigation_, &ObservableModel::changed, this, [this] {
    select();
    presentSheets();
  });
  follow();
  presentSheets();
}

std::optional<Destination> Sidebar::destinationOf(const QModelIndex& index) {
  const QVariant value = index.siblingAtColumn(0).data(destinationRole);
  if (!value.isValid()) return std::nullopt;
  return value.value<Destination>();
}

void Sidebar::follow() {
  if (!workspace_.follow(app_->workspace(), this, [this] {
        rebuild();
        presentSheets();
      })) {
    return;
  }
  rebuild();
}

void Sidebar::rebuild() {
  const WorkspaceModel& workspace = *workspace_;
  selecting_ = true;
  model_->clear();
  model_->setColumnCount(2);
  newProjectButtons_.clear();

  auto* you = section(QStringLiteral("You"));
  you->appendRow({place(QStringLiteral("My settings"), "slider.horizontal.3", Destination::mySettings()),
                  new QStandardItem});
  const std::size_t invitations = workspace.invitations().size();
  QStandardItem* badgeCell = nullptr;
  if (invitations > 0) {
    badgeCell = new QStandardItem;
    badgeCell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    you->appendRow({place(QStringLiteral("Invitations"), "envelope", Destination::invitations()), badgeCell});
  }
  model_->appendRow({you, new QStandardItem});

  std::vector<std::pair<QStandardItem*, QPushButton*>> buttons;
  for (const Organization& organization : workspace.organizations()) {
    // Names come from outside: a model item shows them as plain text.
    auto* header = section(QString::fromStdString(organization.name));
    header->appendRow({place(QStringLiteral("Settings"), "building.2", Destination::organizationSettings(organization.id)),
                       new QStandardItem});
    header->appendRow(
        {place(QStringLiteral("Members"), "person.2", Destination::members(organization.id)), new QStandardItem});
    if (const auto found = workspace.projects().find(organization.id); found != workspace.projects().end()) {
      for (const Project& project : found->second) {
        header->appendRow(
            {place(QString::fromStdString(project.name), "folder", Destination::project(project.id)), new QStandardItem});
      }
    }
    const std::optional<MemberRole> role = workspace.roleInOrganization(organization.id);
    if (role == MemberRole::admin || role == MemberRole::owner) {
      auto* cell = new QStandardItem;
      cell->setFlags(Qt::ItemIsEnabled);
      header->appendRow({cell, new QStandardItem});
      auto* button = new PlusButton(QStringLiteral("New project"), Tokens::FontSize::body, QFont::Normal, contentInset,
                                    highlightInset);
      button->setAccessibleName(QStringLiteral("New project in ") + QString::fromStdString(organization.name));
      const UUID id = organization.id;
      connect(button, &QPushButton::clicked, this, [this, id] { navigation_.setSheet(Sheet::newProject(id)); });
      buttons.emplace_back(cell, button);
      newProjectButtons_.emplace_back(id, button);
    }
    model_->appendRow({header, new QStandardItem});
  }

  auto* connections = section(QStringLiteral("Connections"));
  connections->appendRow(
      {place(QStringLiteral("GitHub accounts"), "link", Destination::gitHubAccounts()), new QStandardItem});
  connections->appendRow(
      {place(QStringLiteral("Account"), "person.crop.circle", Destination::account()), new QStandardItem});
  model_->appendRow({connections, new QStandardItem});

  list_->expandAll();
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  if (badgeCell) list_->setIndexWidget(badgeCell->index(), countCell(invitations));
  std::vector<QWidget*> stops;
  for (const auto& [cell, button] : buttons) {
    list_->setFirstColumnSpanned(cell->row(), cell->parent()->index(), true);
    list_->setIndexWidget(cell->index(), button);
    stops.push_back(button);
  }
  // The buttons join the window's focus chain as they are made, after the page beside the
  // sidebar: the keyboard meets the sidebar's stops together, as they read, the list, its
  // buttons top to bottom, then "New organization" under it.
  stops.push_back(newOrganization_);
  chainAfter(*list_, stops);
  for (int row = 0; row < model_->rowCount(); ++row) list_->setFirstColumnSpanned(row, QModelIndex(), true);
  selecting_ = false;
  select();
}

QModelIndex Sidebar::indexOf(const Destination& destination) const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QModelIndex header = model_->index(row, 0);
    for (int child = 0; child < model_->rowCount(header); ++child) {
      const QModelIndex index = model_->index(child, 0, header);
      if (destinationOf(index) == destination) return index;
    }
  }
  return {};
}

QPushButton* Sidebar::newProjectButton(const UUID& organizationId) const {
  for (const auto& [id, button] : newProjectButtons_) {
    if (id == organizationId) return button;
  }
  return nullptr;
}

void Sidebar::select() {
  const std::optional<Destination>& destination = navigation_.destination();
  const QModelIndex index = destination ? indexOf(*destination) : QModelIndex();
  selecting_ = true;
  if (index.isValid()) {
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  } else {
    list_->selectionModel()->clearSelection();
  }
  selecting_ = false;
}

void Sidebar::selectionMade() {
  if (selecting_) return;
  const QModelIndexList chosen = list_->selectionModel()->selectedRows();
  // Deselecting leaves the place as it is.
  if (chosen.isEmpty()) {
    select();
    return;
  }
  if (const auto destination = destinationOf(chosen.first())) {
    navigation_.show(*destination);
  }
  select();
}

void Sidebar::presentSheets() {
  const std::optional<Sheet>& sheet = navigation_.sheet();
  const bool organizationWanted = sheet == Sheet::newOrganization();
  if (organizationWanted && !organizationSheet_) {
    auto* dialog = new NewOrganizationSheet(
        workspace_.model(),
        [navigation = QPointer<Navigation>(&navigation_)](const Organization& created) {
          if (navigation) navigation->show(Destination::organizationSettings(created.id));
        },
        window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this,
            [this] { navigation_.setPresented(Sheet::newOrganization(), false); });
    organizationSheet_ = dialog;
    dialog->show();
  } else if (!organizationWanted && organizationSheet_) {
    QPointer<NewOrganizationSheet> closing = organizationSheet_;
    organizationSheet_ = nullptr;
    closing->close();
  }

  // The organization is looked up on every read: one the person no longer belongs to shows no
  // sheet and leaves `sheet` as it is.
  std::optional<Organization> organization;
  if (sheet && sheet->kind == Sheet::Case::newProject) {
    const auto& organizations = workspace_->organizations();
    const auto found = std::ranges::find(organizations, sheet->id, &Organization::id);
    if (found != organizations.end()) organization = *found;
  }
  if (projectSheet_ && (!organization || projectSheet_->property("organization").toString() !=
                                             QString::fromStdString(organization->id.text()))) {
    QPointer<NewProjectSheet> closing = projectSheet_;
    projectSheet_ = nullptr;
    closing->close();
  }
  if (organization && !projectSheet_) {
    auto* dialog = new NewProjectSheet(
        workspace_.model(), *organization,
        [navigation = QPointer<Navigation>(&navigation_)](const Project& created) {
          if (navigation) navigation->show(Destination::project(created.id));
        },
        window());
    dialog->setProperty("organization", QString::fromStdString(organization->id.text()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
      // Closed here because the navigation moved on: it already names what comes next.
      if (projectSheet_ != dialog) return;
      projectSheet_ = nullptr;
      // Closing clears only a new-project sheet; another sheet set meanwhile stays.
      const auto& now = navigation_.sheet();
      if (now && now->kind == Sheet::Case::newProject) navigation_.setSheet(std::nullopt);
    });
    projectSheet_ = dialog;
    dialog->show();
  }
}

}  // namespace qv

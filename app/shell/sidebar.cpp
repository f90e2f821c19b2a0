#include "shell/sidebar.hpp"

#include <QHeaderView>
#include <QVBoxLayout>

#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/symbols.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

QStandardItem* section(const QString& title) {
  auto* item = new QStandardItem(title);
  item->setFlags(Qt::ItemIsEnabled);
  QFont font = Tokens::font(Tokens::FontSize::caption, QFont::DemiBold);
  item->setFont(font);
  item->setForeground(Tokens::Colors::secondaryText.current());
  return item;
}

QStandardItem* place(const QString& title, std::string_view symbol, const Destination& destination) {
  auto* item = new QStandardItem(Symbols::icon(symbol, Tokens::Colors::accent.current()), title);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setData(QVariant::fromValue(destination), Sidebar::destinationRole);
  return item;
}

// A flat button in the secondary text colour with a plus before its title.
QPushButton* plusButton(const QString& title, double fontSize, QFont::Weight weight) {
  auto* button = new QPushButton(Symbols::icon("plus", Tokens::Colors::secondaryText.current()), title);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(Tokens::font(fontSize, weight));
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; "
                                       "padding: 0px; color: %1; }")
                            .arg(Tokens::Colors::secondaryText.current().name()));
  return button;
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
  list_->setIconSize(QSize(16, 16));
  list_->setUniformRowHeights(false);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionMade(); });

  newOrganization_ = plusButton(QStringLiteral("New organization"), Tokens::FontSize::label, QFont::Medium);
  connect(newOrganization_, &QPushButton::clicked, this, [this] { navigation_.setSheet(Sheet::newOrganization()); });
  auto* bar = new QWidget;
  auto* barLayout = new QVBoxLayout(bar);
  const int side = static_cast<int>(Tokens::Space::l);
  const int edge = static_cast<int>(Tokens::Space::m);
  barLayout->setContentsMargins(side, edge, side, edge);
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
      auto* button = plusButton(QStringLiteral("New project"), Tokens::FontSize::body, QFont::Normal);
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
  if (badgeCell) {
    auto* badge = new Badge(QString::number(invitations), Tone::neutral);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    list_->setIndexWidget(badgeCell->index(), badge);
  }
  for (const auto& [cell, button] : buttons) {
    list_->setFirstColumnSpanned(cell->row(), cell->parent()->index(), true);
    list_->setIndexWidget(cell->index(), button);
  }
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

#include "editor/catalog_sheet.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "kit/buttons.hpp"
#include "kit/code_text.hpp"
#include "kit/fields.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"

namespace qv {

namespace {

int px(double length) { return static_cast<int>(length); }

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string_view typeWording(CatalogSetting::ValueType type) {
  using enum CatalogSetting::ValueType;
  switch (type) {
    case boolean: return "true or false";
    case string: return "text";
    case number: return "number";
    case array: return "list";
    case object: return "object";
    case stringOrArray: return "text or list";
    case objectOrFalse: return "object or false";
    case any: return "any value";
    case command: return "command";
  }
  return "any value";
}

// The list is this tall; sections are made while they lie within one more such height below it.
constexpr int listHeight = 512;

struct CatalogItem {
  std::string id;  // the setting's key
  CatalogSetting setting;
};

// One setting: its key and summary, the documentation link when it has one, and "Add".
QWidget* catalogRow(const CatalogSetting& setting, const OpenAddress& open, std::function<void()> add) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(Tokens::Space::s));

  auto* texts = new QVBoxLayout;
  texts->setSpacing(px(Tokens::Space::xxs));
  QFont keyFont = codeFont();
  keyFont.setPixelSize(px(Tokens::FontSize::label));
  texts->addWidget(plainTextLabel(qt(setting.key), keyFont, Tokens::Colors::text));
  texts->addWidget(plainTextLabel(qt(catalogSummary(setting)), Tokens::font(Tokens::FontSize::caption),
                                  Tokens::Colors::secondaryText, true));
  layout->addLayout(texts, 1);
  layout->addSpacing(px(Tokens::Space::s));

  if (setting.docs) {
    auto* docs = new TextLinkButton(QStringLiteral("Documentation"));
    docs->setFont(Tokens::font(Tokens::FontSize::caption));
    const QUrl address(qt(*setting.docs));
    QObject::connect(docs, &QPushButton::clicked, docs, [open, address] { open(address); });
    layout->addWidget(docs, 0, Qt::AlignVCenter);
  }
  auto* addButton = new ActionButton(QStringLiteral("Add"), {ActionButtonStyle::Kind::secondary, false, true});
  addButton->setAccessibleName(QStringLiteral("Add ") + qt(setting.key));
  QObject::connect(addButton, &QPushButton::clicked, addButton, std::move(add));
  layout->addWidget(addButton, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

std::string catalogSummary(const CatalogSetting& setting) {
  std::vector<std::string> parts{std::string(typeWording(setting.type))};
  if (setting.values && !setting.values->empty()) {
    const auto& values = *setting.values;
    std::string shown;
    for (std::size_t index = 0; index < std::min<std::size_t>(values.size(), 4); ++index) {
      if (index > 0) shown += ", ";
      shown += values[index];
    }
    if (values.size() > 4) shown += ", \u2026";
    parts.push_back(std::move(shown));
  }
  if (setting.requiresTrust.value_or(false)) parts.emplace_back("applies once the folder is trusted");
  std::string summary;
  for (const auto& part : parts) {
    if (!summary.empty()) summary += " \u00B7 ";
    summary += part;
  }
  return summary;
}

// A topic's name over its settings as rows. It starts as an empty stand-in of about its height
// and gets its rows when `make` is called.
class CatalogSheet::TopicSection : public QWidget {
 public:
  TopicSection(CatalogTopic topic, CatalogSheet& sheet) : topic_(std::move(topic)), sheet_(sheet) {
    // A row is about three lines of text and its insets high.
    setFixedHeight(px(Tokens::FontSize::label) + px(Tokens::Space::s) +
                   static_cast<int>(topic_.settings.size()) * 58);
  }

  const CatalogTopic& topic() const { return topic_; }
  bool isMade() const { return made_; }

  void make() {
    if (made_) return;
    made_ = true;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(Tokens::Space::s));
    column->addWidget(plainTextLabel(qt(topic_.name), Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                     Tokens::Colors::secondaryText));
    std::vector<CatalogItem> items;
    for (const auto& setting : topic_.settings) items.push_back({setting.key, setting});
    CatalogSheet& sheet = sheet_;
    column->addWidget(new Rows<CatalogItem>(std::move(items), [&sheet](const CatalogItem& item) {
      return catalogRow(item.setting, sheet.open_, [&sheet, setting = item.setting] { sheet.add(setting); });
    }));
  }

 private:
  CatalogTopic topic_;
  CatalogSheet& sheet_;
  bool made_ = false;
};

CatalogSheet::CatalogSheet(std::shared_ptr<LayerEditorModel> model, OpenAddress open, QWidget* parent)
    : CatalogSheet(std::move(model), std::move(open), new QWidget, parent) {}

CatalogSheet::CatalogSheet(std::shared_ptr<LayerEditorModel> model, OpenAddress open, QWidget* content,
                           QWidget* parent)
    : SheetFrame(QStringLiteral("Add a setting"),
                 QStringLiteral("Settings of Claude Code that have an effect here. Each is added with a value "
                                "to start from."),
                 576, content, parent),
      model_(std::move(model)),
      open_(std::move(open)),
      render_(new QueuedRender(this, [this] { render(); })),
      scroll_(new QScrollArea),
      column_(new QVBoxLayout) {
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(px(Tokens::Space::l));

  auto* box = new FieldBox;
  search_ = box->lineEdit();
  search_->setPlaceholderText(QStringLiteral("Search by name or topic"));
  search_->setAccessibleName(QStringLiteral("Search"));
  stack->addWidget(box);

  auto* list = new QWidget;
  list->setLayout(column_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(px(Tokens::Space::l));
  column_->addStretch(1);
  scroll_->setWidget(list);
  scroll_->setWidgetResizable(true);
  scrollVertically(*scroll_);
  scroll_->setFixedHeight(listHeight);
  // Its buttons take the focus, and the list follows them; the list itself is no stop.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  stack->addWidget(scroll_);

  connect(search_, &QLineEdit::textChanged, render_, &QueuedRender::request);
  connect(model_.get(), &ObservableModel::changed, render_, &QueuedRender::request);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CatalogSheet::makeSectionsInView);
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CatalogSheet::makeSectionsInView);
  renderNow();
}

QStringList CatalogSheet::topicNames() const {
  QStringList names;
  for (const auto* section : sections_) names << qt(section->topic().name);
  return names;
}

int CatalogSheet::madeSections() const {
  return static_cast<int>(std::count_if(sections_.begin(), sections_.end(),
                                        [](const TopicSection* section) { return section->isMade(); }));
}

void CatalogSheet::render() {
  Shown next{model_->catalogTopics(search_->text().toStdString())};
  next.nothingMatches = next.topics.empty() && !search_->text().isEmpty();
  if (shown_ == next) return;
  shown_ = std::move(next);

  for (auto* section : sections_) delete section;
  sections_.clear();
  delete empty_;
  empty_ = nullptr;
  if (shown_->topics.empty()) {
    empty_ = plainTextLabel(shown_->nothingMatches
                                ? QStringLiteral("No setting matches.")
                                : QStringLiteral("Every setting that has an effect here is in the text already."),
                            Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true);
    column_->insertWidget(0, empty_);
  }
  for (const auto& topic : shown_->topics) {
    auto* section = new TopicSection(topic, *this);
    column_->insertWidget(column_->count() - 1, section);
    sections_.push_back(section);
  }
  scroll_->verticalScrollBar()->setValue(0);
  // After the layout the new sections asked for.
  QMetaObject::invokeMethod(this, &CatalogSheet::makeSectionsInView, Qt::QueuedConnection);
}

void CatalogSheet::makeSectionsInView() {
  // The list is laid out first, so each section (a stand-in of its estimated height until it
  // is made) stands where it will be seen.
  if (!isVisible()) return;  // nothing is laid out before the sheet is up
  QWidget* list = scroll_->widget();
  QCoreApplication::sendPostedEvents(list, QEvent::LayoutRequest);
  column_->setGeometry(list->rect());
  const int top = scroll_->verticalScrollBar()->value();
  const QRect near(0, top - listHeight, list->width(), 3 * listHeight);
  for (auto* section : sections_) {
    if (!section->isMade() && section->geometry().intersects(near)) section->make();
  }
}

void CatalogSheet::showEvent(QShowEvent* event) {
  SheetFrame::showEvent(event);
  // After the layout the show asked for.
  QMetaObject::invokeMethod(this, &CatalogSheet::makeSectionsInView, Qt::QueuedConnection);
}

void CatalogSheet::add(const CatalogSetting& setting) {
  model_->addSetting(setting);
  accept();
}

}  // namespace qv

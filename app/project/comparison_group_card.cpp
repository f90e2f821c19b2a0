/*
 * Builds a comparison card. The constructor writes the count line and the names, adds a take-all
 * button when at least two values lie outside the layers, and cuts the group's entries into
 * sections, each made into a SettingSection with a RowDivider between them. A SettingSection shows
 * a key path and one row per value: a value the layers hold gets a badge, and any other gets a
 * take link when take is set. setWorking on the card passes the working flag to the take-all
 * button and to each section's links.
 */
#include "project/comparison_group_card.hpp"

#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/code_text.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "project/project_parts.hpp"

namespace qv {

namespace {

using Entry = RepositoryComparison::Entry;
using ProjectParts::column;
using ProjectParts::qtext;

// The pixel size is cut to an int, so 12.5 becomes 12.
QFont monospaced(double pixelSize) {
  QFont font = codeFont();
  font.setPixelSize(static_cast<int>(pixelSize));
  return font;
}

// Joins the keys with dots, so {"a", "b"} becomes "a.b"; an empty path gives an empty string.
QString joinedPath(const KeyPath& path) {
  QStringList keys;
  for (const std::string& key : path) keys << qtext(key);
  return keys.join(QLatin1Char('.'));
}

}  // namespace

ComparisonWording ComparisonWording::repositories() {
  return {
      .things = "repositories",
      .one = "In the one repository",
      .addAll = "Add all to the project",
      .add = "Add to the project",
      .helpAll = "Every repository has it already, so no file changes. From then on the project keeps it.",
      .helpSome = "The project writes it to every repository, also to those that do not have it now.",
      .held = "The settings of the project or the organization hold it already",
  };
}

// SettingSection

SettingSection::SettingSection(std::vector<Entry> section, const ComparisonWording& wording,
                               const ComparisonTake& take, const QString& help, bool isWorking, QWidget* parent)
    : QWidget(parent) {
  auto* stack = column(this, 4);
  // Relies on a non-empty section; the key comes from the first entry, which every entry of the
  // section shares.
  key_ = plainTextLabel(joinedPath(section.front().path), monospaced(Tokens::FontSize::label), Tokens::Colors::text,
                        false, this);
  key_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // Builds one value line and records its widgets in rows_, in entry order, so setWorking can
  // reach every link later.
  auto makeRow = [&](const Entry& entry) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    Row row;
    row.value = new WrappingText(qtext(entry.value.formatDefault()), this);
    row.value->setFont(monospaced(Tokens::FontSize::caption));
    Tokens::setTextColor(*row.value, Tokens::Colors::secondaryText);
    line->addWidget(row.value, 1, Qt::AlignTop);
    if (entry.inLayers) {
      row.badge = new Badge(QStringLiteral("In Quorvalent"), Tone::success, "checkmark", this);
      row.badge->setToolTip(qtext(wording.held));
      line->addWidget(row.badge, 0, Qt::AlignTop);
    } else if (take) {
      row.add = new TextLinkButton(qtext(wording.add), this);
      row.add->setToolTip(help);
      row.add->setEnabled(!isWorking);
      // The link keeps its own copy of the entry, so it can still take it after the section's
      // vector is gone.
      Entry taken = entry;
      taken.inLayers = false;
      connect(row.add, &QPushButton::clicked, this, [take, taken] { take({taken}); });
      line->addWidget(row.add, 0, Qt::AlignTop);
    }
    rows_.push_back(row);
    return line;
  };

  // List items put the key on its own line with each value indented by 16; any other section has
  // one entry, shown beside its key.
  if (section.front().isItem) {
    stack->addWidget(key_);
    for (const Entry& entry : section) {
      auto* line = makeRow(entry);
      line->setContentsMargins(16, 0, 0, 0);
      stack->addLayout(line);
    }
  } else {
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(key_, 0, Qt::AlignTop);
    line->addLayout(makeRow(section.front()), 1);
    stack->addLayout(line);
  }
}

void SettingSection::setWorking(bool working) {
  for (const Row& row : rows_) {
    if (row.add != nullptr) row.add->setEnabled(!working);
  }
}

// ComparisonGroupCard

std::vector<std::vector<Entry>> ComparisonGroupCard::sections(const RepositoryComparison::Group& group) {
  std::vector<std::vector<Entry>> sections;
  // An item joins the first earlier section of items with the same path; anything else starts a
  // new section. For example, items a and c at path p and a plain value b at q, in the order a, b,
  // c, give [[a, c], [b]].
  for (const Entry& entry : group.entries) {
    if (entry.isItem) {
      const auto same = std::ranges::find_if(sections, [&](const std::vector<Entry>& section) {
        return section.front().isItem && section.front().path == entry.path;
      });
      if (same != sections.end()) {
        same->push_back(entry);
        continue;
      }
    }
    sections.push_back({entry});
  }
  return sections;
}

ComparisonGroupCard::ComparisonGroupCard(RepositoryComparison::Group group, int of, ComparisonWording wording,
                                         ComparisonTake take, bool isWorking, QWidget* parent)
    : Card(new QWidget, 16, parent) {
  auto* stack = column(content(), 12);
  const int held = static_cast<int>(group.names.size());
  // The group is everywhere when its place count equals the number of places compared.
  const bool everywhere = held == of;
  const QString help = qtext(everywhere ? wording.helpAll : wording.helpSome);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QString count;
  // One compared place uses wording.one. Otherwise 3 of 3 reads "In all 3 repositories" and 2 of 5
  // reads "In 2 of 5 repositories".
  if (of == 1) {
    count = qtext(wording.one);
  } else if (everywhere) {
    count = QStringLiteral("In all %1 %2").arg(of).arg(qtext(wording.things));
  } else {
    count = QStringLiteral("In %1 of %2 %3").arg(held).arg(of).arg(qtext(wording.things));
  }
  count_ = plainTextLabel(count, Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true);
  QStringList names;
  for (const std::string& name : group.names) names << qtext(name);
  names_ = plainTextLabel(names.join(QStringLiteral(", ")), Tokens::font(Tokens::FontSize::body, QFont::Medium),
                          Tokens::Colors::text, true);
  texts->addWidget(count_);
  texts->addWidget(names_);
  head->addLayout(texts, 1);
  const auto outside = group.entriesOutsideLayers();
  // A single value outside the layers is taken with its own link.
  if (take && outside.size() >= 2) {
    head->addSpacing(8);
    addAll_ = new ActionButton(qtext(wording.addAll), {ActionButtonStyle::Kind::secondary, false, false});
    addAll_->setToolTip(help);
    addAll_->setEnabled(!isWorking);
    // The button keeps its own copy of the entries outside the layers, computed once when the card
    // is built.
    connect(addAll_, &QPushButton::clicked, this, [take, outside] { take(outside); });
    head->addWidget(addAll_, 0, Qt::AlignTop);
  }
  stack->addLayout(head);

  auto* block = new QVBoxLayout;
  block->setContentsMargins(12, 0, 12, 0);
  block->setSpacing(0);
  bool first = true;
  for (auto& entries : sections(group)) {
    // A divider goes before every section but the first.
    if (!first) block->addWidget(new RowDivider);
    first = false;
    auto* section = new SettingSection(std::move(entries), wording, take, help, isWorking);
    section->setContentsMargins(0, 8, 0, 8);
    sections_.push_back(section);
    block->addWidget(section);
  }
  stack->addLayout(block);
}

void ComparisonGroupCard::setWorking(bool working) {
  // addAll_ is null when the card has no take-all button.
  if (addAll_ != nullptr) addAll_->setEnabled(!working);
  for (SettingSection* section : sections_) section->setWorking(working);
}

}  // namespace qv

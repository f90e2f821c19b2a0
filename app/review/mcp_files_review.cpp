#include "review/mcp_files_review.hpp"

#include <QHBoxLayout>

#include "kit/code_text.hpp"
#include "review/review_parts.hpp"
#include "review/review_texts.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

std::string_view verb(McpWrite::Change change) {
  switch (change) {
    case McpWrite::Change::add: return "Add";
    case McpWrite::Change::update: return "Update";
    case McpWrite::Change::replace: break;
  }
  return "Replace";
}

bool showsChanges(const std::optional<TextDiff>& diff) {
  return diff && (diff->addedCount() > 0 || diff->removedCount() > 0);
}

// A name beside a caption line, on one line: `name` selectable in the code font, then `caption`.
QWidget* namedLine(const std::string& name, const QString& caption) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(Tokens::Space::s));
  row->addWidget(ReviewParts::codeLine(name, true), 0, Qt::AlignTop);
  row->addWidget(ReviewParts::captionLine(caption), 1, Qt::AlignTop);
  return line;
}

}  // namespace

McpFilesReview::McpFilesReview(Replace replace, QWidget* parent) : QWidget(parent), replace_(std::move(replace)) {
  ReviewParts::column(this, Tokens::Space::xl);
  hide();
}

void McpFilesReview::set(McpReview review, McpWrite write, std::optional<TextDiff> diff, Mcp::NameSet replacing,
                         bool isWorking) {
  isWorking_ = isWorking;
  for (QCheckBox* box : boxes_) box->setEnabled(!isWorking_);
  Inputs inputs{std::move(review), std::move(write), std::move(diff), std::move(replacing)};
  if (inputs == inputs_) return;
  inputs_ = std::move(inputs);
  build();
}

void McpFilesReview::build() {
  for (QWidget* part : parts_) ReviewParts::retire(part);
  parts_.clear();
  own_ = changes_ = diffSection_ = variables_ = nullptr;
  diff_ = nullptr;
  boxes_.clear();
  banners_.clear();
  lines_.clear();
  const McpWrite& plan = inputs_->review.plan;
  const McpWrite& write = inputs_->write;
  auto add = [this](QWidget* part) {
    parts_.push_back(part);
    layout()->addWidget(part);
  };
  auto banner = [&](const std::string& words, Tone tone) {
    banners_.push_back(new Banner(toQt(words), tone));
    add(banners_.back());
  };

  std::vector<QWidget*> rows;
  std::vector<std::string> changedByHand;
  for (const auto& asked : plan.asked) {
    if (asked.reason == McpWrite::Reason::changed) {
      changedByHand.push_back(asked.name);
      continue;
    }
    auto row = ReviewParts::replaceRow(asked.name, std::nullopt, inputs_->replacing.contains(asked.name), isWorking_,
                                       [replace = replace_, name = asked.name](bool on) {
                                         if (replace) replace(name, on);
                                       });
    rows.push_back(row.row);
    boxes_.push_back(row.box);
  }
  if (!rows.empty()) {
    own_ = new PageSection(toQt(ReviewTexts::ownServersTitle), toQt(ReviewTexts::ownServersNote), nullptr,
                           ReviewParts::linesCard(rows, Tokens::Space::s));
    add(own_);
  }
  if (!changedByHand.empty()) banner(ReviewTexts::serversChangedByHand(changedByHand), Tone::warning);
  for (const auto& missing : plan.missing)
    banner(ReviewTexts::serverMissing(missing.name, missing.parameter), Tone::warning);
  // Only the names: the refused value itself looks like a key and is shown nowhere.
  for (const auto& refused : plan.refused)
    banner(ReviewTexts::serverRefused(refused.name, refused.parameter), Tone::danger);
  if (!plan.unknown.empty()) banner(ReviewTexts::noLongerOffered(plan.unknown), Tone::warning);
  if (!write.left.empty()) banner(ReviewTexts::serversLeft(write.left), Tone::accent);

  if (!write.write.empty() || !write.remove.empty()) {
    // In the order planned, removals last.
    for (const auto& written : write.write) {
      lines_.push_back(ReviewParts::codeLine(ReviewTexts::changeLine(verb(written.change), written.name), false));
    }
    for (const auto& name : write.remove)
      lines_.push_back(ReviewParts::codeLine(ReviewTexts::changeLine("Remove", name), false));
    changes_ = new PageSection(toQt(ReviewTexts::serversChangesTitle), toQt(ReviewTexts::serversChangesNote), nullptr,
                               ReviewParts::linesCard({lines_.begin(), lines_.end()}, Tokens::Space::xxs));
    add(changes_);
    if (showsChanges(inputs_->diff)) {
      diff_ = new DiffView(*inputs_->diff);
      diffSection_ = new PageSection(toQt(ReviewTexts::mcpDiffTitle), std::nullopt, nullptr, diff_);
      add(diffSection_);
    }
  }

  std::vector<QWidget*> variables;
  for (const auto& server : inputs_->review.serverVariables()) {
    for (const auto& variable : server.variables) {
      variables.push_back(namedLine(variable.name, toQt(server.name + ": " + variable.summary)));
    }
  }
  if (!variables.empty()) {
    variables_ = new PageSection(toQt(ReviewTexts::variablesTitle), toQt(ReviewTexts::variablesNote), nullptr,
                                 ReviewParts::linesCard(variables, Tokens::Space::xs));
    add(variables_);
  }
  setVisible(!parts_.empty());
}

std::vector<QString> McpFilesReview::changeLines() const {
  std::vector<QString> out;
  for (const WrappingText* line : lines_) out.push_back(line->text());
  return out;
}

PluginsFilesReview::PluginsFilesReview(QWidget* parent) : QWidget(parent) {
  ReviewParts::column(this, Tokens::Space::xl);
  hide();
}

void PluginsFilesReview::setReview(PluginsReview review) {
  if (review == review_) return;
  review_ = std::move(review);
  for (QWidget* part : parts_) ReviewParts::retire(part);
  parts_.clear();
  banners_.clear();
  plugins_ = nullptr;
  const PluginsWrite& plan = review_->plan;
  if (!plan.unknown.empty())
    banners_.push_back(new Banner(toQt(ReviewTexts::noLongerOffered(plan.unknown)), Tone::warning));
  if (!plan.own.empty()) banners_.push_back(new Banner(toQt(ReviewTexts::pluginsOwn(plan.own)), Tone::accent));
  parts_.assign(banners_.begin(), banners_.end());
  std::vector<QWidget*> rows;
  for (const Plugin& plugin : review_->managedPlugins()) rows.push_back(namedLine(plugin.name, toQt(plugin.title)));
  if (!rows.empty()) {
    plugins_ = new PageSection(toQt(ReviewTexts::pluginsTitle), toQt(ReviewTexts::pluginsNote), nullptr,
                               ReviewParts::linesCard(rows, Tokens::Space::xxs));
    parts_.push_back(plugins_);
  }
  for (QWidget* part : parts_) layout()->addWidget(part);
  setVisible(!parts_.empty());
}

McpOffersCard::McpOffersCard(std::function<void()> takeIn, QWidget* parent)
    : QWidget(parent),
      blocks_(new QWidget),
      button_(new ActionButton(toQt(ReviewTexts::takeIn), {ActionButtonStyle::Kind::secondary, false, false})) {
  ReviewParts::column(blocks_, Tokens::Space::s);
  connect(button_, &QPushButton::clicked, this, [takeIn = std::move(takeIn)] {
    if (takeIn) takeIn();
  });
  auto* content = new QWidget;
  QVBoxLayout* stack = ReviewParts::column(content, Tokens::Space::s);
  stack->addWidget(blocks_);
  stack->addWidget(button_, 0, Qt::AlignLeft);
  ReviewParts::column(this, 0)->addWidget(new PageSection(toQt(ReviewTexts::offersTitle), toQt(ReviewTexts::offersNote),
                                                          nullptr, card(content, Tokens::Space::l)));
}

void McpOffersCard::set(std::vector<McpAdopt::Offer> offers, bool isWorking) {
  button_->setEnabled(!isWorking);
  if (offers == offers_) return;
  offers_ = std::move(offers);
  for (auto& [name, line] : offerViews_) ReviewParts::retire(name->parentWidget());
  offerViews_.clear();
  for (const auto& offer : offers_) {
    auto* block = new QWidget;
    QVBoxLayout* stack = ReviewParts::column(block, Tokens::Space::xxs);
    WrappingText* name = ReviewParts::codeLine(offer.name, true);
    WrappingText* line = ReviewParts::captionLine(toQt(offerLine(offer)));
    stack->addWidget(name);
    stack->addWidget(line);
    blocks_->layout()->addWidget(block);
    offerViews_.emplace_back(name, line);
  }
}

std::string McpOffersCard::offerLine(const McpAdopt::Offer& offer) {
  std::string values;
  for (const auto& member : offer.with.members) {
    const JSONString* value = member.value.ifString();
    if (value == nullptr) continue;
    if (!values.empty()) values += ", ";
    values += member.key + " = " + *value;
  }
  if (offer.choose) return values.empty() ? "Added to the repository" : "Added to the repository, with " + values;
  return values.empty() ? std::string() : "Already added; gets " + values;
}

}  // namespace qv

#include "review/catalog_files_review.hpp"

#include <algorithm>

#include "review/review_parts.hpp"
#include "review/review_texts.hpp"
#include "text/unicode_text.hpp"

namespace qv {

using ReviewTexts::toQt;

namespace {

std::string_view verb(FilesWrite::Change change) {
  switch (change) {
    case FilesWrite::Change::add: return "Add";
    case FilesWrite::Change::update: return "Update";
    case FilesWrite::Change::replace: break;
  }
  return "Replace";
}

}  // namespace

CatalogFilesReview::CatalogFilesReview(Wording wording, Replace replace, QWidget* parent)
    : QWidget(parent), wording_(std::move(wording)), replace_(std::move(replace)) {
  ReviewParts::column(this, Tokens::Space::xl);
  build();
}

std::vector<FilesWrite::Write> CatalogFilesReview::combinedWrites(const FilesWrite& write,
                                                                  const FilesWrite::PathSet& replacing) {
  std::vector<FilesWrite::Write> writes = write.write;
  for (const auto& asked : write.asked) {
    if (replacing.contains(asked.path)) writes.push_back({asked.path, FilesWrite::Change::replace, asked.text});
  }
  std::stable_sort(writes.begin(), writes.end(), [](const FilesWrite::Write& a, const FilesWrite::Write& b) {
    return text::canonicalOrder(a.path, b.path) < 0;
  });
  return writes;
}

void CatalogFilesReview::set(FilesWrite write, FilesWrite::PathSet replacing, bool isWorking) {
  isWorking_ = isWorking;
  for (QCheckBox* box : boxes_) box->setEnabled(!isWorking_);
  if (write == write_ && replacing == replacing_) return;
  write_ = std::move(write);
  replacing_ = std::move(replacing);
  build();
}

void CatalogFilesReview::build() {
  for (QWidget* part : std::initializer_list<QWidget*>{own_, changes_, left_, unknown_}) ReviewParts::retire(part);
  own_ = changes_ = left_ = nullptr;
  unknown_ = nullptr;
  boxes_.clear();
  lines_.clear();
  QLayout* stack = layout();
  const std::string& things = wording_.things;

  if (!write_.asked.empty()) {
    std::vector<QWidget*> rows;
    for (const auto& asked : write_.asked) {
      const auto why =
          asked.reason == FilesWrite::Reason::changed ? ReviewTexts::changedAfterWritten : ReviewTexts::notWrittenByUs;
      auto row = ReviewParts::replaceRow(wording_.path(asked.path), toQt(why), replacing_.contains(asked.path),
                                         isWorking_, [replace = replace_, path = asked.path](bool on) {
                                           if (replace) replace(path, on);
                                         });
      rows.push_back(row.row);
      boxes_.push_back(row.box);
    }
    own_ = new PageSection(toQt(ReviewTexts::ownFilesTitle(things)), toQt(ReviewTexts::ownFilesNote), nullptr,
                           ReviewParts::linesCard(rows, Tokens::Space::s));
    stack->addWidget(own_);
  }

  const auto writes = combinedWrites(write_, replacing_);
  if (!writes.empty() || !write_.remove.empty()) {
    for (const auto& planned : writes) {
      lines_.push_back(
          ReviewParts::codeLine(ReviewTexts::changeLine(verb(planned.change), wording_.path(planned.path)), false));
    }
    for (const auto& path : write_.remove) {
      lines_.push_back(ReviewParts::codeLine(ReviewTexts::changeLine("Remove", wording_.path(path)), false));
    }
    changes_ = new PageSection(toQt(ReviewTexts::filesChangesTitle(things)), toQt(ReviewTexts::sameCommit), nullptr,
                               ReviewParts::linesCard({lines_.begin(), lines_.end()}, Tokens::Space::xxs));
    stack->addWidget(changes_);
  }

  if (!write_.left.empty()) {
    std::vector<QWidget*> paths;
    for (const auto& path : write_.left) paths.push_back(ReviewParts::codeLine(wording_.path(path), true));
    left_ = new PageSection(toQt(ReviewTexts::filesLeftTitle(things)), toQt(ReviewTexts::filesLeftNote(things)),
                            nullptr, ReviewParts::linesCard(paths, Tokens::Space::xxs));
    stack->addWidget(left_);
  }

  if (!write_.unknown.empty()) {
    unknown_ = new Banner(toQt(ReviewTexts::noLongerOffered(write_.unknown)), Tone::warning);
    stack->addWidget(unknown_);
  }
  setVisible(own_ != nullptr || changes_ != nullptr || left_ != nullptr || unknown_ != nullptr);
}

std::vector<QString> CatalogFilesReview::changeLines() const {
  std::vector<QString> out;
  for (const WrappingText* line : lines_) out.push_back(line->text());
  return out;
}

}  // namespace qv

#pragma once
// A project's Context tab: what Claude Code loads at session start from each repository's
// default branch, added up; the repositories biggest first with their share of the sum, the
// files several repositories load with the same text, and the repositories not read with why.
// A repository's name opens its own Context tab.
//
// The page reads everything from its `ProjectContextModel` and redraws on each change; reads run
// in tasks that hold the model, never the page.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "context/context_pieces.hpp"
#include "context/project_context_model.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/buttons.hpp"
#include "kit/elided_label.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "shell/navigation.hpp"

namespace qv {

// The sum at session start over the repositories read, and the largest of them.
class ProjectContextSummary final : public Card {
  Q_OBJECT

 public:
  explicit ProjectContextSummary(const ProjectContext& summary, QWidget* parent = nullptr);

  QLabel* totalView() const { return total_; }
  QLabel* overView() const { return over_; }
  // Null with fewer than two repositories.
  QLabel* largestView() const { return largest_; }

 private:
  QLabel* total_;
  QLabel* over_;
  QLabel* largest_ = nullptr;
};

// A repository's name drawn as a link: monospaced, in the text colour, cut in the middle when
// the room is short.
class NameLink final : public QPushButton {
  Q_OBJECT

 public:
  explicit NameLink(const QString& name, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The name as drawn now.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One repository read: its name, how many files it loads at start and how much later, its
// tokens at session start and its share of the sum.
class RepositoryContextRow final : public QWidget {
  Q_OBJECT

 public:
  RepositoryContextRow(const ProjectContext::Repository& repository, double share, std::function<void()> open,
                       QWidget* parent = nullptr);

  NameLink* nameButton() const { return name_; }
  QLabel* detailView() const { return detail_; }
  QLabel* tokensView() const { return tokens_; }
  QProgressBar* shareView() const { return share_; }

 private:
  NameLink* name_;
  QLabel* detail_;
  QLabel* tokens_;
  QProgressBar* share_;
};

// A file several repositories load with the same text: the tokens of all copies and of one.
class SharedRow final : public QWidget {
  Q_OBJECT

 public:
  explicit SharedRow(const ProjectContext::Shared& item, QWidget* parent = nullptr);

  ElidedLabel* pathView() const { return path_; }
  QLabel* detailView() const { return detail_; }
  QLabel* totalView() const { return total_; }
  QLabel* copiesView() const { return copies_; }

 private:
  ElidedLabel* path_;
  QLabel* detail_;
  QLabel* total_;
  QLabel* copies_;
};

// A repository that was not read, with its model's notice or "Not read yet.".
class UnreadName final : public QWidget {
  Q_OBJECT

 public:
  UnreadName(const std::string& name, const std::optional<std::string>& notice, QWidget* parent = nullptr);

  ElidedLabel* nameView() const { return name_; }
  QLabel* reasonView() const { return reason_; }

 private:
  ElidedLabel* name_;
  QLabel* reason_;
};

class ProjectContextPage final : public QWidget {
  Q_OBJECT

 public:
  // `navigation` is the window's and outlives the page.
  ProjectContextPage(std::shared_ptr<ProjectContextModel> model, Navigation& navigation, QWidget* parent = nullptr);

  const std::shared_ptr<ProjectContextModel>& model() const { return model_; }

  QLabel* headerView() const { return header_; }
  BusyIndicator* progressView() const { return progress_; }
  ActionButton* lookAgainButton() const { return lookAgain_; }
  // The content shown now: the summary's scroll area, the loading line or the empty state.
  QWidget* contentView() const { return content_.shown(); }
  // Null unless the content is the empty state.
  ActionButton* readButton() const { return read_; }
  // Null unless a summary is shown.
  ProjectContextSummary* summary() const { return summary_; }
  PageSection* repositoriesSection() const { return repositories_; }
  // Null when the section is not there.
  PageSection* sharedSection() const { return shared_; }
  PageSection* unreadSection() const { return unread_; }

 private:
  void render();
  void renderSummary(const ProjectContext& summary);
  void readDetached(bool again);
  // Shows the repository's page on its Context tab; nothing when its model is gone.
  void open(const std::string& name);

  std::shared_ptr<ProjectContextModel> model_;
  Navigation& navigation_;
  QLabel* header_;
  BusyIndicator* progress_;
  ActionButton* lookAgain_;
  ContextPieces::ContentSlot content_;
  ActionButton* read_ = nullptr;

  QScrollArea* summaryArea_ = nullptr;
  QVBoxLayout* summaryColumn_ = nullptr;
  std::optional<ProjectContext> drawn_;
  ProjectContextSummary* summary_ = nullptr;
  PageSection* repositories_ = nullptr;
  PageSection* shared_ = nullptr;
  PageSection* unread_ = nullptr;
};

}  // namespace qv

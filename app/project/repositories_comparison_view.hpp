#pragma once
// What a project's repositories already hold on their default branch, for the Settings or the
// Statusline tab: their .claude/settings.json (or their statusline configuration and the
// statusLine of their settings file) grouped by the repositories that hold the same values, the
// largest groups first. Someone who may edit takes one value, or all of a group, into the
// project's settings layer.
//
// The view keeps nothing of its own: it draws what its comparison model and the project's
// repository models hold, again whenever one of them changes, keeping its scroll position while
// the reviews arrive. Takes run in tasks that hold the model, never the view.

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/settings_records.hpp"
#include "kit/busy_indicator.hpp"
#include "kit/followed_models.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"
#include "project/comparison_group_card.hpp"
#include "repository/repositories_comparison_model.hpp"

namespace qv {

class RepositoriesComparisonView final : public QScrollArea {
  Q_OBJECT

 public:
  // `kind` is settings or statusline; any other kind shows no section. Values can be taken only
  // into the settings, and only when `canEdit`.
  RepositoriesComparisonView(std::shared_ptr<RepositoriesComparisonModel> model, SettingsKind kind, bool canEdit,
                             QWidget* parent = nullptr);

  const std::shared_ptr<RepositoriesComparisonModel>& model() const { return model_; }

  NoticeBanner* noticeBanner() const { return notice_; }
  // The "Reading the repositories on GitHub." line, shown while a repository is still read.
  QWidget* readingLine() const { return reading_; }
  QLabel* readingText() const { return readingText_; }
  // Each null when not shown.
  Banner* notReadBanner() const { return notRead_; }
  Banner* leftOutBanner() const { return leftOut_; }
  QLabel* noneText() const { return none_; }
  const std::vector<PageSection*>& sections() const { return sections_; }
  // Every card of every section, in order.
  const std::vector<ComparisonGroupCard*>& cards() const { return cards_; }

 private:
  // What the content is drawn from, but for the working flag, which the cards follow in place.
  struct Shown {
    std::vector<std::string> notRead;
    std::optional<RepositoryComparison> compared;  // of the view's kind
    std::optional<RepositoryComparison> statusLine;  // the statusline kind's settings part
    bool isReading = false;
    int of = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  void render();
  Shown shown() const;
  void rebuild(const Shown& shown, bool working);
  PageSection* section(const QString& file, const RepositoryComparison& comparison, int of, bool takes, bool working);

  std::shared_ptr<RepositoriesComparisonModel> model_;
  SettingsKind kind_;
  bool canEdit_;
  // The project's repository models as they are now.
  FollowedModels<RepositorySyncModel> followed_;

  QVBoxLayout* column_;
  NoticeBanner* notice_;
  QWidget* reading_;
  QLabel* readingText_;
  QWidget* body_ = nullptr;
  std::optional<Shown> drawn_;
  Banner* notRead_ = nullptr;
  Banner* leftOut_ = nullptr;
  QLabel* none_ = nullptr;
  std::vector<PageSection*> sections_;
  std::vector<ComparisonGroupCard*> cards_;
};

}  // namespace qv

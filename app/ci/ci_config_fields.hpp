#pragma once
// The form over a repository's `.github/ci.json`: the stages, the areas, the path globs, the
// nightly schedule and time-outs, the browser test suites and the deploy check, each field
// writing every change straight into the configuration model, key by key; keys the form does not
// know stay untouched in the file and are listed as kept.
//
// A field takes the model's value only when it is made: the form is made anew after each load,
// area rows when the number of areas changes and suite blocks when the number of suites
// changes, and nothing else rebuilds a field, so what the person types (blank lines and spaces
// included) stays as typed and focus and cursor survive every edit.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ci/ci_config_model.hpp"
#include "kit/buttons.hpp"
#include "kit/fields.hpp"
#include "kit/notices.hpp"
#include "kit/page_surfaces.hpp"

namespace qv {

// A text field drawn like the kit's field box. One line is a line edit; a list, one entry per
// line, an editor that grows from 1 to 8 lines. Every change hands the whole text to `commit`;
// the field never reformats what is typed.
class DraftField final : public QWidget {
  Q_OBJECT

 public:
  using Commit = std::function<void(const std::string& text)>;

  DraftField(Commit commit, bool isLines, const QString& text, QWidget* parent = nullptr);

  bool isLines() const { return lines_ != nullptr; }
  // Null for a list field.
  QLineEdit* lineEdit() const;
  // Null for a one-line field.
  QPlainTextEdit* textEdit() const { return lines_; }
  QString text() const;
  // The editor's name for assistive technology.
  void setAccessibleLabel(const QString& label);

  static constexpr int mostLines = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitHeight();

  FieldBox* box_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
};

class CIConfigFields final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<std::string_view, 3> stages = {"static", "unit", "build"};
  static constexpr std::array<std::string_view, 5> timeoutStages = {"changes", "static", "unit", "build", "e2e"};

  explicit CIConfigFields(std::shared_ptr<CIConfigModel> model, QWidget* parent = nullptr);

  const std::shared_ptr<CIConfigModel>& model() const { return model_; }
  const std::vector<Banner*>& problemBanners() const { return problems_; }
  QCheckBox* stageSwitch(std::size_t index) const { return stageSwitches_.at(index); }
  QLabel* stageSteps(std::size_t index) const { return stageSteps_.at(index); }
  // The name and paths fields of each area, in order.
  const std::vector<std::pair<DraftField*, DraftField*>>& areaFields() const { return areaFields_; }
  ActionButton* addAreaButton() const { return addArea_; }
  // Each suite's fields by key, in order.
  const std::vector<std::map<std::string, DraftField*>>& suiteFields() const { return suiteFields_; }
  ActionButton* addSuiteButton() const { return addSuite_; }
  QCheckBox* handoffsSwitch() const { return handoffs_; }
  // Null while nothing is kept.
  PageSection* keptSection() const { return kept_; }

  // The visible field labelled `label` (or named so), else null.
  DraftField* field(const QString& label) const;

 private:
  void render();
  void renderProblems();
  void renderAreas();
  void renderSuites();
  void renderKept();
  // A labelled field that writes through `commit`.
  QWidget* labeled(const QString& label, DraftField* field);

  std::shared_ptr<CIConfigModel> model_;
  QVBoxLayout* stack_;
  QWidget* problemBox_;
  QVBoxLayout* problemStack_;
  std::vector<Banner*> problems_;
  std::vector<std::string> drawnProblems_;
  std::vector<QCheckBox*> stageSwitches_;
  std::vector<QLabel*> stageSteps_;
  QVBoxLayout* areaStack_;
  QWidget* areaRows_;
  std::vector<QWidget*> areaViews_;
  std::vector<std::pair<DraftField*, DraftField*>> areaFields_;
  ActionButton* addArea_;
  QCheckBox* handoffs_;
  QWidget* suiteList_;
  QVBoxLayout* suiteStack_;
  std::vector<QWidget*> suiteBlocks_;
  std::vector<std::map<std::string, DraftField*>> suiteFields_;
  std::vector<QLabel*> suiteKept_;
  ActionButton* addSuite_;
  PageSection* kept_ = nullptr;
  std::vector<std::string> drawnKept_;
  // Area rows and suite blocks are made on the first draw, then only when their number changes.
  bool drawn_ = false;
};

}  // namespace qv

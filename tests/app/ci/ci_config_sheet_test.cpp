#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ci/ci_config_sheet.hpp"
#include "ci_fixture.hpp"
#include "support/reading_order.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// A file in the form's own layout, with a key the form does not know between two it edits.
const std::string withPermissions = CIConfigForm::formatText(
    *JSONObject::parse(R"({"docs": ["docs/**"], "permissions": {"contents": "read", "pull-requests": "write"},)"
                       R"( "stages": {"unit": [{"name": "Unit tests", "run": "npm test"}]}})"),
    std::nullopt, std::nullopt);

// One repository acme/site with `config` as its `.github/ci.json`, its CI model made through the
// project as the application makes it, and the configuration model over it.
struct OneRepository {
  CIGitHub github;
  InlineTasks tasks;
  std::unique_ptr<CIProject> project;
  std::shared_ptr<CIConfigModel> model;

  explicit OneRepository(const std::string& config) {
    github.add({"site", {{".github/ci.json", config}}});
    project = std::make_unique<CIProject>(github, tasks);
    project->add("site");
    project->loadRepositories();
    model = std::make_shared<CIConfigModel>(project->modelOf("site"));
  }
};

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::ranges::count(lines, line));
}

// Clicks `button` where the person sees it: scrolled into view first, and for a check box on
// its box.
void click(CIConfigSheet& sheet, QAbstractButton* button) {
  sheet.scrollArea()->ensureWidgetVisible(button);
  QCoreApplication::processEvents();
  const bool isBox = qobject_cast<QCheckBox*>(button) != nullptr;
  QTest::mouseClick(button, Qt::LeftButton, {}, isBox ? QPoint(8, button->height() / 2) : button->rect().center());
}

// Replaces the field's whole text in one edit, as pasting over a selection does.
void paste(QLineEdit& edit, const QString& text) {
  QApplication::clipboard()->setText(text);
  edit.setFocus();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
}

std::vector<std::string> areaNames(const CIConfigModel& model) {
  std::vector<std::string> names;
  for (const auto& area : model.getAreas()) names.push_back(area.name);
  return names;
}

}  // namespace

TEST(CIConfigSheet, KeysTheFormDoesNotKnowStayInPlaceThroughReviewAndPullRequest) {
  OneRepository fixture(withPermissions);
  CIConfigSheet sheet(fixture.model);
  showView(sheet, {CIConfigSheet::sheetWidth, 760});
  EXPECT_EQ(sheet.titleView()->text(), "CI of acme/site");
  ASSERT_NE(sheet.fields(), nullptr);
  EXPECT_FALSE(sheet.loadingView()->isVisible());
  EXPECT_FALSE(sheet.reviewSection()->isVisible());
  CIConfigFields& fields = *sheet.fields();
  ASSERT_NE(fields.keptSection(), nullptr);
  EXPECT_NE(findByText<QLabel>(*fields.keptSection(), "permissions"), nullptr);
  EXPECT_EQ(fields.stageSteps(1)->text(), "Unit tests");
  EXPECT_EQ(fields.stageSteps(0)->text(), "The default steps.");
  // Nothing edited yet: nothing to review.
  EXPECT_EQ(sheet.primaryButton()->text(), "Review the change");
  EXPECT_FALSE(sheet.primaryButton()->isEnabled());
  look(sheet, "ci_config_sheet_loaded");

  DraftField* everything = fields.field("Runs everything");
  ASSERT_NE(everything, nullptr);
  everything->textEdit()->setFocus();
  QTest::keyClicks(everything->textEdit(), "src/**");
  ASSERT_TRUE(sheet.primaryButton()->isEnabled());
  QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(fixture.model->review()) << fixture.model->repository()->notice().value_or(Notice{}).text;
  EXPECT_TRUE(sheet.reviewSection()->isVisible());
  EXPECT_EQ(sheet.primaryButton()->text(), "Open a pull request");
  EXPECT_TRUE(sheet.primaryButton()->isEnabled());
  EXPECT_EQ(sheet.diffView()->diff(), fixture.model->textDiff());
  EXPECT_TRUE(std::ranges::any_of(sheet.diffView()->diff().lines, [](const TextDiff::Line& line) {
    return line.kind == TextDiff::Line::Kind::added && std::string_view(line.text).find("src/**") != std::string_view::npos;
  }));
  EXPECT_FALSE(sheet.planReview()->rows().empty());
  EXPECT_FALSE(sheet.permissionBanner()->isVisible());
  // The review's section takes its whole height in the scroll area.
  QCoreApplication::processEvents();
  QWidget* column = sheet.scrollArea()->widget();
  EXPECT_GE(column->height(), column->heightForWidth(column->width()));
  sheet.scrollArea()->ensureWidgetVisible(sheet.planReview());
  look(sheet, "ci_config_sheet_reviewed");

  // Any edit takes the review away.
  QTest::keyClicks(everything->textEdit(), "x");
  EXPECT_FALSE(sheet.reviewSection()->isVisible());
  EXPECT_EQ(sheet.primaryButton()->text(), "Review the change");
  QTest::keyClick(everything->textEdit(), Qt::Key_Backspace);
  QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
  ASSERT_EQ(sheet.primaryButton()->text(), "Open a pull request");
  QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);

  EXPECT_EQ(count(fixture.github.lines(), "POST /repos/acme/site/pulls"), 1U);
  const auto written = fixture.github.writtenFiles("site");
  ASSERT_TRUE(written.contains(".github/ci.json"));
  const std::string config = written.at(".github/ci.json").value_or("");
  const std::size_t from = withPermissions.find("\"permissions\"");
  const std::string kept = withPermissions.substr(from, withPermissions.find('}', from) + 1 - from);
  const std::size_t docs = config.find("\"docs\"");
  const std::size_t permissions = config.find(kept);
  const std::size_t stages = config.find("\"stages\"");
  ASSERT_NE(permissions, std::string::npos) << config;
  EXPECT_LT(docs, permissions);
  EXPECT_LT(permissions, stages);
  EXPECT_NE(config.find("src/**"), std::string::npos);
  EXPECT_FALSE(fixture.model->review());
  EXPECT_EQ(sheet.primaryButton()->text(), "Review the change");
  ASSERT_NE(sheet.noticeBanner()->banner(), nullptr);
  look(sheet, "ci_config_sheet_written");
}

TEST(CIConfigSheet, FieldsWriteKeyByKeyAndKeepWhatIsTyped) {
  OneRepository fixture("{}\n");
  CIConfigSheet sheet(fixture.model);
  showView(sheet, {CIConfigSheet::sheetWidth, 760});
  ASSERT_NE(sheet.fields(), nullptr);
  CIConfigFields& fields = *sheet.fields();
  EXPECT_EQ(fields.keptSection(), nullptr);
  for (std::size_t index = 0; index < CIConfigFields::stages.size(); ++index) {
    EXPECT_TRUE(fields.stageSwitch(index)->isChecked()) << index;
    EXPECT_EQ(fields.stageSteps(index)->text(), "The default steps.") << index;
  }
  EXPECT_EQ(fields.stageSwitch(1)->text(), "Unit");

  click(sheet, fields.stageSwitch(1));
  EXPECT_NE(fixture.model->configText().find("\"unit\": []"), std::string::npos) << fixture.model->configText();
  EXPECT_EQ(fields.stageSteps(1)->text(), "Off.");
  EXPECT_FALSE(fields.stageSwitch(1)->isChecked());
  click(sheet, fields.stageSwitch(1));
  EXPECT_EQ(fixture.model->config().getValue("stages"), nullptr);
  EXPECT_EQ(fields.stageSteps(1)->text(), "The default steps.");

  // Blank lines and spaces typed stay in the field; the model keeps the paths.
  DraftField* everything = fields.field("Runs everything");
  ASSERT_NE(everything, nullptr);
  everything->textEdit()->setFocus();
  QTest::keyClicks(everything->textEdit(), "src/**");
  QTest::keyClick(everything->textEdit(), Qt::Key_Return);
  QTest::keyClick(everything->textEdit(), Qt::Key_Return);
  QTest::keyClicks(everything->textEdit(), "  lib/** ");
  EXPECT_EQ(everything->text(), "src/**\n\n  lib/** ");
  EXPECT_EQ(fixture.model->textAt({"global"}), "src/**\nlib/**");
  EXPECT_TRUE(everything->textEdit()->hasFocus());
  EXPECT_GT(everything->height(), everything->textEdit()->fontMetrics().lineSpacing() * 3);

  click(sheet, fields.addAreaButton());
  click(sheet, fields.addAreaButton());
  EXPECT_EQ(areaNames(*fixture.model), (std::vector<std::string>{"area", "area-2"}));
  ASSERT_EQ(fields.areaFields().size(), 2U);
  EXPECT_EQ(fields.areaFields()[1].first->text(), "area-2");
  EXPECT_EQ(fields.areaFields()[1].second->textEdit()->accessibleName(), "Paths of area-2");
  paste(*fields.areaFields()[1].first->lineEdit(), "area");
  EXPECT_EQ(areaNames(*fixture.model), (std::vector<std::string>{"area", "area-2"}));
  paste(*fields.areaFields()[1].first->lineEdit(), "   ");
  EXPECT_EQ(areaNames(*fixture.model), (std::vector<std::string>{"area", "area-2"}));
  // A new name is taken, and the paths follow the renamed area.
  paste(*fields.areaFields()[1].first->lineEdit(), "web");
  EXPECT_EQ(areaNames(*fixture.model), (std::vector<std::string>{"area", "web"}));
  fields.areaFields()[1].second->textEdit()->setFocus();
  QTest::keyClicks(fields.areaFields()[1].second->textEdit(), "web/**");
  EXPECT_EQ(fixture.model->getAreas()[1].paths, "web/**");

  DraftField* e2e = fields.field("e2e");
  ASSERT_NE(e2e, nullptr);
  e2e->lineEdit()->setFocus();
  QTest::keyClicks(e2e->lineEdit(), "soon");
  const JSONValue* timeout = fixture.model->config().getValue("timeouts")->ifObject()->getValue("e2e");
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->ifString() != nullptr ? timeout->ifString()->str() : std::string(), "soon");
  const std::vector<std::string> problems = fixture.model->problems();
  const auto soon = std::ranges::find_if(problems, [](const std::string& problem) { return problem.find("e2e") != std::string::npos; });
  ASSERT_NE(soon, problems.end());
  ASSERT_EQ(fields.problemBanners().size(), problems.size());
  for (std::size_t index = 0; index < problems.size(); ++index) {
    EXPECT_EQ(fields.problemBanners()[index]->tone(), Tone::danger);
    EXPECT_EQ(fields.problemBanners()[index]->text().toStdString(), problems[index]);
  }
  EXPECT_FALSE(sheet.primaryButton()->isEnabled());
  EXPECT_EQ(e2e->lineEdit()->text(), "soon");
  EXPECT_TRUE(e2e->lineEdit()->hasFocus());
  look(sheet, "ci_config_sheet_problems");

  for (int i = 0; i < 4; ++i) QTest::keyClick(e2e->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(e2e->lineEdit(), "15");
  EXPECT_EQ(fixture.model->timeout("e2e"), "15");
  EXPECT_EQ(std::ranges::find(fixture.model->problems(), *soon), fixture.model->problems().end());
  EXPECT_EQ(fields.problemBanners().size(), fixture.model->problems().size());
}

TEST(CIConfigSheet, AFileThatIsNoObjectShowsOnlyWhyAndTheBottomBar) {
  OneRepository fixture("[1, 2]\n");
  CIConfigSheet sheet(fixture.model);
  showView(sheet, {CIConfigSheet::sheetWidth, 760});
  ASSERT_NE(sheet.unreadableBanner(), nullptr);
  EXPECT_EQ(sheet.unreadableBanner()->tone(), Tone::danger);
  EXPECT_EQ(sheet.unreadableBanner()->text(),
            ".github/ci.json is not a JSON object, so the form cannot show it. Fix it in the repository, or with "
            "/qvt-ci-config.");
  EXPECT_EQ(sheet.fields(), nullptr);
  EXPECT_FALSE(sheet.reviewSection()->isVisible());
  EXPECT_EQ(sheet.primaryButton()->text(), "Review the change");
  EXPECT_FALSE(sheet.primaryButton()->isEnabled());
  EXPECT_TRUE(sheet.startAgainButton()->isEnabled());
  look(sheet, "ci_config_sheet_unreadable");
}

TEST(CIConfigSheet, ClosingKeepsTheEditsAndStartAgainThrowsThemAway) {
  OneRepository fixture(withPermissions);
  auto sheet = std::make_unique<CIConfigSheet>(fixture.model);
  showView(*sheet, {CIConfigSheet::sheetWidth, 760});
  DraftField* everything = sheet->fields()->field("Runs everything");
  everything->textEdit()->setFocus();
  QTest::keyClicks(everything->textEdit(), "src/**");
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  sheet.reset();

  const std::size_t reads = fixture.github.lines().size();
  sheet = std::make_unique<CIConfigSheet>(fixture.model);
  showView(*sheet, {CIConfigSheet::sheetWidth, 760});
  EXPECT_EQ(fixture.github.lines().size(), reads);
  EXPECT_EQ(sheet->fields()->field("Runs everything")->text(), "src/**");
  EXPECT_TRUE(sheet->primaryButton()->isEnabled());

  const CIConfigFields* before = sheet->fields();
  const int loads = fixture.model->loads();
  QTest::mouseClick(sheet->startAgainButton(), Qt::LeftButton);
  EXPECT_EQ(fixture.model->loads(), loads + 1);
  ASSERT_NE(sheet->fields(), nullptr);
  EXPECT_NE(sheet->fields(), before);
  EXPECT_EQ(sheet->fields()->field("Runs everything")->text(), "");
  EXPECT_FALSE(sheet->primaryButton()->isEnabled());
  look(*sheet, "ci_config_sheet_started_again");
}

TEST(CIConfigSheet, TabMeetsTheFormThenWhatSavingDoesThenTheBarLeftToRight) {
  OneRepository fixture(withPermissions);
  CIConfigSheet sheet(fixture.model);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  settleLayouts();
  DraftField* everything = sheet.fields()->field("Runs everything");
  ASSERT_NE(everything, nullptr);
  everything->textEdit()->setFocus();
  QTest::keyClicks(everything->textEdit(), "src/**");
  QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(sheet.reviewSection()->isVisible());
  settleLayouts();

  sheet.closeButton()->setFocus(Qt::TabFocusReason);
  const std::vector<QWidget*> stops = tabStops();
  expectReadingOrder(stops, sheet, "reviewed");
  EXPECT_TRUE(std::ranges::any_of(stops, [&](QWidget* stop) { return sheet.reviewSection()->isAncestorOf(stop); }));
  EXPECT_EQ(stops.back(), sheet.primaryButton());
}

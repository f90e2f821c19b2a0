#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QScrollArea>
#include <QTest>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "own_views_fixture.hpp"
#include "review/drift_options.hpp"
#include "usersettings/user_file_review.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

class EnglishUTC : public ::testing::Environment {
 public:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
};
const auto* const englishUTC = ::testing::AddGlobalTestEnvironment(new EnglishUTC);

QStringList texts(const std::vector<QCheckBox*>& boxes) {
  QStringList out;
  for (const QCheckBox* box : boxes) out << box->text();
  return out;
}

class UserFileReviewTest : public OwnViewsFixture {
 protected:
  // Narrower than the page of a window on a small screen gives the view.
  static constexpr int narrowWidth = 320;

  // The view on screen at the width the page gives it, drawn after each change.
  std::unique_ptr<UserFileReview> show(std::shared_ptr<UserSettingsModel> shown = nullptr) {
    auto view = std::make_unique<UserFileReview>(shown ? shown : model);
    view->resize(704, 600);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle(*view);
    return view;
  }
  static void settle(QWidget& view) {
    OwnViewsFixture::settle();
    view.resize(704, std::max(200, view.heightForWidth(704) > 0 ? view.heightForWidth(704) : view.sizeHint().height()));
    QCoreApplication::processEvents();
  }
  static void click(QWidget& view, QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settle(view);
  }
  static void look(QWidget& view, const std::string& name) {
    settle(view);
    QTest::qWait(300);  // notice banners fade in
    savePicture(view, "user_file_review_" + name);
  }
  std::string fileText() const {
    std::ifstream in(settingsFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The account's layer written to the file, then "model" changed there by hand.
  void writeThenEditModel(UserFileReview& view) {
    putLayer(SettingsKind::settings, R"({"model": "opus"})");
    QCoro::waitFor(model->runReview());
    QCoro::waitFor(model->write());
    writeFile(settingsFile, R"({"model": "haiku"})");
    click(view, view.lookAgainButton());
    ASSERT_EQ(model->openSettingsDecisions().size(), 1u);
  }
  // The value the shown plan writes at a top-level key.
  static std::optional<JSONValue> planned(const UserFileReview& view, const std::string& key) {
    for (const PlannedChange& change : view.planList()->plan()) {
      if (change.path == KeyPath{key}) return change.to;
    }
    return std::nullopt;
  }
  static ActionButton* option(const UserFileReview& view, const char* title) {
    for (ActionButton* button : view.driftList()->rowViews().at(0)->buttons()) {
      if (button->text() == QString::fromUtf8(title)) return button;
    }
    return nullptr;
  }
};

}  // namespace

TEST_F(UserFileReviewTest, BeforeAReviewOnlyTheBannerAndLookAgainShowThenAMissingFileIsNotThereYet) {
  HeldTasks held;
  auto heldModel = UserSettingsModel::create(target, backend, sync(), held);
  auto view = show(heldModel);
  EXPECT_TRUE(shows(view->firstLookAgainButton(), *view));
  EXPECT_FALSE(shows(view->firstReviewIndicator(), *view));
  EXPECT_FALSE(shows(view->reviewView(), *view));
  EXPECT_FALSE(shows(view->noticeBanner(), *view));
  look(*view, "before");

  click(*view, view->firstLookAgainButton());
  ASSERT_GT(held.held(), 0u);
  EXPECT_TRUE(shows(view->firstReviewIndicator(), *view));
  EXPECT_FALSE(shows(view->firstLookAgainButton(), *view));
  look(*view, "first_review_running");

  held.releaseAll();
  settle(*view);
  ASSERT_TRUE(heldModel->review());
  EXPECT_FALSE(shows(view->firstLookAgainButton(), *view));
  EXPECT_TRUE(shows(view->reviewView(), *view));
  EXPECT_EQ(view->fileView()->text(), "~/.claude/settings.json");
  ASSERT_NE(view->notThereBadge(), nullptr);
  EXPECT_EQ(view->notThereBadge()->text(), "Not there yet");
  EXPECT_EQ(view->keptBadge(), nullptr);
  EXPECT_EQ(view->writeButton()->text(), "Write to the file");
  EXPECT_FALSE(shows(view->undoButton(), *view));
  EXPECT_EQ(view->writeNote()->text(), "The file holds what your account says. There is nothing to write.");
  EXPECT_FALSE(view->writeButton()->isEnabled());
  look(*view, "missing_file");

  // In a column narrower than a small screen's page the path wraps and the badge beside it still
  // shows whole.
  view->resize(narrowWidth, view->heightForWidth(narrowWidth));
  QCoreApplication::processEvents();
  savePicture(*view, "user_file_review_missing_file_narrow");
  EXPECT_GE(view->notThereBadge()->width(), view->notThereBadge()->sizeHint().width());
}

// A settings file anywhere, its path of any length: the path wraps within the width the view
// has, breaking where it must, shows whole and never asks for more room than a short one.
TEST_F(UserFileReviewTest, APathOfAnyLengthWrapsWithinTheViewAndShowsWhole) {
  auto shortModel = UserSettingsModel::create(target, backend, sync(), tasks);
  QCoro::waitFor(shortModel->runReview());
  const int leastWidth = show(shortModel)->minimumSizeHint().width();
  const std::filesystem::path deep = root.path() / "team-shared" / "configuration" / "of-the-developers" / "claude";
  for (const std::filesystem::path& file :
       {deep / "settings.json", root.path() / std::string(120, 'x') / "settings.json",
        deep / std::string(60, 'y') / "z" / std::string(90, 'w') / "settings.json"}) {
    SCOPED_TRACE(file.string());
    settingsFile = file;
    auto fileModel = UserSettingsModel::create(target, backend, sync(), tasks);
    QCoro::waitFor(fileModel->runReview());
    auto view = show(fileModel);
    EXPECT_EQ(view->fileView()->text().toStdString(), file.string());
    EXPECT_LE(view->minimumSizeHint().width(), leastWidth);
    for (const int width : {704, 587, narrowWidth}) {
      view->resize(width, view->heightForWidth(width));
      QCoreApplication::processEvents();
      const std::vector<std::string> found = failuresOf([&] { detail::grabAndCheck(*view, "path"); });
      EXPECT_TRUE(found.empty()) << width << ": " << ::testing::PrintToString(found);
      EXPECT_LE(view->fileView()->mapTo(view.get(), QPoint(view->fileView()->width(), 0)).x(), width);
    }
    if (file.parent_path().filename() == std::string(90, 'w')) look(*view, "long_path_narrow");
  }
}

TEST_F(UserFileReviewTest, ChosenKeysAreTakenInTheFilesOrderAndTheChoiceIsEmptiedAtOnce) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  writeFile(settingsFile, R"({"a": 1, "b": "<b>x</b>", "c": [3], "model": "opus"})");
  QCoro::waitFor(model->runReview());
  auto view = show();
  ASSERT_TRUE(shows(view->fileOnlySection(), *view));
  EXPECT_EQ(texts(view->keyBoxes()), (QStringList{"a", "b", "c"}));
  // Outside text shows as typed.
  EXPECT_EQ(view->keyValueViews().at(1)->text(), "\"<b>x</b>\"");
  EXPECT_EQ(view->keyValueViews().at(1)->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->takeInButton()->text(), "Take into my account");
  EXPECT_FALSE(view->takeInButton()->isEnabled());
  EXPECT_EQ(view->chooseButton()->text(), "Choose all");
  look(*view, "file_only_keys");

  click(*view, view->keyBoxes()[2]);
  click(*view, view->keyBoxes()[0]);
  EXPECT_EQ(view->takeInButton()->text(), "Take 2 settings into my account");
  EXPECT_TRUE(view->takeInButton()->isEnabled());
  EXPECT_EQ(view->chooseButton()->text(), "Choose all");
  click(*view, view->chooseButton());
  EXPECT_EQ(view->chooseButton()->text(), "Choose none");
  EXPECT_EQ(view->takeInButton()->text(), "Take 3 settings into my account");
  click(*view, view->chooseButton());
  EXPECT_TRUE(view->chosen().empty());
  EXPECT_FALSE(view->keyBoxes()[0]->isChecked());

  click(*view, view->keyBoxes()[2]);
  click(*view, view->keyBoxes()[0]);
  look(*view, "two_chosen");
  recorder->clearCalls();
  click(*view, view->takeInButton());
  EXPECT_TRUE(view->chosen().empty());
  EXPECT_EQ(storedLayer().content, object(R"({"model": "opus", "a": 1, "c": [3]})"));
  EXPECT_EQ(storedLayer().content.keys(), (std::vector<std::string>{"model", "a", "c"}));
  EXPECT_EQ(noticeText(model->notice()), "2 settings are in your account now.");
  EXPECT_EQ(texts(view->keyBoxes()), QStringList{"b"});
  EXPECT_FALSE(view->keyBoxes()[0]->isChecked());
  look(*view, "taken_in");
}

TEST_F(UserFileReviewTest, TheTakeInButtonCountsOnlyTickedKeysTheFileStillHasAlone) {
  putLayer(SettingsKind::settings, R"({})");
  writeFile(settingsFile, R"({"a": 1, "b&c": 2})");
  QCoro::waitFor(model->runReview());
  auto view = show();
  // A "&" in a key is shown, not read as a shortcut mark.
  EXPECT_EQ(view->keyBoxes()[1]->accessibleName(), "b&c");
  EXPECT_EQ(view->keyBoxes()[1]->text(), "b&&c");
  click(*view, view->keyBoxes()[0]);
  click(*view, view->keyBoxes()[1]);
  EXPECT_EQ(view->takeInButton()->text(), "Take 2 settings into my account");

  // "b&c" leaves the file: still ticked, but no longer counted or taken.
  writeFile(settingsFile, R"({"a": 1})");
  click(*view, view->lookAgainButton());
  EXPECT_EQ(texts(view->keyBoxes()), QStringList{"a"});
  EXPECT_EQ(view->takeInButton()->text(), "Take 1 setting into my account");
  EXPECT_EQ(view->chooseButton()->text(), "Choose none");
  click(*view, view->takeInButton());
  EXPECT_EQ(storedLayer().content, object(R"({"a": 1})"));
}

TEST_F(UserFileReviewTest, AValueChangedByHandHoldsTheWriteUntilChosenAndSavingItStoresTheFilesValue) {
  auto view = show();
  writeThenEditModel(*view);
  ASSERT_TRUE(shows(view->driftSection(), *view));
  EXPECT_FALSE(view->writeButton()->isEnabled());
  EXPECT_EQ(view->writeNote()->text(), "Choose what to do with each change made outside Quorvalent first.");
  ASSERT_NE(option(*view, "Keep on this computer"), nullptr);
  look(*view, "drift");

  click(*view, option(*view, "Save to my account"));
  EXPECT_EQ(storedLayer().content, object(R"({"model": "haiku"})"));
  EXPECT_EQ(noticeText(model->notice()), UserSettingsModel::upToDateText);
  EXPECT_FALSE(shows(view->driftSection(), *view));
  look(*view, "drift_saved");
}

TEST_F(UserFileReviewTest, AKeptValueGivenBackToTheAccountIsPlannedByTheNextReview) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::settings, object(R"({"model": "haiku"})"), {}));
  ASSERT_TRUE(device.saveDeviceOverride(account.id, SettingsKind::statusline, object(R"({"after": "sh me.sh"})"), {}));
  QCoro::waitFor(model->runReview());
  auto view = show();
  ASSERT_TRUE(shows(view->keptSection(), *view));
  ASSERT_NE(view->keptBadge(), nullptr);
  EXPECT_EQ(view->keptBadge()->text(), "2 values kept on this computer only");
  const auto rows = view->keptRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->pathView()->text(), "model");
  EXPECT_EQ(rows[0]->valueView()->text(), "\"haiku\"");
  EXPECT_EQ(rows[1]->pathView()->text(), "statusline: after");
  EXPECT_EQ(rows[1]->useAccountButton()->accessibleName(), "Use the value of my account for after");
  // The file is written with this computer's value.
  EXPECT_EQ(planned(*view, "model"), JSONValue("haiku"));
  look(*view, "kept_values");

  click(*view, rows[0]->useAccountButton());
  EXPECT_EQ(*device.deviceOverride(account.id, SettingsKind::settings), JSONObject());
  ASSERT_EQ(view->keptRows().size(), 1u);
  EXPECT_EQ(view->keptBadge()->text(), "1 value kept on this computer only");
  ASSERT_TRUE(shows(view->planSection(), *view));
  EXPECT_EQ(planned(*view, "model"), JSONValue("opus"));
  ASSERT_TRUE(shows(view->diffSection(), *view));
  look(*view, "kept_value_given_back");
}

TEST_F(UserFileReviewTest, UndoShowsOnlyAfterAWriteAndARefusedUndoChangesNoByte) {
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  QCoro::waitFor(model->runReview());
  auto view = show();
  EXPECT_FALSE(shows(view->undoButton(), *view));
  EXPECT_EQ(view->writeNote()->text(), "What the files hold now is kept as a backup, so the write can be undone.");
  ASSERT_TRUE(view->writeButton()->isEnabled());
  click(*view, view->writeButton());
  EXPECT_EQ(noticeText(model->notice()), "Written to ~/.claude/settings.json.");
  ASSERT_TRUE(shows(view->undoButton(), *view));
  // The fixture's clock: 2025-06-15 15:06:40 UTC.
  EXPECT_EQ(view->undoButton()->toolTip(), QStringLiteral("Puts the file back as it was before Jun 15, 2025, 3:06\u202FPM"));
  look(*view, "written");

  writeFile(settingsFile, R"({"model": "sonnet"})");
  const std::string edited = fileText();
  click(*view, view->undoButton());
  ASSERT_TRUE(model->notice());
  EXPECT_EQ(model->notice()->kind, Notice::Kind::problem);
  EXPECT_EQ(view->noticeBanner()->banner()->text().toStdString(), model->notice()->text);
  EXPECT_EQ(fileText(), edited);
  look(*view, "undo_refused");
}

TEST_F(UserFileReviewTest, WhileAnOperationIsHeldOnlyTheCheckboxesAndTheChooseLinkReact) {
  HeldTasks held;
  auto heldModel = UserSettingsModel::create(target, backend, sync(), held);
  putLayer(SettingsKind::settings, R"({"model": "opus"})");
  writeFile(settingsFile, R"({"a": 1, "b": 2})");
  auto review = heldModel->runReview();
  held.releaseAll();
  ASSERT_TRUE(heldModel->review());
  auto view = show(heldModel);
  ASSERT_TRUE(view->writeButton()->isEnabled());

  click(*view, view->lookAgainButton());
  ASSERT_GT(held.held(), 0u);
  EXPECT_TRUE(shows(view->workingIndicator(), *view));
  for (QWidget* button : std::vector<QWidget*>{view->writeButton(), view->lookAgainButton(), view->takeInButton()}) {
    EXPECT_FALSE(button->isEnabled());
  }
  click(*view, view->keyBoxes()[1]);
  EXPECT_EQ(view->chosen(), std::set<std::string>{"b"});
  EXPECT_FALSE(view->takeInButton()->isEnabled());
  click(*view, view->chooseButton());
  EXPECT_EQ(view->chosen(), (std::set<std::string>{"a", "b"}));
  const std::size_t started = held.started();
  click(*view, view->takeInButton());
  click(*view, view->writeButton());
  EXPECT_EQ(held.started(), started);
  look(*view, "held");

  held.releaseAll();
  settle(*view);
  EXPECT_TRUE(view->lookAgainButton()->isEnabled());
  EXPECT_TRUE(view->takeInButton()->isEnabled());
  EXPECT_EQ(view->takeInButton()->text(), "Take 2 settings into my account");
}

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSignalSpy>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ci/ci_config_model.hpp"
#include "runtime/tasks.hpp"
#include "scripted_ci_sync.hpp"
#include "wording/explanation.hpp"

using namespace qv;
using namespace qv::testing;
using Strings = std::vector<std::string>;

namespace {

const std::string name = "acme/web";

JSONObject object(std::string_view text) { return JSONObject::parse(text).value(); }

// The form of acme/web over a repository CI model and the scripted sync, with the inline
// executor.
struct Sheet {
  std::shared_ptr<ScriptedCISync> sync = std::make_shared<ScriptedCISync>();
  InlineTasks tasks;
  std::shared_ptr<CIRepositoryModel> repository;
  std::shared_ptr<CIConfigModel> form;

  Sheet() {
    repository = std::make_shared<CIRepositoryModel>(
        ciRepository("acme", "web"), Project{}, sync, [](const ManagedRepository&) { return answerToken("gho_token"); },
        tasks);
    form = std::make_shared<CIConfigModel>(repository);
  }
  // Loads a repository whose ci.json is `config` (none: no file); the look comes with the load.
  void loaded(std::optional<std::string> config, std::optional<std::int64_t> printWidth = std::nullopt) {
    Snapshot snapshot = snapshotOf(name, std::move(config));
    snapshot.printWidth = printWidth;
    sync->look(name, snapshot);
    QCoro::waitFor(form->load());
  }
  // Reviews the form's text with this plan.
  void reviewed(std::vector<CIPlanEntry> plan) {
    Snapshot snapshot = *repository->snapshot();
    sync->reviews[name].push(reviewOf(snapshot, std::move(plan)));
    QCoro::waitFor(form->reviewChanges());
  }
  std::size_t calls() const { return sync->calls.size(); }
};

}  // namespace

TEST(CIConfigModel, ARepositoryWithoutCIJsonStartsFromAnEmptyObject) {
  Sheet sheet;
  EXPECT_FALSE(sheet.form->isLoaded());
  sheet.loaded(std::nullopt);
  EXPECT_EQ(sheet.sync->operations(), Strings{"snapshot acme/web"});
  EXPECT_EQ(sheet.form->original(), std::nullopt);
  EXPECT_EQ(sheet.form->config(), JSONObject{});
  EXPECT_EQ(sheet.form->loaded(), JSONObject{});
  EXPECT_EQ(sheet.form->unreadable(), std::nullopt);
  EXPECT_TRUE(sheet.form->problems().empty());
  EXPECT_TRUE(sheet.form->hasChanges());
  EXPECT_EQ(sheet.form->configText(), "{}\n");
  const TextDiff diff = sheet.form->textDiff();
  ASSERT_FALSE(diff.lines.empty());
  for (const auto& line : diff.lines) EXPECT_EQ(line.kind, TextDiff::Line::Kind::added) << line.text.view();
  EXPECT_TRUE(sheet.form->isLoaded());
  EXPECT_EQ(sheet.form->loads(), 1);
}

TEST(CIConfigModel, AFileTheFormCannotShowBlocksReviewAndWrite) {
  for (const std::string text : {R"({"docs": ["a"], "docs": ["b"]})", "[1]", "{"}) {
    Sheet sheet;
    sheet.loaded(text);
    EXPECT_EQ(sheet.form->unreadable(),
              ".github/ci.json is not a JSON object, so the form cannot show it. Fix it in the repository, or with "
              "/qvt-ci-config.")
        << text;
    EXPECT_EQ(sheet.form->original(), text);
    EXPECT_EQ(sheet.form->config(), JSONObject{});
    EXPECT_EQ(sheet.form->loaded(), std::nullopt);
    EXPECT_FALSE(sheet.form->hasChanges());
    const std::size_t calls = sheet.calls();
    QCoro::waitFor(sheet.form->reviewChanges());
    QCoro::waitFor(sheet.form->write());
    EXPECT_EQ(sheet.calls(), calls) << text;
    EXPECT_FALSE(sheet.form->review());
  }
}

TEST(CIConfigModel, ALoadStartsOverFromWhatTheRepositoryHolds) {
  Sheet sheet;
  const std::string text = R"({"env": {"A": "1"}, "stages": {"unit": ["npm test"]}, "packagesToken": "T"})";
  sheet.loaded(text);
  EXPECT_EQ(sheet.form->keptKeys(), (Strings{"env", "packagesToken"}));
  EXPECT_FALSE(sheet.form->hasChanges());
  sheet.form->setStageOn("unit", false);
  sheet.form->setHandoffs(true);
  sheet.reviewed({planned("a.yml", CIPlanAction::changed)});
  sheet.form->setReplacing(".github/workflows/a.yml", true);
  EXPECT_TRUE(sheet.form->hasChanges());

  // The repository has been looked at: a second load reads its snapshot without a look.
  const std::size_t calls = sheet.calls();
  QCoro::waitFor(sheet.form->load());
  EXPECT_EQ(sheet.calls(), calls);
  EXPECT_EQ(sheet.form->config(), object(text));
  EXPECT_EQ(sheet.form->config().keys(), (Strings{"env", "stages", "packagesToken"}));
  EXPECT_TRUE(sheet.form->steps().empty());
  EXPECT_FALSE(sheet.form->review());
  EXPECT_TRUE(sheet.form->replacing().empty());
  EXPECT_FALSE(sheet.form->hasChanges());
  EXPECT_EQ(sheet.form->loads(), 2);
}

TEST(CIConfigModel, EveryEditTellsThePageClearsTheReviewAndValidatesAgain) {
  Sheet sheet;
  sheet.loaded("{}\n");
  QSignalSpy changes(sheet.form.get(), &ObservableModel::changed);
  sheet.reviewed({});
  ASSERT_TRUE(sheet.form->review());

  // An edit that leaves the object as it was.
  changes.clear();
  sheet.form->setSchedule("   ");
  EXPECT_GE(changes.count(), 1);
  EXPECT_FALSE(sheet.form->review());
  EXPECT_EQ(sheet.form->config(), JSONObject{});

  sheet.form->setTimeout(" 12 ", "unit");
  EXPECT_EQ(sheet.form->timeout("unit"), "12");
  EXPECT_TRUE(sheet.form->problems().empty());
  sheet.form->setTimeout("soon", "unit");
  EXPECT_FALSE(sheet.form->problems().empty());
  EXPECT_EQ(sheet.form->config(), object(R"({"timeouts": {"unit": "soon"}})"));
  // With problems nothing is reviewed or written.
  const std::size_t calls = sheet.calls();
  QCoro::waitFor(sheet.form->reviewChanges());
  QCoro::waitFor(sheet.form->write());
  EXPECT_EQ(sheet.calls(), calls);
  sheet.form->setTimeout("", "unit");
  EXPECT_TRUE(sheet.form->problems().empty());
  EXPECT_EQ(sheet.form->config(), JSONObject{});

  sheet.form->setSchedule("0 3 * * *\n0 4 * * *");
  EXPECT_EQ(sheet.form->getSchedule(), "0 3 * * *\n0 4 * * *");

  // A value the validation cannot read at all is one problem naming the file; an edit that
  // replaces it clears the problem.
  Sheet unreadable;
  unreadable.loaded(R"({"areas": "web"})");
  EXPECT_EQ(unreadable.form->problems(), Strings{".github/ci.json cannot be rendered: areas is text, not an object"});
  EXPECT_FALSE(unreadable.form->unreadable());
  unreadable.form->removeArea("web");
  EXPECT_EQ(unreadable.form->problems().size(), 1U);
  unreadable.form->setAreaPaths("web", "web/**");
  EXPECT_TRUE(unreadable.form->problems().empty());
  EXPECT_EQ(unreadable.form->config(), object(R"({"areas": {"web": ["web/**"]}})"));
}

TEST(CIConfigModel, AStageSwitchedOffAndOnAgainGetsItsStepsBack) {
  Sheet sheet;
  const std::string text = R"({"stages": {"unit": ["npm test", {"name": "lint", "run": "x"}, {"run": "y"}, 3], "build": []}})";
  sheet.loaded(text);
  EXPECT_EQ(sheet.form->getStageSteps("unit"), (Strings{"npm test", "lint", "y", "3"}));
  EXPECT_EQ(sheet.form->getStageSteps("static"), std::nullopt);
  EXPECT_EQ(sheet.form->getStageSteps("build"), Strings{});

  sheet.form->setStageOn("unit", false);
  EXPECT_FALSE(sheet.form->isStageOn("unit"));
  EXPECT_EQ(sheet.form->getStageSteps("unit"), Strings{});
  sheet.form->setStageOn("unit", true);
  EXPECT_TRUE(sheet.form->isStageOn("unit"));
  EXPECT_EQ(sheet.form->configText(), CIConfigForm::formatText(object(text), text, std::nullopt));
  EXPECT_EQ(sheet.form->steps().count("unit"), 1U);

  // A stage off in the file, with nothing kept, runs its default steps when switched on.
  sheet.form->setStageOn("build", true);
  EXPECT_EQ(sheet.form->config().getValueAtPath(KeyPath{"stages", "build"}), std::nullopt);
  EXPECT_TRUE(sheet.form->isStageOn("build"));
}

TEST(CIConfigModel, Areas) {
  Sheet sheet;
  sheet.loaded(R"({"areas": {"web": ["web/**"], "area": ["a"], "area-2": ["b"]}})");
  sheet.form->addArea();
  EXPECT_EQ(sheet.form->getAreas().back(), (CIConfigModel::AreaRow{"area-3", ""}));
  EXPECT_EQ(sheet.form->config().getValueAtPath(KeyPath{"areas", "area-3"}), JSONValue(JSONValue::Array{}));
  EXPECT_EQ(sheet.form->problems(), Strings{"The area \"area-3\" has no paths."});
  sheet.form->setAreaPaths("area-3", "c/**\n\n  d/** ");
  EXPECT_EQ(sheet.form->getAreas().back(), (CIConfigModel::AreaRow{"area-3", "c/**\nd/**"}));

  // A blank new name does nothing at all: no change is told and the review stays.
  sheet.reviewed({});
  const JSONObject before = sheet.form->config();
  QSignalSpy changes(sheet.form.get(), &ObservableModel::changed);
  sheet.form->setArea("web", " \t ");
  EXPECT_EQ(changes.count(), 0);
  EXPECT_TRUE(sheet.form->review());
  // A taken name leaves the object as it was but clears the review.
  sheet.form->setArea("web", "area");
  EXPECT_EQ(sheet.form->config(), before);
  EXPECT_FALSE(sheet.form->review());
  sheet.form->setArea("web", "  site ");
  EXPECT_EQ(sheet.form->getAreas().front(), (CIConfigModel::AreaRow{"site", "web/**"}));

  Sheet empty;
  empty.loaded("{}\n");
  empty.form->addArea();
  EXPECT_EQ(empty.form->config(), object(R"({"areas": {"area": []}})"));
  EXPECT_EQ(empty.form->getAreas(), (std::vector<CIConfigModel::AreaRow>{{"area", ""}}));
}

TEST(CIConfigModel, SuitesJobsAndKeysTheFormLeavesAlone) {
  Sheet sheet;
  sheet.loaded(R"({"e2e": [3, {"name": "web", "extra": 1, "dir": "e2e"}],
                   "jobs": [{"id": "deploy", "workflow": "deploy.yml", "after": "build"}, "odd"]})");
  EXPECT_EQ(sheet.form->countSuites(), 1U);
  EXPECT_EQ(sheet.form->suiteValue(0, "name"), "web");
  EXPECT_EQ(sheet.form->suiteChoices(0), Strings{"extra"});
  EXPECT_TRUE(sheet.form->suiteChoices(1).empty());
  EXPECT_EQ(sheet.form->jobDescriptions(), (Strings{"deploy: deploy.yml, after build", "\"odd\""}));

  sheet.form->setSuiteValue(0, "name", "  my suite ");
  sheet.form->setSuiteValue(0, "args", "  --headed ");
  EXPECT_EQ(sheet.form->suiteValue(0, "name"), "  my suite ");
  EXPECT_EQ(sheet.form->suiteValue(0, "args"), "--headed");
  // The list's first item is no suite and stays.
  sheet.form->removeSuite(0);
  EXPECT_EQ(sheet.form->config().getValue("e2e")->ifArray()->size(), 1U);
  EXPECT_EQ(sheet.form->countSuites(), 0U);
}

TEST(CIConfigModel, AReviewNarrowsTheChosenFilesAndAWriteHandsThemOver) {
  Sheet sheet;
  sheet.loaded(R"({"handoffs": true})");
  sheet.form->setHandoffs(false);
  sheet.form->setReplacing(".github/workflows/a.yml", true);
  sheet.form->setReplacing(".github/workflows/gone.yml", true);
  sheet.reviewed({planned("a.yml", CIPlanAction::changed), planned("b.yml", CIPlanAction::own), planned("c.yml")});
  EXPECT_EQ(sheet.sync->calls.back(), "review acme/web|{}\n");
  EXPECT_EQ(sheet.form->replacing(), CIReplacing{".github/workflows/a.yml"});
  Strings paths;
  for (const auto& change : sheet.form->planEntries()) paths.push_back(change.path);
  EXPECT_EQ(paths, (Strings{".github/ci.json", ".github/workflows/a.yml", ".github/workflows/c.yml",
                            ".github/qvt/ci.lock.json"}));

  // A write that fails keeps the review and the choice.
  sheet.sync->writes[name] = std::unexpected(CISyncError(GitHubError::conflict("Reference already exists")));
  QCoro::waitFor(sheet.form->write());
  EXPECT_TRUE(sheet.form->review());
  EXPECT_EQ(sheet.form->replacing(), CIReplacing{".github/workflows/a.yml"});
  EXPECT_EQ(sheet.repository->notice(),
            Notice::problem(Explanation::explainError(GitHubError::conflict("Reference already exists"))));

  sheet.sync->writes.erase(name);
  QCoro::waitFor(sheet.form->write());
  EXPECT_EQ(sheet.sync->operations().back(), "review acme/web");  // the repository looks again
  EXPECT_NE(std::ranges::find(sheet.sync->calls, "write acme/web|.github/workflows/a.yml"), sheet.sync->calls.end());
  EXPECT_FALSE(sheet.form->review());
  EXPECT_TRUE(sheet.form->replacing().empty());

  // A review without rendered files plans nothing, and nothing is written.
  Snapshot snapshot = *sheet.repository->snapshot();
  Review unrendered = reviewOf(snapshot, {planned("a.yml")});
  unrendered.rendered.reset();
  sheet.sync->reviews[name].push(unrendered);
  QCoro::waitFor(sheet.form->reviewChanges());
  ASSERT_TRUE(sheet.form->review());
  EXPECT_TRUE(sheet.form->planEntries().empty());
  const std::size_t calls = sheet.calls();
  QCoro::waitFor(sheet.form->write());
  EXPECT_EQ(sheet.calls(), calls);
}

TEST(CIConfigModel, TheTextFollowsTheRepositorysPrintWidth) {
  // A list of about 100 characters on one line.
  std::string paths;
  for (int index = 0; index < 5; ++index) paths += "packages/app-" + std::to_string(index) + "\n";
  for (const std::optional<std::int64_t> width : {std::optional<std::int64_t>(120), std::optional<std::int64_t>()}) {
    Sheet sheet;
    sheet.loaded(std::nullopt, width);
    sheet.form->setAreaPaths("web", paths);
    const std::string text = sheet.form->configText();
    EXPECT_EQ(text, CIConfigForm::formatText(sheet.form->config(), std::nullopt, width));
    if (width) {
      EXPECT_EQ(sheet.form->printWidthNote(), std::nullopt);
      EXPECT_NE(text.find("\"web\": [\"packages/app-0\""), std::string::npos) << text;
    } else {
      EXPECT_EQ(sheet.form->printWidthNote(), std::string(Explanation::printWidthUnknownText));
    }
  }
}

#include "review/review_views.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/catalog/layer_objects.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using fixtures::object;

namespace {

std::vector<PlannedChange> plan(const char* wanted, const char* written, const char* text) {
  auto planned = SettingsFile::plan(object(wanted), object(written), std::string_view(text));
  EXPECT_TRUE(planned.has_value());
  return planned.value_or(std::vector<PlannedChange>{});
}

// Whether a pixel near the middle of `area` has `color`: the symbol's drawing fills its middle.
bool drawnIn(const QImage& picture, QRect area, const QColor& color) {
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      if (near(picture.pixelColor(area.center() + QPoint(dx, dy)), color, 24)) return true;
    }
  }
  return false;
}

}  // namespace

TEST(PlanList, ShowsEachChangeWithTheSymbolOfItsKindAndTheOverrideWarningUnderTheOneThatOverrides) {
  const auto changes = plan(R"({"model": "opus", "permissions": {"allow": ["Read"]}, "includeCoAuthoredBy": false})",
                            R"({"permissions": {"allow": ["Read", "Bash"]}})",
                            R"({"model": "sonnet", "permissions": {"allow": ["Read", "Bash"]}})");
  std::vector<PlannedChange::Kind> kinds;
  for (const auto& change : changes) kinds.push_back(change.kind);
  ASSERT_EQ(kinds, (std::vector<PlannedChange::Kind>{PlannedChange::Kind::removeItem, PlannedChange::Kind::change,
                                                     PlannedChange::Kind::add}));
  ASSERT_TRUE(changes[1].overrides);

  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
    auto* list = page.add(new PlanList);
    list->setPlan(changes);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage picture = savePicture(page, dark ? "plan-list-dark" : "plan-list-light");

    const auto rows = list->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(list->dividers().size(), 2u);
    const std::vector<std::pair<std::string, QColor>> symbols = {
        {"minus.circle.fill", Tokens::Colors::danger.current()},
        {"pencil.circle.fill", Tokens::Colors::accent.current()},
        {"plus.circle.fill", Tokens::Colors::success.current()}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]->symbol(), symbols[i].first);
      EXPECT_TRUE(
          drawnIn(picture, rows[i]->symbolRect().translated(rows[i]->mapTo(&page, QPoint(0, 0))), symbols[i].second))
          << i;
      EXPECT_EQ(rows[i]->overridesView() != nullptr, i == 1) << i;
    }
    EXPECT_EQ(rows[0]->summaryView()->text(), QStringLiteral("Remove \"Bash\" from permissions.allow"));
    EXPECT_EQ(rows[1]->summaryView()->text(), QStringLiteral("Change model from \"sonnet\" to \"opus\""));
    EXPECT_EQ(rows[1]->overridesView()->text(), QStringLiteral("Replaces a value that was not written by Quorvalent."));
    // The warning stands right under the summary.
    const int gap = rows[1]->overridesView()->mapTo(rows[1], QPoint(0, 0)).y() -
                    rows[1]->summaryView()->mapTo(rows[1], QPoint(0, rows[1]->summaryView()->height())).y();
    EXPECT_LE(gap, 4);
  }
}

TEST(PlanList, OneChangeHasNoDividerANewPlanIsDrawnAfreshAndAnEqualOneIsKept) {
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 400);
  auto* list = page.add(new PlanList);
  const auto one = plan(R"({"model": "opus"})", "{}", R"({"model": "sonnet"})");
  list->setPlan(one);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_EQ(list->rows().size(), 1u);
  EXPECT_TRUE(list->dividers().empty());
  EXPECT_EQ(list->rows()[0]->symbol(), "pencil.circle.fill");
  PlanRow* row = list->rows()[0];
  list->setPlan(one);
  EXPECT_EQ(list->rows()[0], row);
  // Another change at the same position gets its own row.
  list->setPlan(plan(R"({"model": "haiku"})", "{}", "{}"));
  EXPECT_EQ(list->rows()[0]->summaryView()->text(), QStringLiteral("Add model: \"haiku\""));
  list->setPlan({});
  EXPECT_TRUE(list->rows().empty());
}

TEST(PlanList, ALongPlanIsAsHighAsAllItsRowsButMakesOnlyThoseInViewAndTheEndShowsTheLastChange) {
  std::vector<PlannedChange> changes;
  for (int i = 0; i < 1000; ++i) {
    // Every tenth key is long enough to wrap; every seventh change replaces a value written by hand.
    changes.push_back({{"env", "VARIABLE_" + std::to_string(i) + (i % 10 == 0 ? "_" + std::string(120, 'K') : "")},
                       i % 3 == 0 ? PlannedChange::Kind::add : PlannedChange::Kind::change, JSONValue("old"),
                       JSONValue("value " + std::to_string(i)), i % 7 == 0});
  }
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    auto* list = new PlanList;
    list->setPlan(changes);
    ScrolledPage scrolled(list);
    QScrollArea& area = scrolled.area;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    EXPECT_GE(list->height(), 1000 * 40);

    // The rows made stand where the list measured them, as high as their widgets need.
    const auto checkMade = [&](const char* where) {
      const auto rows = list->rows();
      EXPECT_GT(rows.size(), 5u) << where;
      EXPECT_LT(rows.size(), 60u) << where;
      std::size_t first = changes.size();
      for (PlanRow* row : rows) {
        const auto number = QRegularExpression(QStringLiteral("VARIABLE_(\\d+)")).match(row->summaryView()->text());
        ASSERT_TRUE(number.hasMatch()) << where;
        const auto position = static_cast<std::size_t>(number.captured(1).toInt());
        first = std::min(first, position);
        EXPECT_EQ(row->summaryView()->text(), QString::fromStdString(changes[position].summary()).remove(QLatin1Char('`')))
            << where;
        const QRect measured = list->rowRect(position);
        const QRect made(row->mapTo(list, QPoint(0, 0)), row->size());
        EXPECT_TRUE(measured.contains(made)) << where << " " << position;
        EXPECT_EQ(made.bottom() + 12, measured.bottom()) << where << " " << position;
        EXPECT_GE(row->summaryView()->height(), row->summaryView()->heightForWidth(row->summaryView()->width()));
      }
      // A divider above every row but the plan's first.
      EXPECT_EQ(list->dividers().size(), rows.size() - (first == 0 ? 1 : 0)) << where;
    };
    checkMade("top");
    scrolled.scrollToEnd();
    checkMade("end");
    PlanRow* last = list->rows().back();
    EXPECT_EQ(last->summaryView()->text(), QStringLiteral("Add env.VARIABLE_999: \"value 999\""));
    const QRect inWindow(last->mapTo(area.viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(area.viewport()->rect().contains(inWindow));
    const QImage picture = savePicture(area, dark ? "plan-list-long-end-dark" : "plan-list-long-end-light");
    EXPECT_TRUE(drawnIn(picture, last->symbolRect().translated(inWindow.topLeft()), Tokens::Colors::success.current()));
  }
}

TEST(TrustNote, NamesEachTrustRequiringKeyOnceAndTakesNoRoomWhenNothingNeedsTrust) {
  ScopedLook light(false);
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
  auto* note = page.add(new TrustNote);
  auto* below = page.add(new QLabel(QStringLiteral("Below")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_FALSE(note->isVisible());

  const char* hooks = R"({"hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": []}], "Stop": [{"hooks": []}]},
                          "model": "opus"})";
  note->setPlan(plan(hooks, "{}", "{}"));
  ASSERT_NE(note->banner(), nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->banner()->tone(), Tone::accent);
  EXPECT_EQ(note->banner()->text(),
            QStringLiteral("`hooks` applies for a collaborator only after they trust the folder in Claude Code."));
  page.resize(page.width(), page.heightForWidth(page.width()));
  savePicture(page, "trust-note-light");

  // Two keys; and a plan that only takes trust-requiring values away needs no trust.
  note->setPlan(plan(R"({"hooks": {"Stop": [{"hooks": []}]}, "apiKeyHelper": "/bin/key"})", "{}", "{}"));
  EXPECT_EQ(note->banner()->text(), QStringLiteral("`hooks` and `apiKeyHelper` apply for a collaborator only after "
                                                   "they trust the folder in Claude Code."));
  note->setPlan(plan("{}", hooks, hooks));
  EXPECT_EQ(note->banner(), nullptr);
  EXPECT_FALSE(note->isVisible());
  QApplication::processEvents();
  EXPECT_EQ(below->y(), 12);
}

TEST(ReviewFindings, ShowsOneBannerAFindingInTheGivenOrderWithTheToneOfItsSeverityAndTagsAsTyped) {
  Finding note{{"<b>x</b>"}, Finding::Problem::unknownKey, Finding::Severity::note};
  Finding error{{"model"}, Finding::Problem::wrongKind, Finding::Severity::error};
  error.expects = CatalogSetting::ValueType::string;
  Finding warning{{"includeCoAuthoredBy"}, Finding::Problem::deprecated, Finding::Severity::warning};
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
    auto* findings = page.add(new ReviewFindings);
    auto* below = page.add(new QLabel(QStringLiteral("Below")));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(findings->isVisible());
    EXPECT_EQ(below->y(), 12);

    findings->setFindings({note, error, warning});
    page.resize(page.width(), page.heightForWidth(page.width()));
    savePicture(page, dark ? "review-findings-dark" : "review-findings-light");
    ASSERT_EQ(findings->banners().size(), 3u);
    std::vector<Tone> tones;
    for (const Banner* banner : findings->banners()) tones.push_back(banner->tone());
    EXPECT_EQ(tones, (std::vector<Tone>{Tone::accent, Tone::danger, Tone::warning}));
    EXPECT_TRUE(findings->banners()[0]->textView()->text().startsWith(QStringLiteral("<b>x</b>")));
    EXPECT_LT(findings->banners()[0]->y(), findings->banners()[1]->y());
    EXPECT_LT(findings->banners()[1]->y(), findings->banners()[2]->y());

    findings->setFindings({});
    EXPECT_FALSE(findings->isVisible());
  }
}

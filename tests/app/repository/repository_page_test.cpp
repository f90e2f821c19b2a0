// The repository page over the real application model and navigation with inline tasks: acme/web
// (commits straight to main, private) of the project Web on the loopback GitHub, which keeps what
// a write commits and opens pull request #7 without merging it. The main road: a value changed by
// hand written back as a commit, then the write mode changed to pull requests, the layer edited
// in the Settings tab and saved with Ctrl+S, and a write that opens a pull request.

#include <gtest/gtest.h>

#include <QTest>

#include "catalog/mcp_page.hpp"
#include "editor/layer_editor_view.hpp"
#include "repository/own_keys.hpp"
#include "repository/repository_page.hpp"
#include "repository/write_mode_section.hpp"
#include "repository_fixture.hpp"
#include "support/mark_edges.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

struct ShownPage {
  std::vector<QUrl> opened;
  RepositoryPage* view = nullptr;

  template <typename App>
  explicit ShownPage(App& app) {
    app.navigation.setRepository(app.repository.id);
    view = new RepositoryPage(app.app, app.navigation, [this](const QUrl& address) { opened.push_back(address); },
                              app.stored(), app.web);
    // As the project's routing does: the page follows the record the workspace holds.
    QObject::connect(app.app->workspace().get(), &ObservableModel::changed, view,
                     [view = view, &app] { view->setRepository(app.stored()); });
    view->resize(1000, 1100);
    view->show();
    App::turn();
  }
  ~ShownPage() { delete view; }
  RepositoryReview* review() const { return view->review(); }
  void choose(RepositoryTab tab) const {
    QTest::mouseClick(view->tabBar()->segment(static_cast<int>(tab)), Qt::LeftButton);
    RepositoryApp<>::turn();
  }
  void picture(const std::string& name) const {
    RepositoryApp<>::turn();
    savePicture(*view, name);
  }
};

void click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
  clickMark(button);
  RepositoryApp<>::turn();
}

}  // namespace

TEST(RepositoryPage, TheMainRoadFromAValueChangedByHandToACommitAndAPullRequest) {
  RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", "{\n  \"model\": \"opus\"\n}\n"}});
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::settings, R"({"model": "sonnet"})");
  // The skill every repository gets is left out: the settings file is the only file written.
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::skills, R"({"skip": ["commit-messages"]})");
  app.memory->putSyncState(
      SyncState{app.repository.id, SettingsKind::settings, *JSONObject::parse(R"({"model": "sonnet"})")});
  app.start();
  ShownPage page(app);
  RepositoryPage* view = page.view;

  EXPECT_EQ(view->header()->subtitleView()->text(),
            "Private repository of Web. Its file is .claude/settings.json on main.");
  EXPECT_EQ(view->windowTitle(), "acme/web");
  EXPECT_EQ(view->backButton()->accessibleName(), "Back to Web");
  ASSERT_NE(view->badge(), nullptr);
  EXPECT_EQ(view->badge()->text(), "1 change outside Quorvalent");
  ASSERT_TRUE(page.review()->driftSection()->isVisibleTo(view));
  page.picture("repository_page_drift");

  // The value changed by hand is written back: one commit of the settings file.
  const DriftRow* row = page.review()->driftList()->rowViews().at(0);
  EXPECT_EQ(row->buttons().at(1)->text(), "Write the managed value back");
  click(row->buttons().at(1));
  click(page.review()->writeButton());
  const auto writes = app.served.writeRequests();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].line(), "PUT /repos/acme/web/contents/.claude/settings.json");
  EXPECT_EQ(*JSONObject::parse(app.served.files().at(".claude/settings.json")),
            *JSONObject::parse(R"({"model": "sonnet"})"));
  ASSERT_FALSE(app.memory->recorded().empty());
  EXPECT_EQ(app.memory->recorded().back().status, SyncStatus::synced);
  ASSERT_NE(page.review()->noticeBanner()->banner(), nullptr);
  EXPECT_EQ(page.review()->noticeBanner()->banner()->text(), "Committed to main of acme/web.");
  EXPECT_EQ(view->badge()->text(), "Up to date");
  EXPECT_FALSE(page.review()->driftSection()->isVisibleTo(view));
  page.picture("repository_page_committed");

  // Pull requests from now on: the page gets the stored record and reviews again.
  click(page.review()->writeMode()->strategyButtons()[static_cast<std::size_t>(SyncStrategy::pullRequest)]);
  EXPECT_EQ(view->repository().syncStrategy, SyncStrategy::pullRequest);
  EXPECT_TRUE(page.review()->writeMode()->strategyButtons()[2]->isChecked());

  // A save that stores the layer reviews once; one with nothing to store reads nothing.
  page.choose(RepositoryTab::settings);
  EXPECT_EQ(app.navigation.repositoryTab(), RepositoryTab::settings);
  auto* editor = dynamic_cast<LayerEditorView*>(view->tabContent());
  ASSERT_NE(editor, nullptr);
  QPlainTextEdit* text = editor->codeEditor()->textView();
  text->setFocus();
  text->selectAll();
  text->insertPlainText(QStringLiteral("{\n  \"model\": \"haiku\"\n}\n"));
  RepositoryApp<>::turn();
  const std::size_t reads = app.served.reads(".claude/settings.json");
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  RepositoryApp<>::turn();
  EXPECT_EQ(app.layer(LayerTarget::repository(app.repository.id), SettingsKind::settings),
            *JSONObject::parse(R"({"model": "haiku"})"));
  EXPECT_EQ(app.served.reads(".claude/settings.json"), reads + 1);
  page.picture("repository_page_settings_saved");
  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  RepositoryApp<>::turn();
  EXPECT_EQ(app.served.reads(".claude/settings.json"), reads + 1);

  // The write opens a pull request that waits.
  page.choose(RepositoryTab::review);
  EXPECT_EQ(view->badge()->text(), "1 change to write");
  click(page.review()->writeButton());
  ASSERT_NE(page.review()->noticeBanner()->banner(), nullptr);
  EXPECT_EQ(page.review()->noticeBanner()->banner()->text(),
            "Opened pull request #7 in acme/web. It waits for a review or a check.");
  EXPECT_EQ(view->badge()->text(), "Pull request #7 waits");
  page.picture("repository_page_pull_request");
  click(page.review()->openButton());
  EXPECT_EQ(page.opened, std::vector<QUrl>{QUrl(QString::fromStdString(app.served.pullRequestURL()))});
}

TEST(RepositoryPage, TheBackLinkTheTabKeptAcrossRepositoriesAndAViewersPage) {
  RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", R"({"model": "opus"})"}},
                      MemberRole::viewer);
  app.putLayer(LayerTarget::project(app.web.id), SettingsKind::settings, R"({"model": "sonnet"})");
  app.served.languages = R"({"TypeScript": 900, "CSS": 100})";
  app.start();
  {
    ShownPage page(app);
    // The review's languages, not the stored ones.
    ASSERT_TRUE(page.view->languagesLine()->isVisibleTo(page.view));
    EXPECT_EQ(page.view->languagesView()->text(), "TypeScript 90% · CSS 10%");
    EXPECT_EQ(page.view->languagesView()->accessibleName(), "Languages: TypeScript 90% · CSS 10%");
    EXPECT_FALSE(page.view->mayEdit());
    EXPECT_FALSE(page.review()->writeButton()->isEnabled());
    EXPECT_EQ(page.review()->writeMode(), nullptr);
    page.choose(RepositoryTab::settings);
    auto* editor = dynamic_cast<LayerEditorView*>(page.view->tabContent());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->readOnlyBanner(), nullptr);
    EXPECT_EQ(editor->readOnlyBanner()->text(), "Your role lets you read these settings, not change them.");
    page.picture("repository_page_viewer_settings");

    page.choose(RepositoryTab::mcp);
    QTest::keyClick(page.view, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_FALSE(app.navigation.repository());
  }
  // Another repository's page opens on the tab chosen last.
  ShownPage again(app);
  EXPECT_EQ(again.view->tabBar()->currentIndex(), static_cast<int>(RepositoryTab::mcp));
  EXPECT_NE(dynamic_cast<McpPage*>(again.view->tabContent()), nullptr);
}

// The desktop's look changes while the page is open, dark to light and light to dark: the
// write-mode choices and the own keys are drawn in the text colour of the new look, and their
// marks in the field text colour on the field colour, so the chosen option and the ticks show;
// the edge of every mark, chosen or not, stands out from the card.
TEST(RepositoryPage, TheWriteModeAndTheOwnKeysFollowAChangeOfLookEitherWay) {
  for (const bool openedDark : {false, true}) {
    SCOPED_TRACE(openedDark ? "opened dark, turned light" : "opened light, turned dark");
    ScopedLook opened(openedDark);
    RepositoryApp<> app(ServedRepository::Files{{".claude/settings.json", R"({"zeta": 1, "alpha": true})"}});
    app.start();
    ShownPage page(app);
    ASSERT_NE(page.review()->ownKeys(), nullptr);
    ASSERT_NE(page.review()->writeMode(), nullptr);
    clickMark(page.review()->ownKeys()->boxes().front());
    RepositoryApp<>::turn();

    std::vector<QAbstractButton*> marked;
    for (QRadioButton* option : page.review()->writeMode()->strategyButtons()) marked.push_back(option);
    for (QCheckBox* key : page.review()->ownKeys()->boxes()) marked.push_back(key);
    ASSERT_EQ(marked.size(), 5u);

    ScopedLook turned(!openedDark);
    RepositoryApp<>::turn();
    const std::vector<DrawnText> drawn = drawnTexts(*page.view);
    const QColor card = Tokens::Colors::surface.current();
    for (QAbstractButton* button : marked) {
      SCOPED_TRACE(button->text().toStdString());
      int texts = 0;
      for (const DrawnText& text : drawn) {
        if (text.widget != button) continue;
        ++texts;
        EXPECT_GE(contrastRatio(text.pen, card), detail::leastContrast) << text.pen.name().toStdString();
      }
      EXPECT_EQ(texts, 1);
      const QPalette& palette = button->palette();
      EXPECT_GE(contrastRatio(palette.color(QPalette::Text), palette.color(QPalette::Base)), detail::leastContrast);
      EXPECT_GE(markEdgeContrast(*button), leastEdgeContrast);
    }
    page.picture(openedDark ? "repository_page_turned_light-light" : "repository_page_turned_dark");
  }
}

#include "review/mcp_files_review.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "core/catalog/layer_objects.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;
using fixtures::object;

namespace {

const std::string secret = "sk-ant-api03-" + std::string(80, 'Q');

const McpCatalog servers = [] {
  McpCatalog catalog;
  catalog.servers = {
      {"s",
       1,
       "S",
       "",
       object(R"({"command": "s", "args": ["{{DIR}}"]})"),
       {{"DIR", "", std::nullopt}},
       {{"S_TOKEN", "the token the server signs in with"}},
       {}},
      {"o", 1, "O", "", object(R"({"command": "o"})"), {}, {}, {}},
      {"c", 1, "C", "", object(R"({"command": "c"})"), {}, {}, {}},
      {"m", 1, "M", "", object(R"({"command": "m", "args": ["{{NEEDED}}"]})"), {{"NEEDED", "", std::nullopt}}, {}, {}},
      {"k",
       1,
       "K",
       "",
       object(R"({"command": "k", "env": {"KEY": "{{API_KEY}}"}})"),
       {{"API_KEY", "", std::nullopt}},
       {},
       {}},
      {"t", 1, "T", "", object(R"({"command": "t"})"), {}, {}, {}},
      {"u", 1, "U", "", object(R"({"command": "u"})"), {}, {}, {}},
  };
  return catalog;
}();

JSONObject mcpRecord(std::initializer_list<std::pair<const char*, const char*>> entries) {
  JSONObject out;
  for (const auto& [name, entry] : entries) out.setValue(JSONObject{{"version", 1}, {"entry", object(entry)}}, name);
  return out;
}

// s is added; o is the repository's own; c was changed by hand; m lacks a value; k's value looks
// like a key; "nope" is not offered; t goes; u was changed by hand and is no longer chosen.
McpReview mcpFilesReview() {
  const JSONObject values = object((R"({"s": {"DIR": "/srv"}, "k": {"API_KEY": ")" + secret + R"("}})").c_str());
  const std::string current = R"({"mcpServers": {"o": {"command": "mine"}, "c": {"command": "edited"},
                                                 "t": {"command": "t"}, "u": {"command": "edited"}}})";
  auto made = McpReview::make(
      {"s", "o", "c", "m", "k", "nope"}, values,
      mcpRecord({{"c", R"({"command": "c"})"}, {"t", R"({"command": "t"})"}, {"u", R"({"command": "u"})"}}), current, {},
      servers);
  EXPECT_TRUE(made.has_value());
  return *made;
}

std::optional<TextDiff> diffOf(const McpReview& review, const McpWrite& write) {
  const auto change = review.fileChange(write);
  if (!change || !change->text) return std::nullopt;
  return TextDiff(review.current, *change->text);
}

// Every text a person or assistive technology can come across in `view`.
std::vector<QString> everyText(QWidget& view) {
  std::vector<QString> texts;
  for (QWidget* widget : view.findChildren<QWidget*>()) {
    texts.push_back(widget->toolTip());
    texts.push_back(widget->accessibleName());
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
    if (auto* text = qobject_cast<WrappingText*>(widget)) texts.push_back(text->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.push_back(button->text());
    if (auto* banner = qobject_cast<Banner*>(widget)) texts.push_back(banner->text());
  }
  return texts;
}

}  // namespace

TEST(McpFilesReview, ShowsEachPartInOrderNamesARefusedValueNowhereAndReportsReplacements) {
  const McpReview reviewed = mcpFilesReview();
  const McpWrite& plan = reviewed.plan;
  ASSERT_EQ(plan.refused, (std::vector<McpWrite::NotFilled>{{"k", "API_KEY"}}));
  ASSERT_EQ(plan.missing, (std::vector<McpWrite::NotFilled>{{"m", "NEEDED"}}));
  const McpWrite replacing = reviewed.plannedWrite({"o"});

  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    std::vector<std::pair<std::string, bool>> replaced;
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
    auto* view =
        page.add(new McpFilesReview([&](const std::string& name, bool on) { replaced.emplace_back(name, on); }));
    view->set(reviewed, replacing, diffOf(reviewed, replacing), {"o"}, false);
    page.show();
    page.resize(page.width(), page.heightForWidth(page.width()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    savePicture(page, dark ? "mcp-files-review-dark" : "mcp-files-review-light");

    // One checkbox, for the repository's own server; the one changed by hand is only named.
    ASSERT_NE(view->ownSection(), nullptr);
    ASSERT_EQ(view->replaceBoxes().size(), 1u);
    EXPECT_TRUE(view->replaceBoxes()[0]->isChecked());
    std::vector<std::pair<QString, Tone>> banners;
    for (const Banner* banner : view->banners()) banners.emplace_back(banner->text(), banner->tone());
    EXPECT_EQ(
        banners,
        (std::vector<std::pair<QString, Tone>>{
            {"Someone changed c in .mcp.json after Quorvalent wrote it. It stays as it is.", Tone::warning},
            {"m is not written: no layer gives NEEDED. Give it on the MCP tab.", Tone::warning},
            {"k is not written: the value of API_KEY looks like a key, and .mcp.json is committed.", Tone::danger},
            {"Quorvalent no longer offers nope. Nothing is written for it.", Tone::warning},
            {"u are no longer added, but someone changed them in .mcp.json. They stay, and Quorvalent no longer "
             "looks after them.",
             Tone::accent}}));
    std::vector<QString> expected;
    for (const auto& written : replacing.write) {
      const char* verb = written.change == McpWrite::Change::add      ? "Add "
                         : written.change == McpWrite::Change::update ? "Update "
                                                                      : "Replace ";
      expected.push_back(verb + QString::fromStdString(written.name));
    }
    expected.push_back(QStringLiteral("Remove t"));
    EXPECT_EQ(view->changeLines(), expected);
    EXPECT_TRUE(std::find(expected.begin(), expected.end(), QStringLiteral("Replace o")) != expected.end());
    ASSERT_NE(view->diffSection(), nullptr);
    EXPECT_EQ(view->diffSection()->titleView()->text(), QStringLiteral(".mcp.json, before and after"));
    ASSERT_NE(view->variablesSection(), nullptr);
    const auto texts = everyText(*view);
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), QStringLiteral("s: the token the server signs in with")) !=
                texts.end());
    for (const QString& text : texts) EXPECT_FALSE(text.contains(QStringLiteral("sk-ant-api03"))) << text.toStdString();

    QTest::mouseClick(view->replaceBoxes()[0], Qt::LeftButton);
    EXPECT_EQ(replaced, (std::vector<std::pair<std::string, bool>>{{"o", false}}));
    EXPECT_TRUE(view->replaceBoxes()[0]->isChecked());
    view->set(reviewed, replacing, diffOf(reviewed, replacing), {"o"}, true);
    EXPECT_FALSE(view->replaceBoxes()[0]->isEnabled());
    EXPECT_TRUE(view->replaceBoxes()[0]->isChecked());
  }
}

TEST(McpFilesReview, NoWritesShowNeitherChangesNorDiffAndAnUnchangedDiffIsLeftOut) {
  ScopedLook light(false);
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
  auto* view = page.add(new McpFilesReview(nullptr));
  auto* below = page.add(new QLabel(QStringLiteral("Below")));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_FALSE(view->isVisible());
  EXPECT_EQ(below->y(), 12);

  auto quiet =
      McpReview::make({"o"}, {}, {}, std::string(R"({"mcpServers": {"o": {"command": "mine"}}})"), {}, servers);
  ASSERT_TRUE(quiet.has_value());
  view->set(*quiet, quiet->plan, TextDiff("a\n", "b\n"), {}, false);
  EXPECT_NE(view->ownSection(), nullptr);
  EXPECT_EQ(view->changesSection(), nullptr);
  EXPECT_EQ(view->diffSection(), nullptr);
  EXPECT_EQ(view->variablesSection(), nullptr);

  McpWrite write;
  write.write = {{"z", McpWrite::Change::add}, {"a", McpWrite::Change::update}};
  view->set(*quiet, write, TextDiff("a\n", "a\n"), {}, false);
  EXPECT_EQ(view->changeLines(), (std::vector<QString>{"Add z", "Update a"}));
  EXPECT_EQ(view->diffSection(), nullptr);
}

TEST(PluginsFilesReview, NamesNoLongerOfferedTheRepositorysOwnAndThePluginsEachPersonInstalls) {
  PluginCatalog catalog;
  catalog.plugins = {{"lint", 1, "Lints every file", "", "market", std::nullopt, {}},
                     {"mine", 1, "Mine", "", "market", std::nullopt, {}}};
  const PluginsReview pluginsReview = PluginsReview::make({"lint", "gone", "mine"}, {}, {},
                                                   object(R"({"enabledPlugins": {"mine@market": true}})"), {}, catalog);
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
    auto* view = page.add(new PluginsFilesReview);
    view->setReview(pluginsReview);
    page.show();
    page.resize(page.width(), page.heightForWidth(page.width()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    savePicture(page, dark ? "plugins-files-review-dark" : "plugins-files-review-light");
    std::vector<QString> banners;
    for (const Banner* banner : view->banners()) banners.push_back(banner->text());
    EXPECT_EQ(banners.front(), QStringLiteral("Quorvalent no longer offers gone. Nothing is written for it."));
    ASSERT_NE(view->pluginsSection(), nullptr);
    const auto texts = everyText(*view);
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), QStringLiteral("Lints every file")) != texts.end());
  }
  PluginsFilesReview empty;
  empty.setReview(PluginsReview{});
  EXPECT_TRUE(empty.isHidden());
  EXPECT_TRUE(empty.banners().empty());
}

TEST(McpOffersCard, TheButtonIsTheOneControlTakesEverythingInOncePerPressAndWaitsWhileWorking) {
  struct Case {
    McpAdopt::Offer offer;
    const char* line;
  };
  const Case cases[] = {
      {{"docs", true, object(R"({"DIR": "/srv", "PORT": 3, "MODE": "fast"})")},
       "Added to the repository, with DIR = /srv, MODE = fast"},
      {{"plain", true, object(R"({"N": 3, "B": true, "L": [], "O": {}, "Z": null})")}, "Added to the repository"},
      {{"kept", false, object(R"({"A": "1"})")}, "Already added; gets A = 1"},
      {{"quiet", false, object(R"({"N": 3})")}, ""},
  };
  std::vector<McpAdopt::Offer> offers;
  for (const auto& c : cases) {
    EXPECT_EQ(McpOffersCard::offerLine(c.offer), c.line) << c.offer.name;
    offers.push_back(c.offer);
  }
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    int taken = 0;
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 704);
    auto* card = page.add(new McpOffersCard([&] { ++taken; }));
    card->set(offers, false);
    page.show();
    page.resize(page.width(), page.heightForWidth(page.width()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    savePicture(page, dark ? "mcp-offers-dark" : "mcp-offers-light");
    ASSERT_EQ(card->offerViews().size(), 4u);
    EXPECT_EQ(card->offerViews()[0].first->text(), QStringLiteral("docs"));
    EXPECT_EQ(card->findChildren<QAbstractButton*>().size(), 1);
    EXPECT_EQ(card->takeInButton()->text(), QStringLiteral("Take into Quorvalent"));
    QTest::mouseClick(card->takeInButton(), Qt::LeftButton);
    EXPECT_EQ(taken, 1);
    card->set(offers, true);
    EXPECT_FALSE(card->takeInButton()->isEnabled());
    QTest::mouseClick(card->takeInButton(), Qt::LeftButton);
    EXPECT_EQ(taken, 1);
    card->set(offers, false);
    QTest::mouseClick(card->takeInButton(), Qt::LeftButton);
    EXPECT_EQ(taken, 2);
  }
}

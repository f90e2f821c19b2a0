/*
 * Drives the layer editor view and its catalog sheet through real Qt widgets under GoogleTest,
 * checking what a person sees and what reaches the backend. The Editor fixture stores one
 * organization layer in a recording backend, builds a model over it and, on show, a view that
 * shares that model and a navigation. Each test types, presses keys or clicks, then calls settle()
 * so queued work finishes before it inspects the model, the widgets or the backend's recorded
 * calls. Pictures of notable states are saved along the way.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "editor/layer_editor_view.hpp"
#include "wording/explanation.hpp"
#include "features/support/recording_backend.hpp"
#include "runtime/tasks.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// Runs three rounds so events posted while earlier ones were handled also run; deferred deletions
// are sent explicitly so objects scheduled for deletion are gone before a test checks for a null
// pointer.
void settle() {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// One layer of an organization stored in the in-memory backend (behind the recorder), edited in a
// view shown at a desktop size.
struct Editor {
  InlineTasks tasks;
  // Records each call by name for calls(); the layers themselves live in its inner store.
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  Navigation navigation;
  // A random identifier keeps two Editor instances from sharing a target, which the sheet test
  // relies on.
  LayerTarget target = LayerTarget::organization(UUID::random());
  // Shared because each view built in show() holds the same model.
  std::shared_ptr<LayerEditorModel> model;
  std::unique_ptr<LayerEditorView> view;

  // Stores the layer at version 1 before the model exists; the model reads nothing until a view is
  // shown. The stored text is parsed and dereferenced, so it must be valid JSON.
  explicit Editor(SettingsKind kind = SettingsKind::settings, std::string_view stored = R"({"model": "opus"})",
                  SettingsCatalog catalog = SettingsCatalog::shared()) {
    backend->inner->putLayer({target, kind, *JSONObject::parse(stored), 1, std::nullopt});
    model = std::make_shared<LayerEditorModel>(target, kind, backend, tasks, std::move(catalog));
  }

  // Replaces any earlier view. An empty save action leaves saving to the model, which records
  // saveSettings; a given one runs instead.
  LayerEditorView& show(bool canEdit = true, SaveAction save = {}) {
    view = std::make_unique<LayerEditorView>(model, canEdit, navigation, std::move(save));
    view->resize(1000, 560);
    view->show();
    // Waits for exposure because showing is what starts the load; settle() then lets it finish.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    return *view;
  }

  QPlainTextEdit& text() const { return *view->codeEditor()->textView(); }
  // Focus plus moving the cursor to the end makes the keystrokes append to the text.
  void typeAtEnd(const QString& typed) {
    text().setFocus();
    text().moveCursor(QTextCursor::End);
    QTest::keyClicks(&text(), typed);
    settle();
  }
  void pressSave() {
    text().setFocus();
    // Ctrl+S goes to the focused text widget, the same path a person's shortcut takes.
    QTest::keyClick(&text(), Qt::Key_S, Qt::ControlModifier);
    settle();
  }
  std::size_t saves() const { return backend->calls("saveSettings").size(); }
  // The texts of the findings list's plain labels.
  QStringList listTexts() const {
    QStringList texts;
    // findChildren searches all descendants, so hidden labels are filtered by their visibility
    // within the list.
    for (auto* label : view->findingsList()->findChildren<QLabel*>()) {
      if (label->isVisibleTo(view->findingsList())) texts << label->text();
    }
    return texts;
  }
  void picture(const std::string& name) {
    settle();
    savePicture(*view, name);
  }
};

}  // namespace

TEST(LayerEditorView, APersonWhoMayOnlyReadSeesTheBannerAndChangesNothing) {
  Editor editor;
  // Shown with canEdit false.
  auto& view = editor.show(false);
  ASSERT_NE(view.readOnlyBanner(), nullptr);
  EXPECT_EQ(view.readOnlyBanner()->text(), "Your role lets you read these settings, not change them.");
  EXPECT_EQ(view.readOnlyBanner()->tone(), Tone::accent);
  EXPECT_FALSE(view.addSettingButton()->isEnabled());
  EXPECT_FALSE(view.tidyUpButton()->isEnabled());
  EXPECT_FALSE(view.actions()->saveButton()->isEnabled());
  EXPECT_FALSE(view.actions()->putBackButton()->isEnabled());
  EXPECT_FALSE(editor.text().textInteractionFlags() & Qt::TextEditable);
  EXPECT_FALSE(view.codeEditor()->textView()->hasCompletion());

  // Typing into the read-only text must leave the model's text exactly as loaded.
  const std::string before = editor.model->text();
  editor.typeAtEnd("x");
  EXPECT_EQ(editor.model->text(), before);
  editor.picture("layer_editor_read_only");
}

TEST(LayerEditorView, UnreadableTextIsShownAsTheProblemAndCannotBeSaved) {
  Editor editor;
  auto& view = editor.show();
  const std::string saved = editor.model->text();
  // Appending a brace after the stored object leaves text that does not parse.
  editor.typeAtEnd("{");

  ASSERT_TRUE(editor.model->problem());
  const auto banners = view.findingBanners();
  ASSERT_EQ(banners.size(), 1u);
  // The single banner shows the model's problem text word for word.
  EXPECT_EQ(banners.front()->text().toStdString(), *editor.model->problem());
  EXPECT_EQ(banners.front()->tone(), Tone::danger);
  EXPECT_EQ(&view.editorBorder(), &Tokens::Colors::danger);
  EXPECT_FALSE(view.addSettingButton()->isEnabled());
  EXPECT_FALSE(view.tidyUpButton()->isEnabled());
  EXPECT_FALSE(view.actions()->saveButton()->isEnabled());
  // The sentence on where the layer goes stays under the problem.
  EXPECT_TRUE(editor.listTexts().contains(
      "These settings go to .claude/settings.json of every repository of the organization. A project and a "
      "repository can add to them."));
  editor.picture("layer_editor_problem");

  editor.pressSave();
  // Ctrl+S on unreadable text records no saveSettings call.
  EXPECT_EQ(editor.saves(), 0u);

  // Put back restores the loaded text, clears the banners and returns the border to its normal
  // colour.
  QTest::mouseClick(view.actions()->putBackButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(editor.model->text(), saved);
  EXPECT_EQ(editor.text().toPlainText().toStdString(), saved);
  EXPECT_EQ(&view.editorBorder(), &Tokens::Colors::border);
  EXPECT_TRUE(view.findingBanners().empty());
  EXPECT_TRUE(view.addSettingButton()->isEnabled());
}

TEST(LayerEditorView, LoadsOnceShownAndSavesWithCtrlS) {
  Editor editor;
  // Built without show() so the loading state can be observed before any read happens.
  editor.view = std::make_unique<LayerEditorView>(editor.model, true, editor.navigation);
  EXPECT_TRUE(editor.listTexts().contains("Loading."));
  EXPECT_FALSE(editor.view->addSettingButton()->isEnabled());  // nothing loaded to add to
  EXPECT_TRUE(editor.backend->calls("readSettings").empty());  // not before it is shown
  editor.picture("layer_editor_loading");

  editor.view->resize(1000, 560);
  editor.view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.view.get()));
  settle();
  // Showing the view triggers exactly one read of the layer.
  EXPECT_EQ(editor.backend->calls("readSettings").size(), 1u);
  EXPECT_TRUE(editor.listTexts().contains("Nothing to remark."));
  EXPECT_EQ(editor.text().toPlainText().toStdString(), editor.model->text());
  editor.picture("layer_editor_loaded");

  // Tidy up writes the text in the house layout.
  editor.model->setText(R"({"model":   "sonnet"})");
  // The text set here has extra spaces after the colon, which tidy up removes while indenting by
  // two spaces.
  settle();
  QTest::mouseClick(editor.view->tidyUpButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(editor.text().toPlainText().toStdString(), "{\n  \"model\": \"sonnet\"\n}");

  editor.pressSave();
  // One save moves the stored version from 1 to 2, and with nothing left unsaved the save button
  // goes off.
  EXPECT_EQ(editor.saves(), 1u);
  ASSERT_TRUE(editor.model->layer());
  EXPECT_EQ(editor.model->layer()->version, 2);
  EXPECT_FALSE(editor.view->actions()->saveButton()->isEnabled());

  // A second view of the loaded layer reads nothing again, but asks for the reached files.
  editor.show();
  // The new view reuses the model's loaded layer, so the read count stays at one.
  EXPECT_EQ(editor.backend->calls("readSettings").size(), 1u);
}

TEST(LayerEditorView, FindingsShowInTheToneOfTheirSeverity) {
  // An unknown key and a number where a model name belongs give two findings.
  Editor editor(SettingsKind::settings, R"({"madeUpSetting": 1, "model": 5})");
  auto& view = editor.show();
  const auto banners = view.findingBanners();
  ASSERT_EQ(banners.size(), editor.model->findings().size());
  ASSERT_EQ(banners.size(), 2u);
  // Banners follow the findings' order; a note shows in the accent tone, any other severity in
  // danger.
  for (std::size_t index = 0; index < banners.size(); ++index) {
    const auto& finding = editor.model->findings()[index];
    EXPECT_EQ(banners[index]->text().toStdString(), Explanation::explainFinding(finding, false));
    EXPECT_EQ(banners[index]->tone(), finding.severity == Finding::Severity::note ? Tone::accent : Tone::danger);
  }
  EXPECT_EQ(&view.editorBorder(), &Tokens::Colors::danger);
  editor.picture("layer_editor_findings");
}

TEST(LayerEditorView, AStatuslineLayerHasNoCatalogAndAGivenSaveRunsInsteadOfTheModels) {
  // A statusline layer with an empty list of lines.
  Editor editor(SettingsKind::statusline, R"({"lines": []})");
  int pageSaves = 0;
  // This save coroutine only counts its runs, so a backend saveSettings call would show up as a
  // separate count.
  auto& view = editor.show(true, [&pageSaves]() -> QCoro::Task<void> {
    ++pageSaves;
    co_return;
  });
  // The view makes no add button at all for this kind, rather than a disabled one.
  EXPECT_EQ(view.addSettingButton(), nullptr);
  EXPECT_FALSE(view.codeEditor()->textView()->hasCompletion());
  EXPECT_TRUE(view.tidyUpButton()->isVisible());
  // Even with the catalog sheet up for the same target, a statusline layer shows none.
  editor.navigation.setSheet(Sheet::catalog(editor.target));
  settle();
  EXPECT_EQ(view.catalogSheet(), nullptr);
  editor.navigation.setSheet(std::nullopt);

  editor.typeAtEnd(" ");
  // Changes the content so the save button turns on.
  editor.model->setText(R"({"lines": [[{"show": "model"}]]})");
  settle();
  ASSERT_TRUE(view.actions()->saveButton()->isEnabled());
  editor.pressSave();
  EXPECT_EQ(pageSaves, 1);
  // The given save ran and the model's own save did not.
  EXPECT_EQ(editor.saves(), 0u);
}

TEST(LayerEditorView, AddASettingOpensTheSheetOfThisLayerOnly) {
  Editor editor;
  Editor other;
  auto& view = editor.show();
  // The second view shares the first one's navigation but edits a different target.
  other.view = std::make_unique<LayerEditorView>(other.model, true, editor.navigation);
  other.view->show();
  settle();

  QTest::mouseClick(view.addSettingButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(editor.navigation.sheet(), Sheet::catalog(editor.target));
  ASSERT_NE(view.catalogSheet(), nullptr);
  EXPECT_TRUE(view.catalogSheet()->isVisible());
  // Window-modal, so the sheet blocks the editor window while it is up.
  EXPECT_EQ(view.catalogSheet()->windowModality(), Qt::WindowModal);
  // The catalog sheet names the first target, so the other view shows none.
  EXPECT_EQ(other.view->catalogSheet(), nullptr);

  // Another sheet put up takes this one down.
  editor.navigation.setSheet(Sheet::newOrganization());
  settle();
  EXPECT_EQ(view.catalogSheet(), nullptr);
  EXPECT_EQ(editor.navigation.sheet(), Sheet::newOrganization());

  // Escape closes it and takes it down in the navigation.
  editor.navigation.setSheet(Sheet::catalog(editor.target));
  settle();
  ASSERT_NE(view.catalogSheet(), nullptr);
  QTest::keyClick(view.catalogSheet()->searchField(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(view.catalogSheet(), nullptr);
  // Escape clears the sheet in the navigation as well, not only on screen.
  EXPECT_EQ(editor.navigation.sheet(), std::nullopt);
}

TEST(CatalogSheet, SearchIgnoresCaseAndEveryWordMustMatch) {
  Editor editor;
  auto& view = editor.show();
  editor.navigation.setSheet(Sheet::catalog(editor.target));
  settle();
  CatalogSheet* sheet = view.catalogSheet();
  ASSERT_NE(sheet, nullptr);

  // Selecting everything first makes the typed words replace the previous search. Returns the
  // topic names shown and the accessible names of the visible add buttons.
  auto search = [&](const QString& text) {
    sheet->searchField()->selectAll();
    QTest::keyClicks(sheet->searchField(), text);
    settle();
    QStringList keys;
    for (auto* button : sheet->findChildren<ActionButton*>()) keys << button->accessibleName();
    return std::pair{sheet->topicNames(), keys};
  };
  const auto lower = search("sandbox network");
  ASSERT_FALSE(lower.second.isEmpty());
  // The whole pair must match, topics and buttons alike, with capitals in the query.
  EXPECT_EQ(search("SANDBOX Network"), lower);
  // Each listed setting contains the second word too, not only the first.
  for (const auto& key : lower.second) EXPECT_TRUE(key.contains("network", Qt::CaseInsensitive)) << key.toStdString();
  // The topic's name alone lists all of its settings.
  EXPECT_EQ(search("sandbox").first, QStringList{"Sandbox"});

  search("no such setting anywhere");
  // An unmatched search shows the empty view and no topics.
  ASSERT_NE(sheet->emptyView(), nullptr);
  EXPECT_EQ(sheet->emptyView()->text(), "No setting matches.");
  EXPECT_TRUE(sheet->topicNames().isEmpty());
}

TEST(CatalogSheet, AddPutsTheSettingInTheTextAndCancelChangesNothing) {
  Editor editor;
  auto& view = editor.show();
  editor.navigation.setSheet(Sheet::catalog(editor.target));
  settle();
  ASSERT_NE(view.catalogSheet(), nullptr);
  // Looks a button up by its accessible name and returns null when the setting is not listed.
  auto addButton = [&]() -> ActionButton* {
    for (auto* button : view.catalogSheet()->findChildren<ActionButton*>()) {
      if (button->accessibleName() == "Add cleanupPeriodDays") return button;
    }
    return nullptr;
  };
  QTest::keyClicks(view.catalogSheet()->searchField(), "cleanup");
  settle();
  ASSERT_NE(addButton(), nullptr);
  editor.picture("layer_editor_with_sheet");
  savePicture(*view.catalogSheet(), "catalog_sheet_search");

  // Cancel: nothing added, the sheet down.
  const std::string before = editor.model->text();
  // Closing without adding leaves the text untouched.
  QTest::mouseClick(view.catalogSheet()->closeButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(view.catalogSheet(), nullptr);
  EXPECT_EQ(editor.navigation.sheet(), std::nullopt);
  EXPECT_EQ(editor.model->text(), before);

  QTest::mouseClick(view.addSettingButton(), Qt::LeftButton);
  settle();
  ASSERT_NE(view.catalogSheet(), nullptr);
  EXPECT_TRUE(view.catalogSheet()->searchField()->text().isEmpty());  // a new search each time
  QTest::keyClicks(view.catalogSheet()->searchField(), "cleanup");
  settle();
  // Adding writes the key into the model's text and closes the sheet.
  QTest::mouseClick(addButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(view.catalogSheet(), nullptr);
  EXPECT_EQ(editor.navigation.sheet(), std::nullopt);
  const auto content = *JSONObject::parse(editor.model->text());
  EXPECT_TRUE(content.getValue("cleanupPeriodDays"));
  // The text widget shows the model's new text.
  EXPECT_EQ(editor.text().toPlainText().toStdString(), editor.model->text());

  QTest::mouseClick(view.addSettingButton(), Qt::LeftButton);
  settle();
  ASSERT_NE(view.catalogSheet(), nullptr);
  QTest::keyClicks(view.catalogSheet()->searchField(), "cleanup");
  settle();
  // Once the key is in the text, the same search no longer offers it.
  EXPECT_EQ(addButton(), nullptr);
}

TEST(CatalogSheet, RowsSumUpTheirSettingAndLinkTheDocumentation) {
  struct Case {
    CatalogSetting::ValueType type;
    std::optional<std::vector<std::string>> values;
    bool trust;
    std::string summary;
  };
  using enum CatalogSetting::ValueType;
  // Value lists show at most four values; a fifth is replaced by an ellipsis. Requiring trust adds
  // a last part, an empty list adds nothing, and parts are joined by a middle dot.
  const std::vector<Case> cases{
      {objectOrFalse, std::nullopt, false, "object or false"},
      {boolean, std::nullopt, true, "true or false \u00B7 applies once the folder is trusted"},
      {string, std::vector<std::string>{"a", "b", "c", "d"}, false, "text \u00B7 a, b, c, d"},
      {string, std::vector<std::string>{"a", "b", "c", "d", "e"}, true,
       "text \u00B7 a, b, c, d, \u2026 \u00B7 applies once the folder is trusted"},
      {stringOrArray, std::vector<std::string>{}, false, "text or list"},
      {any, std::nullopt, false, "any value"},
  };
  std::vector<CatalogSetting> settings;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    CatalogSetting setting;
    setting.key = "setting" + std::to_string(index);
    setting.type = cases[index].type;
    setting.values = cases[index].values;
    setting.requiresTrust = cases[index].trust;
    setting.scopes = {SettingsFileKind::project};
    // Only the first setting gets a documentation address.
    if (index == 0) setting.docs = "https://docs.example.org/setting0";
    EXPECT_EQ(catalogSummary(setting), cases[index].summary);
    settings.push_back(std::move(setting));
  }

  // A catalog of just these six settings over an empty object.
  Editor editor(SettingsKind::settings, "{}", SettingsCatalog(settings));
  std::vector<QUrl> opened;
  editor.show();
  // Built directly with a link handler that records each opened address instead of opening it.
  CatalogSheet sheet(editor.model, [&opened](const QUrl& address) { opened.push_back(address); });
  sheet.show();
  settle();
  // All six fall under the single topic named Other.
  EXPECT_EQ(sheet.topicNames(), QStringList{"Other"});
  QStringList labels;
  for (auto* label : sheet.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("object or false"));
  EXPECT_TRUE(labels.contains("setting0"));
  const auto links = sheet.findChildren<TextLinkButton*>();
  std::vector<TextLinkButton*> documentation;
  for (auto* link : links) {
    if (link->text() == "Documentation") documentation.push_back(link);
  }
  ASSERT_EQ(documentation.size(), 1u);  // only the setting with an address has one
  QTest::mouseClick(documentation.front(), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://docs.example.org/setting0")});
  savePicture(sheet, "catalog_sheet_summaries");

  // Every setting in the text: the sheet says so.
  editor.model->setText(R"({"setting0": {}, "setting1": true, "setting2": "a", "setting3": "a",
                            "setting4": "", "setting5": 1})");
  // Every catalog key is now present, so nothing is left to add.
  settle();
  ASSERT_NE(sheet.emptyView(), nullptr);
  EXPECT_EQ(sheet.emptyView()->text(), "Every setting that has an effect here is in the text already.");
  // A search over nothing left says that nothing matches it, and clearing it says again why.
  QTest::keyClicks(sheet.searchField(), "setting");
  // A search over an empty list reports no match rather than the nothing-left message.
  settle();
  ASSERT_NE(sheet.emptyView(), nullptr);
  EXPECT_EQ(sheet.emptyView()->text(), "No setting matches.");
  sheet.searchField()->clear();
  // Clearing the search brings the nothing-left message back.
  settle();
  ASSERT_NE(sheet.emptyView(), nullptr);
  EXPECT_EQ(sheet.emptyView()->text(), "Every setting that has an effect here is in the text already.");
}

TEST(CatalogSheet, TopicsAreMadeAsTheyScrollIntoView) {
  Editor editor(SettingsKind::settings, "{}");
  editor.show();
  // No link handler is given here, since nothing is clicked.
  CatalogSheet sheet(editor.model);
  sheet.show();
  settle();
  const int topics = static_cast<int>(sheet.topicNames().size());
  ASSERT_GT(topics, 5);
  EXPECT_GT(sheet.madeSections(), 0);
  // Only some topics have sections made at first; the rest wait until scrolled to.
  EXPECT_LT(sheet.madeSections(), topics);
  savePicture(sheet, "catalog_sheet");

  // A page at a time, as Page Down goes: every topic comes into view on the way down.
  auto* bar = sheet.scrollArea()->verticalScrollBar();
  // Two hundred page steps bound the loop in case the bar stops short of its maximum. The loop
  // ends early once the bottom is reached.
  for (int step = 0; step < 200 && bar->value() < bar->maximum(); ++step) {
    bar->setValue(bar->value() + bar->pageStep());
    settle();
  }
  // After reaching the bottom every topic has been made.
  EXPECT_EQ(sheet.madeSections(), topics);
}

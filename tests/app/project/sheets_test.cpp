#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "editor/layer_editor_view.hpp"
#include "kit/sheet_frame.hpp"
#include "project/project_page.hpp"
#include "project/write_all_sheet.hpp"
#include "project_world.hpp"
#include "support/reading_order.hpp"
#include "support/small_screen.hpp"
#include "support/temporary_folder.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The sheets of a project page, each opened through the navigation as its button opens it.
enum class ProjectSheet { addRepositories, writeAll, ciWrite, ciConfig, catalog };

const std::vector<std::pair<ProjectSheet, std::string>> projectSheets{
    {ProjectSheet::addRepositories, "add_repositories"},
    {ProjectSheet::writeAll, "write_all"},
    {ProjectSheet::ciWrite, "ci_write"},
    {ProjectSheet::ciConfig, "ci_config"},
    {ProjectSheet::catalog, "catalog"},
};

// The project page in a window as large as the screen allows, over the project's world.
struct PageWithSheets {
  ProjectWorld<InlineTasks>& world;
  ProjectPage page;

  explicit PageWithSheets(ProjectWorld<InlineTasks>& world)
      : world(world), page(world.web, ProjectPage::Shown::repositories, world.app, world.navigation, [](const QUrl&) {}) {
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    page.resize(std::min(1000, screen.width()), std::min(760, screen.height()));
    page.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    settleLayouts();
  }

  SheetFrame* open(ProjectSheet sheet) {
    const UUID project = world.web.id;
    switch (sheet) {
      case ProjectSheet::addRepositories: world.navigation.setSheet(Sheet::addRepositories(project)); break;
      case ProjectSheet::writeAll: world.navigation.setSheet(Sheet::writeAll(project)); break;
      case ProjectSheet::ciWrite: world.navigation.setSheet(Sheet::ciWrite(project)); break;
      case ProjectSheet::ciConfig: world.navigation.setSheet(Sheet::ciConfig(world.repositories[0].id)); break;
      case ProjectSheet::catalog:
        showTab(ProjectTab::settings);
        QTest::mouseClick(page.shownBar()->segment(1), Qt::LeftButton);  // the project's own layer
        settleLayouts();
        world.navigation.setSheet(Sheet::catalog(LayerTarget::project(project)));
        break;
    }
    settleLayouts();
    SheetFrame* frame = nullptr;
    if (sheet == ProjectSheet::catalog) {
      auto* editor = page.findChild<LayerEditorView*>();
      frame = editor != nullptr ? editor->catalogSheet() : nullptr;
    } else {
      frame = qobject_cast<SheetFrame*>(page.sheet());
    }
    // Up on the screen, with its layouts settled.
    if (frame != nullptr) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
      settleLayouts();
    }
    return frame;
  }
  // Escape closes the sheet, which is gone then.
  void close(SheetFrame& sheet) {
    if (sheet.isVisible()) {
      const QPointer<SheetFrame> open(&sheet);
      QWidget* focused = QApplication::focusWidget();
      QTest::keyClick(focused != nullptr ? focused : open.data(), Qt::Key_Escape);
      settleLayouts();
      EXPECT_TRUE(!open || !open->isVisible());
      EXPECT_EQ(world.navigation.sheet(), std::nullopt);
    }
    world.navigation.setSheet(std::nullopt);
    showTab(ProjectTab::repositories);
  }
  void showTab(ProjectTab tab) {
    QTest::mouseClick(page.tabBar()->segment(static_cast<int>(tab)), Qt::LeftButton);
    settleLayouts();
  }
};

bool takesText(QWidget& widget) {
  if (qobject_cast<QLineEdit*>(&widget) != nullptr) return !static_cast<QLineEdit&>(widget).isReadOnly();
  if (qobject_cast<QPlainTextEdit*>(&widget) != nullptr) return !static_cast<QPlainTextEdit&>(widget).isReadOnly();
  if (qobject_cast<QTextEdit*>(&widget) != nullptr) return !static_cast<QTextEdit&>(widget).isReadOnly();
  return false;
}

// Where a sheet should open with the focus: its first field in reading order, else its first
// control; never its cancel action.
QWidget* firstStop(SheetFrame& sheet) {
  QWidget* field = nullptr;
  QWidget* control = nullptr;
  const auto earlier = [&sheet](QWidget* one, QWidget* other) {
    return other == nullptr || readsBefore(readingPlace(*one, sheet), readingPlace(*other, sheet));
  };
  for (QWidget* widget : sheet.findChildren<QWidget*>()) {
    if (widget == sheet.closeButton() || !widget->isVisibleTo(&sheet) || !widget->isEnabled()) continue;
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() != nullptr) continue;
    if (takesText(*widget) && earlier(widget, field)) field = widget;
    if (earlier(widget, control)) control = widget;
  }
  return field != nullptr ? field : control;
}

// What the sheet's title and content take at its width.
int neededHeight(SheetFrame& sheet) {
  QWidget* inside = sheet.titleView()->parentWidget();
  return inside->layout()->totalHeightForWidth(inside->width());
}

}  // namespace

TEST(ProjectSheets, EachIsAsTallAsItsContentOpensInItsFirstFieldAndReadsInOrderWithTab) {
  ProjectWorld<InlineTasks> world;
  world.reviewAll();
  PageWithSheets shown(world);
  for (const auto& [kind, name] : projectSheets) {
    SCOPED_TRACE(name);
    SheetFrame* sheet = shown.open(kind);
    ASSERT_NE(sheet, nullptr);

    // On this screen the whole sheet fits: it takes what its content needs, and nothing in it
    // is squeezed over something else.
    QWidget* inside = sheet->titleView()->parentWidget();
    EXPECT_EQ(inside->height(), neededHeight(*sheet));
    EXPECT_EQ(sheet->height(), neededHeight(*sheet));
    savePicture(*sheet, "sheet_" + name);
    expectNothingLaidOver(*sheet, name);

    // It opens in its first field, or its first control, not on Cancel.
    QWidget* first = firstStop(*sheet);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), first)
        << "opens at " << (QApplication::focusWidget() ? describeStop(*QApplication::focusWidget()) : "nothing")
        << " where its first stop is " << describeStop(*first);

    // A round of Tab from Cancel meets the content top to bottom, then the footer left to right.
    sheet->closeButton()->setFocus(Qt::TabFocusReason);
    const std::vector<QWidget*> stops = tabStops();
    EXPECT_GE(stops.size(), 2u);
    expectReadingOrder(stops, *sheet, name);

    // Return on Cancel leaves the sheet open; Escape closes it.
    sheet->closeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->closeButton(), Qt::Key_Return);
    settleLayouts();
    EXPECT_TRUE(sheet->isVisible());
    shown.close(*sheet);
  }
}

TEST(ProjectSheets, InTheWriteAllSheetALongNameEndsInAnEllipsisAndNoCardRunsUnderTheScrollBar) {
  ProjectWorld<InlineTasks> world(MemberRole::editor, 14);
  // One name as long as GitHub allows repository names to be.
  const std::string longName(100, 'n');
  ManagedRepository longest{UUID::random(), world.web.id, 300, "acme", longName, "main"};
  world.store->addRepository(longest);
  world.repositories.push_back(longest);
  world.github.add(ServedRepository{.id = 300, .name = longName});
  world.loadRepositories();
  PageWithSheets shown(world);
  auto* sheet = qobject_cast<WriteAllSheet*>(shown.open(ProjectSheet::writeAll));
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->blocks().size(), 15u);
  QScrollArea& list = *sheet->list();
  ASSERT_TRUE(list.verticalScrollBar()->isVisible());
  // The bar's handle, not the gap the bar keeps before it.
  QScrollBar& bar = *list.verticalScrollBar();
  const int barLeft = bar.mapTo(&list, QPoint(0, 0)).x();
  for (RepositoryWrite* block : sheet->blocks()) {
    SCOPED_TRACE(block->nameView()->text().toStdString());
    EXPECT_LE(block->mapTo(&list, QPoint(block->width(), 0)).x(), barLeft);
    EXPECT_LE(block->width(), list.viewport()->width());
  }
  // The long name ends in "…", whole in its tooltip; the picture check finds only that.
  const std::vector<RepositoryWrite*> blocks = sheet->blocks();
  const auto named = std::ranges::find_if(blocks, [&](RepositoryWrite* block) {
    return block->nameView()->toolTip() == QString::fromStdString("acme/" + longName);
  });
  ASSERT_NE(named, blocks.end());
  list.ensureWidgetVisible(*named);
  const std::vector<std::string> findings = failuresOf([&] { savePicture(*sheet, "sheet_write_all_15"); });
  EXPECT_EQ(findings.size(), 3u);  // light, dark, light again
  for (const std::string& finding : findings) EXPECT_TRUE(finding.ends_with(longName + "\" is elided")) << finding;
}

namespace {

// Whether the whole of `widget` shows in its sheet, nothing of it scrolled away or cut.
bool wholeInView(QWidget& widget, SheetFrame& sheet) {
  return detail::shownPart(widget, sheet) == QRect(widget.mapTo(&sheet, QPoint(0, 0)), widget.size());
}

// Presses Tab until `target` has the focus; false when a round passes without it.
bool tabTo(QWidget& target) {
  for (int press = 0; press < 200 && QApplication::focusWidget() != &target; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  return QApplication::focusWidget() == &target;
}

}  // namespace

TEST(ProjectSheets, OnASmallScreenEverySheetScrollsSoCancelAndItsButtonsCanBeReachedAndSeen) {
  if (!onASmallScreen()) {
    const auto [code, output] =
        runOnASmallScreen("ProjectSheets.OnASmallScreenEverySheetScrollsSoCancelAndItsButtonsCanBeReachedAndSeen");
    EXPECT_EQ(code, 0) << output;
    return;
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(683, 384));
  ProjectWorld<InlineTasks> world;
  world.reviewAll();
  PageWithSheets shown(world);
  for (const auto& [kind, name] : projectSheets) {
    SCOPED_TRACE(name);
    SheetFrame* sheet = shown.open(kind);
    ASSERT_NE(sheet, nullptr);
    const QRect frame = sheet->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                        << " on " << screen.width() << "x" << screen.height();
    if (kind == ProjectSheet::addRepositories || kind == ProjectSheet::writeAll) {
      savePicture(*sheet, "sheet_" + name + "_small_screen");
    }

    // Cancel at its top and every button outside its lists come into view as Tab reaches them;
    // one that is disabled shows once the sheet is scrolled to its end.
    QScrollArea* scrolling = nullptr;  // the sheet's own, around its title and content
    // Both searches stop at the sheet: the page that opened it has areas of its own.
    for (QWidget* up = sheet->titleView()->parentWidget(); up != nullptr && up != sheet; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) scrolling = area;
    }
    std::vector<QAbstractButton*> buttons;
    for (auto* button : sheet->findChildren<QAbstractButton*>()) {
      bool listed = false;
      for (QWidget* up = button->parentWidget(); up != nullptr && up != sheet; up = up->parentWidget()) {
        listed = listed || (qobject_cast<QAbstractScrollArea*>(up) != nullptr && up != scrolling);
      }
      if (button->isVisible() && !listed) buttons.push_back(button);
    }
    EXPECT_NE(std::ranges::find(buttons, sheet->closeButton()), buttons.end());
    for (QAbstractButton* button : buttons) {
      SCOPED_TRACE(button->text().toStdString());
      if (button->isEnabled()) {
        ASSERT_TRUE(tabTo(*button));
      } else if (scrolling != nullptr) {
        scrolling->verticalScrollBar()->setValue(scrolling->verticalScrollBar()->maximum());
      }
      settleLayouts();
      EXPECT_TRUE(wholeInView(*button, *sheet));
    }
    shown.close(*sheet);
  }
}

TEST(ProjectSheets, ALongProjectNameInATitleEndsInAnEllipsisAndCancelStaysWholeBesideIt) {
  ProjectWorld<InlineTasks> world;
  world.web.name =
      "Payments platform migration with developer tooling for the ledger, the card issuing service and the nightly jobs";
  PageWithSheets shown(world);
  for (const auto& [kind, whole] : {std::pair{ProjectSheet::addRepositories, "Add repositories to "},
                                    std::pair{ProjectSheet::writeAll, "Write to the repositories of "}}) {
    SCOPED_TRACE(whole);
    SheetFrame* sheet = shown.open(kind);
    ASSERT_NE(sheet, nullptr);
    const QLabel& title = *sheet->titleView();
    const QPushButton& cancel = *sheet->closeButton();
    const QString fullTitle = QString::fromUtf8(whole) + QString::fromStdString(world.web.name);
    EXPECT_TRUE(title.text().endsWith(QStringLiteral("…"))) << title.text().toStdString();
    EXPECT_EQ(title.toolTip(), fullTitle);
    EXPECT_EQ(title.accessibleName(), fullTitle);
    EXPECT_GE(cancel.width(), cancel.sizeHint().width());
    const QRect cancelInSheet(cancel.mapTo(sheet, QPoint(0, 0)), cancel.size());
    EXPECT_TRUE(sheet->rect().contains(cancelInSheet));
    EXPECT_LE(title.mapTo(sheet, QPoint(title.width(), 0)).x(), cancelInSheet.left());
    // The cut title is the one finding its pictures show.
    const std::string elided = "\"" + fullTitle.toStdString() + "\" is elided";
    const std::string picture = kind == ProjectSheet::addRepositories ? "sheet_add_long_name" : "sheet_write_long_name";
    for (const std::string& finding : failuresOf([&] { savePicture(*sheet, picture); })) {
      EXPECT_NE(finding.find(elided), std::string::npos) << finding;
    }
    shown.close(*sheet);
  }
}

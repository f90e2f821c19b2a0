#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/buttons.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/rows_in_view.hpp"
#include "kit/scrolling.hpp"
#include "kit/tokens.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using qv::testing::near;
using qv::testing::savePicture;
using qv::testing::ScopedLook;

namespace {

struct Member {
  int id;
  QString name;
};

Rows<Member>* memberRows(std::vector<Member> members) {
  return new Rows<Member>(std::move(members), [](const Member& member) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(member.name);
    return label;
  });
}

const QString longNote = QStringLiteral(
    "Members with the admin role can invite others, change every project's settings and remove "
    "repositories; members can read the settings and write them to the repositories they reach.");

// A page as the members page builds it, for looking at in both looks.
std::unique_ptr<qv::Page> membersPage() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  column->addWidget(new PageSection(QStringLiteral("Members"), longNote, new TextLinkButton(QStringLiteral("Invite")),
                                    memberRows({{1, QStringLiteral("ada <b>lovelace</b>")},
                                                {2, QStringLiteral("grace")},
                                                {3, QStringLiteral("linus")}})));
  auto* text = new QLabel(QStringLiteral("Nobody waits for an answer."));
  column->addWidget(new PageSection(QStringLiteral("Invitations"), std::nullopt, nullptr, card(text, 16)));
  return std::make_unique<qv::Page>(QStringLiteral("Members of Acme"),
                                    QStringLiteral("Everyone who works on Acme's projects, with their role."), 704,
                                    new ActionButton(QStringLiteral("Leave"), ActionButtonStyle{.kind = ActionButtonStyle::Kind::secondary}), content);
}

}  // namespace

TEST(Rows, DividersFollowPositionsWhileRowsKeepTheirWidgetsById) {
  std::unique_ptr<Rows<Member>> rows(memberRows(
      {{1, QStringLiteral("ada")}, {2, QStringLiteral("grace")}, {3, QStringLiteral("linus")}}));
  rows->resize(300, rows->sizeHint().height());
  rows->show();
  EXPECT_EQ(rows->rowViews().size(), 3u);
  EXPECT_EQ(rows->dividers().size(), 2u);
  const std::vector<QWidget*> before = rows->rowViews();
  // Each divider sits between two rows and runs the card's full inner width.
  for (RowDivider* divider : rows->dividers()) EXPECT_EQ(divider->width(), rows->width());

  rows->setItems({{2, QStringLiteral("grace")}, {3, QStringLiteral("linus")}});
  QApplication::processEvents();
  const std::vector<QWidget*> after = rows->rowViews();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[2]);
  ASSERT_EQ(rows->dividers().size(), 1u);
  EXPECT_GT(rows->dividers()[0]->y(), after[0]->mapTo(rows.get(), QPoint()).y());
  EXPECT_LT(rows->dividers()[0]->y(), after[1]->mapTo(rows.get(), QPoint()).y());

  // Reordered and grown: kept ids keep their widgets, a new id gets a new row, a repeated id is left out.
  rows->setItems({{3, QStringLiteral("linus")}, {4, QStringLiteral("ken")}, {2, QStringLiteral("grace")},
                  {3, QStringLiteral("again")}});
  const std::vector<QWidget*> reordered = rows->rowViews();
  ASSERT_EQ(reordered.size(), 3u);
  EXPECT_EQ(reordered[0], before[2]);
  EXPECT_EQ(reordered[2], before[1]);
  EXPECT_EQ(static_cast<QLabel*>(reordered[1])->text(), QStringLiteral("ken"));
  EXPECT_EQ(rows->dividers().size(), 2u);
}

TEST(Rows, NoItemsDrawNothingAndOneItemHasNoDivider) {
  ScopedLook light(false);
  qv::testing::Page page(QColor(0x80, 0x40, 0x40));
  auto* empty = page.add(memberRows({}));
  auto* single = page.add(memberRows({{1, QStringLiteral("ada")}}));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_TRUE(empty->rowViews().empty());
  EXPECT_TRUE(empty->dividers().empty());
  EXPECT_EQ(empty->sizeHint().height(), 0);
  const QImage picture = savePicture(page, "rows-empty-and-single-light");
  // Nothing of the empty list is drawn over the page: its place shows the page's own colour.
  for (int x = empty->x(); x < empty->x() + empty->width(); x += 7) {
    EXPECT_TRUE(near(picture.pixelColor(x, empty->y()), QColor(0x80, 0x40, 0x40)));
  }
  EXPECT_EQ(single->rowViews().size(), 1u);
  EXPECT_TRUE(single->dividers().empty());
  // The row keeps its insets inside the card: 16 at the sides, 12 above and below.
  const QPoint corner = single->rowViews()[0]->mapTo(single, QPoint());
  EXPECT_EQ(corner, QPoint(16, 12));
  EXPECT_EQ(single->height(), single->rowViews()[0]->height() + 24);
  // The card's surface fills its inside.
  EXPECT_TRUE(near(picture.pixelColor(single->x() + 8, single->y() + single->height() / 2),
                   Tokens::Colors::surface.resolve(Tokens::Appearance::light)));
}

TEST(Page, KeepsItsColumnAtTheLeftUpToItsWidthAndNarrowsBelowIt) {
  for (const bool dark : {false, true}) {
    ScopedLook look(dark);
    auto page = membersPage();
    page->resize(1200, 700);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    const QImage wide = savePicture(*page, dark ? "page-members-wide-dark" : "page-members-wide-light");
    const QRect column(page->column()->mapTo(page.get(), QPoint()), page->column()->size());
    EXPECT_EQ(column.x(), 24);
    EXPECT_EQ(column.y(), 24);
    EXPECT_EQ(column.width(), 704);
    // Right of the column, and below its end, lies the page background.
    const QColor background = Tokens::Colors::pageBackground.resolve(dark ? Tokens::Appearance::dark
                                                                          : Tokens::Appearance::light);
    for (const QPoint at : {QPoint(24 + 704 + 30, 100), QPoint(1190, 10), QPoint(1190, 690), QPoint(30, 690),
                            QPoint(5, 5)}) {
      EXPECT_TRUE(near(wide.pixelColor(at), background)) << at.x() << "," << at.y();
    }

    page->resize(500, 700);
    QApplication::processEvents();
    savePicture(*page, dark ? "page-members-narrow-dark" : "page-members-narrow-light");
    EXPECT_EQ(page->column()->width(), 452);
    EXPECT_EQ(page->column()->mapTo(page.get(), QPoint()).x(), 24);
  }
}

TEST(Page, ShowsAScrollBarOnlyWithSomethingToScrollAndKeepsCardsOffIt) {
  auto page = membersPage();
  page->resize(560, 700);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  QApplication::processEvents();
  EXPECT_FALSE(page->verticalScrollBar()->isVisible());
  savePicture(*page, "page-members-short");

  page->resize(560, 260);
  QApplication::processEvents();
  ASSERT_TRUE(page->verticalScrollBar()->isVisible());
  savePicture(*page, "page-members-scrolling");
  // The handle is drawn past a gap: the content's right edge and the handle do not touch.
  QScrollBar& bar = *page->verticalScrollBar();
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = bar.sliderPosition();
  option.sliderValue = bar.value();
  option.pageStep = bar.pageStep();
  const QRect handle = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
  const int contentRight = page->viewport()->mapTo(page.get(), QPoint(page->viewport()->width(), 0)).x();
  EXPECT_GE(bar.mapTo(page.get(), handle.topLeft()).x() - contentRight, 6);
  EXPECT_LE(handle.width(), 8);
  // No arrow buttons: the groove takes the whole height.
  const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
  EXPECT_GE(groove.height(), bar.height() - 4);
}

TEST(PageHeader, WithoutASubtitleIsAsTallAsItsTitleAndLongTextsWrap) {
  ScopedLook light(false);
  qv::testing::Page page(Tokens::Colors::pageBackground.current(), 420);
  auto* bare = page.add(new PageHeader(QStringLiteral("Account"), std::nullopt));
  auto* full = page.add(new PageHeader(QStringLiteral("Account <i>x</i>"), longNote,
                                       new ActionButton(QStringLiteral("Sign out"), ActionButtonStyle{.kind = ActionButtonStyle::Kind::secondary})));
  auto* section = page.add(new PageSection(QStringLiteral("Members"), longNote, nullptr, nullptr));
  auto* plainSection = page.add(new PageSection(QStringLiteral("Invitations"), std::nullopt, nullptr, nullptr));
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  savePicture(page, "page-headers-light");

  EXPECT_EQ(bare->subtitleView(), nullptr);
  EXPECT_EQ(bare->height(), bare->titleView()->sizeHint().height());
  EXPECT_EQ(plainSection->noteView(), nullptr);
  EXPECT_EQ(plainSection->height(), plainSection->titleView()->sizeHint().height());

  // Outside texts are plain: the markup shows as written.
  EXPECT_EQ(full->titleView()->textFormat(), Qt::PlainText);
  ASSERT_NE(section->noteView(), nullptr);
  EXPECT_EQ(section->noteView()->textFormat(), Qt::PlainText);
  for (QWidget* wrapped : std::initializer_list<QWidget*>{full->subtitleView(), section->noteView()}) {
    ASSERT_NE(wrapped, nullptr);
    const QFontMetrics metrics(wrapped->font());
    // Wrapped onto further lines, all of it shown: the label is as tall as its text needs.
    EXPECT_GE(wrapped->height(), 2 * metrics.lineSpacing());
    EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
  }
}

// A page laid out to fill its room: a header, a bar of buttons, an editor at least 260 high and a
// last button. With room enough it fills it, with no bar; in less room it keeps the size it needs,
// the room scrolls both ways, every label stays whole and Tab brings a control out of view into it.
TEST(PageRoom, APageFillsItsRoomAndKeepsItsSizeWhereTheRoomIsSmallerScrollingToTheFocus) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addWidget(new PageHeader(QStringLiteral("Settings of acme"), QStringLiteral("Shared by every repository.")));
  auto* bar = new QHBoxLayout;
  std::vector<ActionButton*> buttons;
  for (const char* title : {"Add a setting", "Tidy up", "Put back", "Save"}) {
    buttons.push_back(new ActionButton(QString::fromUtf8(title), {ActionButtonStyle::Kind::secondary, false, false}));
    buttons.back()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(buttons.back());
  }
  column->addLayout(bar);
  auto* editor = new QWidget;
  editor->setMinimumSize(300, 260);
  column->addWidget(editor, 1);
  auto* last = new ActionButton(QStringLiteral("Last"));
  column->addWidget(last);
  PageRoom room(page);
  room.resize(900, 700);
  room.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&room));
  qv::testing::settleLayouts();
  EXPECT_EQ(page->size(), room.viewport()->size());
  EXPECT_FALSE(room.verticalScrollBar()->isVisible());
  EXPECT_FALSE(room.horizontalScrollBar()->isVisible());

  room.resize(260, 200);
  qv::testing::settleLayouts();
  EXPECT_EQ(page->width(), page->minimumSizeHint().width());
  EXPECT_GE(page->height(), page->minimumSizeHint().height());
  EXPECT_TRUE(room.verticalScrollBar()->isVisible());
  EXPECT_TRUE(room.horizontalScrollBar()->isVisible());
  for (ActionButton* button : buttons) EXPECT_EQ(button->width(), button->sizeHint().width());
  savePicture(room, "page-room-scrolling");

  buttons.front()->setFocus(Qt::TabFocusReason);
  for (int press = 0; press < 10 && QApplication::focusWidget() != last; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), last);
  const QRect shown(last->mapTo(room.viewport(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(room.viewport()->rect().contains(shown));
}

TEST(ShownTabLayout, ThePagesRoomIsTheShownTabsAlsoAfterAWiderOneWasShown) {
  auto* page = new QWidget;
  auto* tabs = new ShownTabLayout(page);
  auto* wide = new QWidget;
  wide->setMinimumSize(600, 500);
  auto* narrow = new QWidget;
  narrow->setMinimumSize(200, 100);
  tabs->addWidget(wide);
  tabs->addWidget(narrow);
  PageRoom room(page);
  room.resize(300, 200);
  room.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&room));
  qv::testing::settleLayouts();
  EXPECT_EQ(page->size(), QSize(600, 500));
  EXPECT_TRUE(room.horizontalScrollBar()->isVisible());

  tabs->setCurrentWidget(narrow);
  qv::testing::settleLayouts();
  EXPECT_EQ(page->minimumSizeHint(), QSize(200, 100));
  EXPECT_EQ(page->size(), room.viewport()->size());
  EXPECT_FALSE(room.horizontalScrollBar()->isVisible());
  EXPECT_FALSE(room.verticalScrollBar()->isVisible());
}

// A page whose header stands over a room of tabs: a tab wider than the page scrolls sideways in its
// own room while the page keeps the room's width; showing a taller tab makes the tab's room taller.
TEST(TabRoom, AWideTabScrollsSidewaysInsideAndATallerTabGetsItsHeight) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addWidget(new PageHeader(QStringLiteral("Project of acme"), std::nullopt));
  auto* tabRoom = new TabRoom;
  column->addWidget(tabRoom, 1);
  auto* wide = new QWidget;
  wide->setMinimumSize(700, 80);
  auto* tall = new QWidget;
  tall->setMinimumSize(200, 400);
  tabRoom->tabs()->addWidget(wide);
  tabRoom->tabs()->addWidget(tall);
  PageRoom room(page);
  room.resize(400, 300);
  room.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&room));
  qv::testing::settleLayouts();
  EXPECT_EQ(page->width(), room.viewport()->width());
  EXPECT_FALSE(room.horizontalScrollBar()->isVisible());
  EXPECT_TRUE(tabRoom->horizontalScrollBar()->isVisible());
  EXPECT_EQ(wide->width(), 700);

  tabRoom->tabs()->setCurrentWidget(tall);
  qv::testing::settleLayouts();
  EXPECT_FALSE(tabRoom->horizontalScrollBar()->isVisible());
  EXPECT_GE(tabRoom->viewport()->height(), 400);
  EXPECT_EQ(tall->height(), tabRoom->viewport()->height());
  EXPECT_TRUE(room.verticalScrollBar()->isVisible());
}

// A page of a fixed part 200 high over a list that scrolls. Where the room holds the fixed part and
// the list at its least (a few lines), only the list scrolls; where it does not, the list shows whole and only the
// room scrolls; given the height again, the list scrolls inside once more.
TEST(PageRoom, ShowsOneVerticalBarWhetherThePageFitsOrNot) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* fixed = new QWidget;
  fixed->setFixedHeight(200);
  column->addWidget(fixed);
  auto* list = new QScrollArea;
  auto* rows = new QWidget;
  auto* rowsColumn = new QVBoxLayout(rows);
  for (int row = 0; row < 40; ++row) rowsColumn->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
  list->setWidget(rows);
  list->setWidgetResizable(true);
  scrollVertically(*list);
  column->addWidget(list, 1);
  PageRoom room(page);
  room.resize(400, 300);
  room.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&room));
  const auto bars = [&] {
    qv::testing::settleLayouts();
    return std::pair(room.verticalScrollBar()->isVisible(), list->verticalScrollBar()->isVisible());
  };
  EXPECT_EQ(bars(), std::pair(false, true));

  room.resize(400, 240);
  EXPECT_EQ(bars(), std::pair(true, false));
  EXPECT_GE(list->viewport()->height(), rows->minimumSizeHint().height());

  room.resize(400, 300);
  EXPECT_EQ(bars(), std::pair(false, true));
}

// A page of a fixed part 200 high over a column that holds a whole tab. Where the room leaves the
// column a view of a readable height, the column scrolls inside; where the column would be a slit
// (a list would still scroll in it), the tab shows whole and only the room scrolls.
TEST(PageRoom, ATabsColumnScrollsInsideOnlyWhereItKeepsAReadableHeight) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* fixed = new QWidget;
  fixed->setFixedHeight(200);
  column->addWidget(fixed);
  auto* tab = new QScrollArea;
  auto* cards = new QWidget;
  auto* cardsColumn = new QVBoxLayout(cards);
  for (int line = 0; line < 40; ++line) cardsColumn->addWidget(new QLabel(QStringLiteral("Line %1").arg(line)));
  tab->setWidget(cards);
  tab->setWidgetResizable(true);
  scrollTabVertically(*tab);
  column->addWidget(tab, 1);
  PageRoom room(page);
  room.resize(400, 560);
  room.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&room));
  const auto bars = [&] {
    qv::testing::settleLayouts();
    return std::pair(room.verticalScrollBar()->isVisible(), tab->verticalScrollBar()->isVisible());
  };
  EXPECT_EQ(bars(), std::pair(false, true));
  EXPECT_GE(tab->viewport()->height(), leastTabHeight);

  room.resize(400, 380);
  EXPECT_EQ(bars(), std::pair(true, false));
  EXPECT_GE(tab->viewport()->height(), cards->minimumSizeHint().height());

  room.resize(400, 560);
  EXPECT_EQ(bars(), std::pair(false, true));
}

// Rows that are read rather than used are each a stop of the keyboard's, and each shows a ring
// while it has the focus; a row added later is one too.
TEST(Rows, RowsAsStopsAreEachMetByTabAndRinged) {
  QWidget window;
  auto* before = new ActionButton(QStringLiteral("Before"));
  Rows<Member>* rows = memberRows({{1, QStringLiteral("ada")}, {2, QStringLiteral("grace")}});
  rows->setRowsAsStops();
  auto* column = new QVBoxLayout(&window);
  column->addWidget(before);
  column->addWidget(rows);
  window.resize(400, 200);
  ASSERT_TRUE(qv::testing::showActive(window));
  rows->setItems({{1, QStringLiteral("ada")}, {2, QStringLiteral("grace")}, {3, QStringLiteral("linus")}});
  QCoreApplication::processEvents();

  before->setFocus(Qt::OtherFocusReason);
  for (QWidget* row : rows->rowViews()) {
    qv::testing::tabStep(window, true);
    ASSERT_EQ(QApplication::focusWidget(), row);
    EXPECT_TRUE(qv::testing::showsFocusMark(*row)) << row->property("text").toString().toStdString();
  }
}

// The kit's lists keep the focus of a row that goes, or whose controls are switched off, also
// while a confirmation stands in front of their window: the window's focus goes to the control
// that takes the row's place, which has it once the window is active again, never on to the
// next field of the window.
namespace {

struct Person {
  int id;
  QString name;
};

const std::vector<Person> everyone{
    {1, QStringLiteral("ada")}, {2, QStringLiteral("grace")}, {3, QStringLiteral("linus")}};

std::vector<Person> without(int id) {
  std::vector<Person> left = everyone;
  std::erase_if(left, [id](const Person& person) { return person.id == id; });
  return left;
}

// A person's row: the name and a button "Remove", said as "Remove <name>".
QWidget* personRow(const Person& person) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new QLabel(person.name), 1);
  auto* remove = new ActionButton(QStringLiteral("Remove"), {ActionButtonStyle::Kind::danger, false, true});
  remove->setAccessibleName(QStringLiteral("Remove ") + person.name);
  line->addWidget(remove);
  return row;
}

// One of the kit's lists over people, as a page uses it.
struct KitList {
  virtual ~KitList() = default;
  virtual QWidget* widget() = 0;
  virtual void setPeople(std::vector<Person> people) = 0;
  virtual void setRowsEnabled(bool enabled) = 0;
};

struct RowsList final : KitList {
  Rows<Person>* rows = new Rows<Person>(everyone, personRow);
  QWidget* widget() override { return rows; }
  void setPeople(std::vector<Person> people) override { rows->setItems(std::move(people)); }
  void setRowsEnabled(bool enabled) override { rows->setRowsEnabled(enabled); }
};

struct RowsInViewList final : KitList {
  RowsInView<Person>* rows = new RowsInView<Person>(RowsInViewBase::Look::card, std::nullopt, personRow, nullptr);
  RowsInViewList() { rows->setItems(everyone); }
  QWidget* widget() override { return rows; }
  void setPeople(std::vector<Person> people) override { rows->setItems(std::move(people)); }
  void setRowsEnabled(bool enabled) override { rows->setRowsEnabled(enabled); }
};

// What the list's model does while the confirmation is in front, and where the focus is after.
struct WhileConfirming {
  std::string name;
  QString pressed;  // the control that had the focus when the confirmation came
  std::function<void(KitList&)> change;
  QString focusAfter;
};

void PrintTo(const WhileConfirming& step, std::ostream* out) { *out << step.name; }

const std::vector<WhileConfirming> whileConfirming{
    {"the row goes", "Remove grace", [](KitList& list) { list.setPeople(without(2)); }, "Remove linus"},
    {"the last row goes", "Remove linus", [](KitList& list) { list.setPeople(without(3)); }, "Remove grace"},
    {"the rows are switched off, the row goes, the rows are on again", "Remove grace",
     [](KitList& list) {
       list.setRowsEnabled(false);
       list.setPeople(without(2));
       list.setRowsEnabled(true);
     },
     "Remove linus"},
    {"the rows are switched off, the row goes, the window is active before they are on again", "Remove grace",
     [](KitList& list) {
       list.setRowsEnabled(false);
       list.setPeople(without(2));
     },
     "Remove linus"},
    {"the rows are switched off and on again, and the row stays", "Remove grace",
     [](KitList& list) {
       list.setRowsEnabled(false);
       list.setRowsEnabled(true);
     },
     "Remove grace"},
};

QWidget* namedIn(QWidget& window, const QString& name) {
  for (auto* widget : window.findChildren<QWidget*>()) {
    if (widget->accessibleName() == name) return widget;
  }
  return nullptr;
}

class AConfirmationInFront : public ::testing::TestWithParam<std::tuple<bool, WhileConfirming>> {};

}  // namespace

TEST_P(AConfirmationInFront, LeavesTheFocusWithTheControlThatTakesTheRowsPlace) {
  const auto& [madeInView, step] = GetParam();
  std::unique_ptr<KitList> list;
  if (madeInView) {
    list = std::make_unique<RowsInViewList>();
  } else {
    list = std::make_unique<RowsList>();
  }
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->addWidget(list->widget());
  // Where Qt hands the focus of a control switched off or gone.
  column->addWidget(new QLineEdit);
  column->addStretch(1);
  window.resize(400, 300);
  ASSERT_TRUE(qv::testing::showActive(window));
  QWidget* pressed = namedIn(window, step.pressed);
  ASSERT_NE(pressed, nullptr);
  pressed->setFocus(Qt::MouseFocusReason);

  // As the pages ask: a window-modal message box that goes once answered.
  auto* confirmation = new QMessageBox(&window);
  confirmation->setText(QStringLiteral("Remove?"));
  confirmation->setAttribute(Qt::WA_DeleteOnClose);
  confirmation->open();
  // The keys go to the confirmation; the window keeps its focus where it was.
  ASSERT_TRUE(QTest::qWaitFor([confirmation] { return confirmation->isAncestorOf(QApplication::focusWidget()); }));
  ASSERT_EQ(window.focusWidget(), pressed);
  step.change(*list);
  confirmation->accept();
  ASSERT_TRUE(qv::testing::activeAgain(window));
  list->setRowsEnabled(true);
  qv::testing::settleLayouts();

  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->accessibleName().toStdString(), step.focusAfter.toStdString()) << qv::testing::stopName(*focused);
}

INSTANTIATE_TEST_SUITE_P(BothLists, AConfirmationInFront,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(whileConfirming)),
                         [](const auto& info) {
                           std::string name = std::get<1>(info.param).name;
                           std::ranges::replace(name, ' ', '_');
                           std::erase(name, ',');
                           return (std::get<0>(info.param) ? "RowsInView_" : "Rows_") + name;
                         });

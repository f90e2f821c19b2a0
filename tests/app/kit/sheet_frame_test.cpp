/*
 * Tests SheetFrame, a dialog built from a title, an optional text, a width and a content widget.
 * Escape from a field rejects and hides it. Return from a field clicks the default button, while
 * Return on the focused close button does nothing. setWorking switches the close button between
 * Cancel and Close with a tooltip, and a task started from the content survives closing. Pictures
 * of the light, working and dark states are saved, each under a ScopedLook held for the test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "kit/fields.hpp"
#include "kit/sheet_frame.hpp"
#include "kit/tokens.hpp"
#include "runtime/task_handle.hpp"
#include "runtime/wait.hpp"
#include "support/keyboard_walk.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

namespace {

// The form has zero margins, so any difference between its width and the sheet's belongs to the
// sheet.
QWidget* organizationForm() {
  auto* form = new QWidget;
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new LabeledField(QStringLiteral("Name")));
  layout->addWidget(new LabeledField(QStringLiteral("Short name")));
  return form;
}

}  // namespace

TEST(SheetFrame, EscapeFromAFocusedFieldClosesIt) {
  ScopedLook light(false);
  auto* form = organizationForm();
  SheetFrame sheet(QStringLiteral("New organization"),
                   QStringLiteral("An organization holds projects, and a project holds repositories."), 384, form);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  savePicture(sheet, "sheet-frame-light");
  EXPECT_EQ(sheet.width(), 384);
  // A 384-wide sheet leaves 336 to the form, so the sheet takes 48 across for its own margins.
  EXPECT_EQ(form->width(), 384 - 48);

  auto* field = form->findChild<LabeledField*>();
  QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
  QTest::keyClicks(field->lineEdit(), QStringLiteral("Acme"));
  ASSERT_TRUE(field->lineEdit()->hasFocus());
  QSignalSpy rejected(&sheet, &QDialog::rejected);
  QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_FALSE(sheet.isVisible());
}

// Return from a field presses the enabled default button; reached by Tab, Cancel takes Return as
// nothing at all, neither the default button nor closing.
TEST(SheetFrame, ReturnPressesTheDefaultButtonFromAFieldAndNothingFromCancel) {
  ScopedLook light(false);
  auto* form = organizationForm();
  auto* create = new QPushButton(QStringLiteral("Create"), form);
  form->layout()->addWidget(create);
  SheetFrame sheet(QStringLiteral("New organization"), std::nullopt, 384, form);
  sheet.setDefaultButton(create);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  QSignalSpy pressed(create, &QPushButton::clicked);
  QSignalSpy rejected(&sheet, &QDialog::rejected);

  QWidget* field = form->findChild<LabeledField*>()->lineEdit();
  // After showing, focus starts in the first field without a click, so Return here tests the
  // sheet's default-button handling.
  ASSERT_EQ(QApplication::focusWidget(), field);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(pressed.count(), 1);

  // The loop is capped at five Tab steps, so a close button that Tab never reaches fails the
  // assert below instead of looping forever.
  for (int step = 0; step < 5 && QApplication::focusWidget() != sheet.closeButton(); ++step) tabStep(sheet, true);
  ASSERT_EQ(QApplication::focusWidget(), sheet.closeButton());
  // An enabled default button makes the zero count below mean Cancel swallowed Return, not that
  // Create could not be pressed.
  ASSERT_TRUE(create->isEnabled());
  QTest::keyClick(sheet.closeButton(), Qt::Key_Return);
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(rejected.count(), 0);
  EXPECT_TRUE(sheet.isVisible());
}

TEST(SheetFrame, WhileWorkingTheButtonReadsCloseAndWhatRunsGoesOnAfterClosing) {
  ScopedLook light(false);
  HeldWait wait;
  bool finished = false;
  auto* content = new QWidget;
  SheetFrame sheet(QStringLiteral("New project in Acme"), std::nullopt, 384, content);
  EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(sheet.closeButton()->toolTip().isEmpty());
  EXPECT_EQ(sheet.textView(), nullptr);

  // The content starts a task and the sheet shows it works.
  const TaskHandle task = TaskHandle::start([&](std::stop_token stop) -> QCoro::Task<void> {
    // finished is set only if the held wait returns true, which happens when release(0) below lets
    // it through.
    if (co_await wait.wait(1, stop)) finished = true;
  });
  sheet.setWorking(true);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  savePicture(sheet, "sheet-frame-working-light");
  EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Close"));
  EXPECT_EQ(sheet.closeButton()->toolTip(), QStringLiteral("Closes this window. What is running goes on."));

  QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet.isVisible());
  // Hiding the sheet does not stop the task handle; it is still waiting on the held call.
  EXPECT_TRUE(task.isRunning());
  wait.release(0);
  EXPECT_TRUE(finished);

  // After closing, ending the working state still relabels the button back to Cancel.
  sheet.setWorking(false);
  EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Cancel"));
}

TEST(SheetFrame, InTheDarkLookALongTextWraps) {
  ScopedLook dark(true);
  SheetFrame sheet(QStringLiteral("New organization"),
                   QStringLiteral("An organization holds projects, and a project holds repositories. Its members "
                                  "share the settings of every project."),
                   384, organizationForm());
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  savePicture(sheet, "sheet-frame-dark");
  // A height above one line of the text's font, plus 2, shows that the text wrapped onto a second
  // line.
  EXPECT_GT(sheet.textView()->height(), QFontMetrics(sheet.textView()->font()).height() + 2);
  // The text's right edge keeps at least 12 pixels clear of the close button's left edge.
  EXPECT_GE(sheet.closeButton()->geometry().left() - sheet.textView()->geometry().right(), 12);
}

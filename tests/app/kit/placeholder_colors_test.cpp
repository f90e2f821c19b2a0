#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "kit/fields.hpp"
#include "kit/tokens.hpp"
#include "support/view_pictures.hpp"

using namespace qv;
using namespace qv::testing;

// Placeholders of the desktop's own fields and of the kit's, made in either look: each reads at
// 4.5:1 against its field in the light look and the dark, also after the look changed under it.
TEST(Placeholders, EveryFieldsPlaceholderReadsInEitherLook) {
  for (const bool darkFirst : {false, true}) {
    SCOPED_TRACE(darkFirst ? "made in the dark look" : "made in the light look");
    const ScopedLook made(darkFirst);
    qv::testing::Page page(Tokens::Colors::pageBackground.current(), 320);
    auto* plain = page.add(new QLineEdit);
    plain->setPlaceholderText(QStringLiteral("delete my account"));
    auto* kit = page.add(new FieldBox);
    kit->lineEdit()->setPlaceholderText(QStringLiteral("Search by name"));
    auto* lines = page.add(new QPlainTextEdit);
    lines->setPlaceholderText(QStringLiteral("One pattern a line"));
    lines->setFixedHeight(60);
    auto* picker = page.add(new QComboBox);
    picker->setEditable(true);
    picker->lineEdit()->setPlaceholderText(QStringLiteral("Choose or type"));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The focus does not hide a placeholder: the one of the field a person is about to type in reads too.
    plain->setFocus();
    settleLayouts();
    const QString name = darkFirst ? QStringLiteral("placeholders-made-dark") : QStringLiteral("placeholders");
    if (darkFirst) {
      detail::grabAndSave(page, name.toStdString() + "-dark");
      const ScopedLook light(false);
      detail::grabAndSave(page, name.toStdString() + "-light");
    } else {
      savePicture(page, name.toStdString());
    }
  }
}

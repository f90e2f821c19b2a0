// GoogleTest under a QApplication on the offscreen platform (unless another is asked for), so
// view tests run without a display and in the same way everywhere, with the kit's marks of check
// boxes and radio buttons and the colour of placeholders as the program has them.
#include <gmock/gmock.h>

#include <QApplication>

#include "kit/choice_marks.hpp"
#include "kit/placeholder_colors.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qv::useChoiceMarks();
  qv::usePlaceholderColors();
  return RUN_ALL_TESTS();
}

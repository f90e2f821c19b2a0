// GoogleTest under a QCoreApplication: the thread that runs the tests is the application's
// (user-interface) thread, and QCoro::waitFor can spin its event loop.
#include <gmock/gmock.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

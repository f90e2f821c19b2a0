#pragma once
// The own settings views over the real model of the person's settings: the fixture's temporary
// home folder is $HOME for the test, so paths show under "~".

#include <QApplication>
#include <QTest>

#include <memory>

#include "features/usersettings/own_settings_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/view_pictures.hpp"
#include "usersettings/user_settings_model.hpp"

namespace qv::testing {

class OwnViewsFixture : public OwnSettingsFixture {
 protected:
  OwnViewsFixture() { environment.set("HOME", home.string()); }

  // Whether `widget` shows within `view` now.
  static bool shows(const QWidget* widget, const QWidget& view) {
    return widget != nullptr && widget->isVisibleTo(&view);
  }
  // What the views draw in their next turns of the event loop, drawn.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  test::ScopedEnvironment environment;
  std::shared_ptr<UserSettingsModel> model = UserSettingsModel::create(target, backend, sync(), tasks);
};

}  // namespace qv::testing

#pragma once
// What the pages of the main window need from the application besides the models.

#include "kit/open_address.hpp"
#include "runtime/wait.hpp"
#include "shell/menu_bar_setting.hpp"

namespace qv {

struct ShellServices {
  Wait* wait = nullptr;      // paces the username check; outlives the window
  OpenAddress openAddress;  // opens an address in the browser
  MenuBarSetting* showsMenuBarItem = nullptr;  // the tray-item setting the account page changes
};

}  // namespace qv

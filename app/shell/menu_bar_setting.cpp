/*
 * Keeps the tray-item setting in memory: it is read once from the store, true when unset, and
 * written back and synced on each real change.
 */
#include "shell/menu_bar_setting.hpp"

namespace qv {

MenuBarSetting::MenuBarSetting(QObject* parent) : MenuBarSetting(std::make_unique<QSettings>(), parent) {}

MenuBarSetting::MenuBarSetting(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
  value_ = store_->value(key, true).toBool();
}

void MenuBarSetting::setValue(bool value) {
  if (value == value_) return;
  value_ = value;
  store_->setValue(key, value);
  store_->sync();
  Q_EMIT changed(value);
}

}  // namespace qv

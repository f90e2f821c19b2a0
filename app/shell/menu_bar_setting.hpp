#pragma once
// Whether the system tray item is shown: the person's setting "showsMenuBarItem", kept in the
// desktop's per-user settings store across launches, on until turned off.

#include <QObject>
#include <QSettings>

#include <memory>

namespace qv {

class MenuBarSetting final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* key = "showsMenuBarItem";

  // Over the application's own settings store.
  explicit MenuBarSetting(QObject* parent = nullptr);
  // Over `store` (tests give a file of their own).
  explicit MenuBarSetting(std::unique_ptr<QSettings> store, QObject* parent = nullptr);

  bool value() const { return value_; }
  // Stores and tells `changed` only when the value changes.
  void setValue(bool value);

 Q_SIGNALS:
  void changed(bool value);

 private:
  std::unique_ptr<QSettings> store_;
  bool value_ = true;
};

}  // namespace qv

#pragma once
// One sheet of the main window, up exactly while the navigation names it: made and opened
// window-modal over the host's window when its value comes up, closed when the navigation
// names another value or none, and made anew for a new value. However the person closes it
// (its cancel action, Escape, a button of its own), the navigation is told through `dismiss`.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "shell/navigation.hpp"

namespace qv {

class SheetPresenter final : public QObject {
 public:
  // The sheet value to show now, or none.
  using Wanted = std::function<std::optional<Sheet>()>;
  // Builds the sheet of a value; the presenter opens it.
  using Make = std::function<QDialog*(const Sheet&)>;
  // The person closed the sheet of this value.
  using Dismiss = std::function<void(const Sheet&)>;

  // Follows `navigation` for as long as `host` lives; `navigation` must outlive the host.
  SheetPresenter(QWidget& host, Navigation& navigation, Wanted wanted, Make make, Dismiss dismiss);

  // The sheet of a value: up while the navigation shows that value; closing writes false.
  static SheetPresenter* forValue(QWidget& host, Navigation& navigation, Sheet value, std::function<QDialog*()> make);

  // The sheet up now; null when none is.
  QDialog* sheet() const { return sheet_; }
  // Brings the sheet in line with the navigation; the presenter does so on each of its changes.
  void follow();

 private:
  QWidget& host_;
  Wanted wanted_;
  Make make_;
  Dismiss dismiss_;
  QPointer<QDialog> sheet_;
  std::optional<Sheet> shown_;
};

}  // namespace qv

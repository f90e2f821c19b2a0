/*
 * Keeps one dialog in step with the navigation. Each change of the navigation calls follow, which
 * asks wanted for the value to show. If a different value is wanted, follow closes the sheet that
 * is up and makes and opens a new one through make. When the person closes a sheet, the presenter
 * clears its record before it calls dismiss, so the follow that the navigation's resulting change
 * brings finds no sheet to close.
 */
#include "project/sheet_presenter.hpp"

namespace qv {

SheetPresenter::SheetPresenter(QWidget& host, Navigation& navigation, Wanted wanted, Make make, Dismiss dismiss)
    : QObject(&host), host_(host), wanted_(std::move(wanted)), make_(std::move(make)), dismiss_(std::move(dismiss)) {
  connect(&navigation, &ObservableModel::changed, this, [this] { follow(); });
  follow();
}

SheetPresenter* SheetPresenter::forValue(QWidget& host, Navigation& navigation, Sheet value,
                                         std::function<QDialog*()> make) {
  return new SheetPresenter(
      host, navigation,
      [&navigation, value]() -> std::optional<Sheet> {
        if (navigation.isPresented(value)) return value;
        return std::nullopt;
      },
      [make = std::move(make)](const Sheet&) { return make(); },
      [&navigation](const Sheet& closed) { navigation.setPresented(closed, false); });
}

void SheetPresenter::follow() {
  const std::optional<Sheet> wanted = wanted_();
  // Same value while a sheet is up: nothing to do. With no sheet up, a wanted value falls through
  // and a sheet is made.
  if (sheet_ && wanted == shown_) return;
  if (sheet_) {
    // Taken down by the navigation: nothing to tell it.
    QDialog* closing = sheet_;
    // Cleared and disconnected before reject, so the finished that reject sends never reaches the
    // handler below and dismiss is not called.
    sheet_ = nullptr;
    shown_.reset();
    closing->disconnect(this);
    closing->reject();
  }
  if (!wanted) return;
  QDialog* sheet = make_(*wanted);
  // Reparented to the host's top window with its own window flags kept, so it stays a window of
  // its own, modal over that window.
  sheet->setParent(host_.window(), sheet->windowFlags());
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet_ = sheet;
  shown_ = wanted;
  connect(sheet, &QDialog::finished, this, [this, sheet, value = *wanted] {
    // A finished from a sheet that has already been replaced is ignored.
    if (sheet_ != sheet) return;
    sheet_ = nullptr;
    shown_.reset();
    dismiss_(value);
  });
  sheet->open();
}

}  // namespace qv

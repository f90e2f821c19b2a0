#include "update/update_alerts.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace qv {

std::unique_ptr<QMessageBox> LiveUpdateAlerts::makeBox(const UpdateAlert& alert) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(QStringLiteral("Quorvalent"));
  box->setWindowModality(Qt::ApplicationModal);
  box->setIcon(QMessageBox::Information);
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(alert.title));
  box->setInformativeText(QString::fromStdString(alert.text));
  // The informative label is made by the box with rich text detected and links opened.
  if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setTextFormat(Qt::PlainText);
    informative->setOpenExternalLinks(false);
  }
  if (alert.buttons.empty()) {
    box->setStandardButtons(QMessageBox::Ok);
    return box;
  }
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    const bool first = i == 0;
    QPushButton* button = box->addButton(QString::fromStdString(alert.buttons[i]),
                                         first ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (first) box->setDefaultButton(button);
    if (i + 1 == alert.buttons.size()) box->setEscapeButton(button);
  }
  return box;
}

std::size_t LiveUpdateAlerts::present(const UpdateAlert& alert) {
  const auto box = makeBox(alert);
  box->show();
  box->raise();
  box->activateWindow();
  box->exec();
  if (alert.buttons.empty()) return 0;
  // Closed without a choice: the escape button, the last.
  const QAbstractButton* clicked = box->clickedButton();
  for (std::size_t i = 0; clicked != nullptr && i < alert.buttons.size(); ++i) {
    if (clicked->text() == QString::fromStdString(alert.buttons[i])) return i;
  }
  return alert.buttons.size() - 1;
}

std::size_t RecordingUpdateAlerts::present(const UpdateAlert& alert) {
  shown.push_back(alert);
  const std::size_t position = shown.size() - 1;
  return position < answers.size() ? answers[position] : 0;
}

}  // namespace qv

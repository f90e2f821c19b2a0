#include "kit/submit_on_return.hpp"

#include <QShortcut>

namespace qv {

void submitOnReturn(QWidget& form, std::function<void()> submit) {
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), &form);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &form, submit);
  }
}

}  // namespace qv

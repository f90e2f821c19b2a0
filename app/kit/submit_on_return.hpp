#pragma once
// Return (and Enter) as a form's default action: pressed anywhere inside the form's widget,
// in any of its fields too, it runs the form's submit once. The submit tests its own check
// again, so Return can never do what the disabled button would not.

#include <QWidget>

#include <functional>

namespace qv {

void submitOnReturn(QWidget& form, std::function<void()> submit);

}  // namespace qv

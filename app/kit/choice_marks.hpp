#pragma once
// The marks of check boxes and radio buttons. The desktop's style draws their edge from the window
// colour, a shade darker, so in the dark look an empty box or circle is near-black on a dark card
// and cannot be told from it. The kit draws the box and the circle itself: an edge in the secondary
// text colour in either look (the accent while the focus came from the keyboard, as the style
// marks it), the control's field colour inside, and its text colour's tick or dot; a disabled mark
// fades its edge as the kit's disabled controls fade. Everything else the desktop's style draws.

#include <QProxyStyle>

namespace qv {

class ChoiceMarksStyle final : public QProxyStyle {
 public:
  // Over the application's own style: the one asked for at start, else the desktop's.
  ChoiceMarksStyle() = default;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Has the application draw check boxes and radio buttons with the kit's marks from now on; once,
// after the application is made.
void useChoiceMarks();

}  // namespace qv

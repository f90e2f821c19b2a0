#include "kit/segmented_control.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "kit/buttons.hpp"
#include "kit/text_width.hpp"
#include "kit/tokens.hpp"

namespace qv {
namespace {

constexpr int segmentHeight = 28;
constexpr int inset = 2;  // between the outline and a chosen segment's fill

class Segment final : public QAbstractButton {
 public:
  Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFont(actionButtonFont());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {textWidth(font(), text()) + 2 * static_cast<int>(Tokens::Space::m),
            std::max(segmentHeight, metrics.height())};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    if (isChecked()) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), Tokens::Radius::small,
                          Tokens::Radius::small);
      painter.fillPath(path, Tokens::Colors::accent.current());
    }
    painter.setPen((isChecked() ? Tokens::Colors::onAccent : Tokens::Colors::text).current());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, fittedText(font(), text(), width() - 2 * inset));
    if (showsKeyboardFocus(*this)) paintFocus(painter);
  }

 private:
  // A ring as the action buttons draw theirs: in the accent on a plain segment, and inside the
  // fill in the colour on the accent on the chosen one.
  void paintFocus(QPainter& painter) const {
    const double ringInset = isChecked() ? inset + 2.0 : 1.0;
    painter.setPen(QPen((isChecked() ? Tokens::Colors::onAccent : Tokens::Colors::accent).current(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(ringInset, ringInset, -ringInset, -ringInset),
                            Tokens::Radius::small, Tokens::Radius::small);
  }
};

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  group_.setExclusive(true);
  for (int index = 0; index < titles.size(); ++index) {
    auto* segment = new Segment(titles[index], this);
    group_.addButton(segment, index);
    segments_.push_back(segment);
    row->addWidget(segment);
  }
  if (!segments_.empty()) segments_.front()->setChecked(true);
  connect(&group_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
    if (checked) Q_EMIT currentChanged(index);
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  Tokens::followLook(*this, [this] { update(); });
}

void SegmentedControl::setCurrentIndex(int index) {
  if (index < 0 || index >= static_cast<int>(segments_.size()) || index == currentIndex()) return;
  segments_[static_cast<std::size_t>(index)]->setChecked(true);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(outline, Tokens::Radius::medium, Tokens::Radius::medium);
  painter.fillPath(path, Tokens::Colors::fieldBackground.current());
  painter.setPen(QPen(Tokens::Colors::border.current(), 1));
  painter.drawPath(path);
}

}  // namespace qv

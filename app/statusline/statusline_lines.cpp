#include "statusline/statusline_lines.hpp"

#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>
#include <string>

#include "catalog/terminal_text.hpp"
#include "kit/code_text.hpp"
#include "kit/page_surfaces.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/text_width.hpp"
#include "statusline/view_parts.hpp"

namespace qv {
namespace {

// What showing each person's own statusline is for, named for the repositories the layer
// reaches: the organization's and the project's layers reach many.
QString personalNote(SettingsScope scope) {
  QString whose = QStringLiteral("The statusline of this repository");
  if (scope == SettingsScope::organization) whose = QStringLiteral("The statusline of the organization's repositories");
  if (scope == SettingsScope::project) whose = QStringLiteral("The statusline of the project's repositories");
  return whose + QStringLiteral(" replaces the one a person set up for themselves. This shows theirs too.");
}

using namespace statusline_views;

constexpr int chipHeight = 28;
constexpr int dotSize = 8;

// The groups of the add menu: each kind's group, in the order of its first kind.
const std::vector<std::string>& groups() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& kind : StatuslineSegmentKind::all()) {
      if (std::find(out.begin(), out.end(), kind.group) == out.end()) out.push_back(kind.group);
    }
    return out;
  }();
  return all;
}

QString chipTitle(const JSONObject& segment) {
  const auto* kind = StatuslineBuilderModel::kind(segment);
  return kind ? qt(kind->title) : QStringLiteral("Unknown");
}

const Tokens::AdaptiveColor* chipDot(const JSONObject& segment) {
  const JSONValue* color = segment.getValue("color");
  return color && color->ifString() ? terminalColorToken(*color->ifString()) : nullptr;
}

}  // namespace

const Tokens::AdaptiveColor* terminalColorToken(std::string_view name) {
  const auto color = terminalColorFromRaw(name);
  return color ? &terminalColorToken(*color) : nullptr;
}

const Tokens::AdaptiveColor& terminalColorToken(TerminalColor color) {
  switch (color) {
    case TerminalColor::black: return Tokens::Colors::terminalBlack;
    case TerminalColor::red: return Tokens::Colors::terminalRed;
    case TerminalColor::green: return Tokens::Colors::terminalGreen;
    case TerminalColor::yellow: return Tokens::Colors::terminalYellow;
    case TerminalColor::blue: return Tokens::Colors::terminalBlue;
    case TerminalColor::magenta: return Tokens::Colors::terminalMagenta;
    case TerminalColor::cyan: return Tokens::Colors::terminalCyan;
    case TerminalColor::white: return Tokens::Colors::terminalWhite;
    case TerminalColor::gray: break;
  }
  return Tokens::Colors::terminalGray;
}

SegmentChip::SegmentChip(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFont(Tokens::font(Tokens::FontSize::label, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Tokens::followLook(*this, [this] { update(); });
}

void SegmentChip::setLook(const QString& title, const Tokens::AdaptiveColor* dot, bool selected) {
  const bool resized = title != text() || (dot == nullptr) != (dot_ == nullptr);
  setText(title);
  dot_ = dot;
  setChecked(selected);
  if (resized) updateGeometry();
  update();
}

QSize SegmentChip::sizeHint() const {
  const int dotWidth = dot_ ? dotSize + px(Tokens::Space::xxs) : 0;
  const QFontMetrics metrics(font());
  return {2 * px(Tokens::Space::s) + dotWidth + textWidth(font(), text()),
          std::max(chipHeight, metrics.height())};
}

void SegmentChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool selected = isChecked();
  const double border = selected ? 3 : 1;
  const QRectF shape(rect());
  QPainterPath capsule;
  capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
  painter.fillPath(capsule, (selected ? Tokens::Colors::surface : Tokens::Colors::fieldBackground).current());
  // The border lies inside the edge: its line is centred half its width in.
  const QRectF outline = shape.adjusted(border / 2, border / 2, -border / 2, -border / 2);
  painter.setPen(QPen((selected ? Tokens::Colors::accent : Tokens::Colors::border).current(), border));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, outline.height() / 2, outline.height() / 2);

  int left = px(Tokens::Space::s);
  if (dot_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_->current());
    painter.drawEllipse(QRectF(left, (height() - dotSize) / 2.0, dotSize, dotSize));
    left += dotSize + px(Tokens::Space::xxs);
  }
  painter.setPen(Tokens::Colors::text.current());
  painter.setFont(font());
  painter.drawText(QRect(left, 0, width() - left - px(Tokens::Space::s), height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

MenuButton::MenuButton(const QString& title, std::string symbol, ActionButtonStyle style, QWidget* parent)
    : QToolButton(parent), symbol_(std::move(symbol)), style_(style) {
  setText(title);
  setFont(actionButtonFont());
  setPopupMode(QToolButton::InstantPopup);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  Tokens::followLook(*this, [this] { update(); });
}

QSize MenuButton::sizeHint() const { return actionButtonSizeHint(style_, text(), symbol_); }

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintActionButton(painter, rect(), style_, text(), symbol_, isEnabled(), isDown() ? 0.8 : 1.0);
  if (showsKeyboardFocus(*this)) paintActionButtonFocus(painter, rect(), style_);
}

// One line: its header with the add menu and the remove button, then its chips, or a word that
// it is empty. Its position is its identity: it is made for one position and stays there.
class StatuslineLines::LineCard final : public Card {
 public:
  LineCard(std::int64_t line, StatuslineLines& view)
      : Card(new QWidget, Tokens::Space::m), line_(line), view_(view) {
    const auto& model = view.model_;
    const bool canEdit = view.canEdit_;
    const QString number = QString::number(line + 1);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(px(Tokens::Space::s));
    header->addWidget(plainTextLabel(QStringLiteral("Line ") + number, Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                     Tokens::Colors::secondaryText, false, content()));
    header->addStretch(1);

    const ActionButtonStyle small{ActionButtonStyle::Kind::secondary, false, true};
    auto* add = new MenuButton(QStringLiteral("Add"), "plus", small, content());
    add->setAccessibleName(QStringLiteral("Add to line ") + number);
    add->setEnabled(canEdit);
    auto* menu = new QMenu(add);
    for (const auto& group : groups()) {
      menu->addSection(qt(group));
      for (const auto& kind : StatuslineSegmentKind::all()) {
        if (kind.group != group) continue;
        QAction* action = menu->addAction(qt(kind.title));
        connect(action, &QAction::triggered, this,
                [this, model, &kind, line] { view_.change([&] { model->addSegment(kind, line); }); });
      }
    }
    add->setMenu(menu);
    header->addWidget(add);

    auto* remove = new ActionButton(QString(), small, content());
    remove->setSymbol("trash");
    remove->setToolTip(QStringLiteral("Removes this line"));
    remove->setAccessibleName(QStringLiteral("Remove line ") + number);
    remove->setEnabled(canEdit);
    connect(remove, &QPushButton::clicked, this,
            [this, model, line] { view_.change([&] { model->removeLine(line); }); });
    header->addWidget(remove);

    empty_ = plainTextLabel(QStringLiteral("Empty. Add what this line shows."), Tokens::font(Tokens::FontSize::caption),
                            Tokens::Colors::secondaryText, false, content());

    // Chips scroll sideways, without bars.
    scroll_ = new QScrollArea(content());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* row = new QWidget;
    chips_ = new QHBoxLayout(row);
    chips_->setContentsMargins(0, px(Tokens::Space::xxs), 0, px(Tokens::Space::xxs));
    chips_->setSpacing(px(Tokens::Space::xs));
    chips_->addStretch(1);
    scroll_->setWidget(row);
    row->setAutoFillBackground(false);  // the card shows through (setWidget turned it on)
    scroll_->setFixedHeight(chipHeight + 2 * px(Tokens::Space::xxs));

    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(Tokens::Space::s));
    column->addLayout(header);
    column->addWidget(empty_);
    column->addWidget(scroll_);
  }

  const std::vector<SegmentChip*>& chips() const { return chipViews_; }

  void render(const std::vector<JSONObject>& segments, const std::optional<StatuslineBuilderModel::Address>& selection) {
    empty_->setVisible(segments.empty());
    scroll_->setVisible(!segments.empty());
    while (chipViews_.size() > segments.size()) {
      SegmentChip* gone = chipViews_.back();
      chipViews_.pop_back();
      // The chip may be the one whose press led here.
      gone->hide();
      gone->deleteLater();
    }
    while (chipViews_.size() < segments.size()) {
      const auto index = static_cast<std::int64_t>(chipViews_.size());
      auto* chip = new SegmentChip;
      connect(chip, &QAbstractButton::clicked, this, [this, index] {
        const StatuslineBuilderModel::Address address{line_, index};
        auto& model = *view_.model_;
        view_.change([&] { model.setSelection(model.selection() == address ? std::nullopt : std::optional(address)); });
      });
      chips_->insertWidget(static_cast<int>(index), chip);
      chip->show();  // at once, not when the layout gets to it
      chipViews_.push_back(chip);
    }
    const QString suffix = QStringLiteral(", line ") + QString::number(line_ + 1);
    for (std::size_t index = 0; index < segments.size(); ++index) {
      const QString title = chipTitle(segments[index]);
      const bool selected = selection == StatuslineBuilderModel::Address{line_, static_cast<std::int64_t>(index)};
      chipViews_[index]->setLook(title, chipDot(segments[index]), selected);
      chipViews_[index]->setAccessibleName(title + suffix);
    }
  }

 private:
  std::int64_t line_;
  StatuslineLines& view_;
  QLabel* empty_;
  QScrollArea* scroll_;
  QHBoxLayout* chips_;
  std::vector<SegmentChip*> chipViews_;
};

StatuslineLines::StatuslineLines(std::shared_ptr<StatuslineBuilderModel> model, bool canEdit, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), canEdit_(canEdit) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(px(Tokens::Space::m));

  empty_ = plainTextLabel(QStringLiteral("No lines yet. Add one, then add what it shows."),
                          Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true, this);
  column_->addWidget(empty_);

  addLine_ = new ActionButton(QStringLiteral("Add a line"), {ActionButtonStyle::Kind::secondary}, this);
  addLine_->setSymbol("plus");
  addLine_->setEnabled(canEdit_);
  connect(addLine_, &QPushButton::clicked, this, [this] { change([this] { model_->addLine(); }); });
  column_->addWidget(addLine_, 0, Qt::AlignLeft);

  // For all lines.
  auto* settings = new QWidget;
  auto* fields = new QVBoxLayout(settings);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(px(Tokens::Space::m));

  separator_ = new LabeledField(QStringLiteral("Between segments"), settings);
  separator_->setMaximumWidth(320);
  after_ = new LabeledField(QStringLiteral("Then run"), settings);
  for (LabeledField* field : {separator_, after_}) {
    field->lineEdit()->setFont(codeFont());
    field->lineEdit()->setEnabled(canEdit_);
  }
  connect(separator_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { change([&] { model_->setSeparator(text.toStdString()); }); });
  connect(after_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { change([&] { model_->setAfter(text.toStdString()); }); });
  fields->addWidget(separator_, 0, Qt::AlignLeft);
  fields->addWidget(after_);

  if (model_->target() == Statusline::Target::repository) {
    auto* toggle = new QWidget(settings);
    auto* stack = new QVBoxLayout(toggle);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(px(Tokens::Space::xxs));
    personal_ = new QCheckBox(QStringLiteral("Show each person's own statusline below"), toggle);
    personal_->setFont(Tokens::font(Tokens::FontSize::body));
    personal_->setEnabled(canEdit_);
    Tokens::setTextColor(*personal_, Tokens::Colors::text);
    connect(personal_, &QCheckBox::clicked, this,
            [this](bool on) { change([&] { model_->setIncludesPersonal(on); }); });
    auto* about = plainTextLabel(personalNote(model_->editor()->target().scope),
                                 Tokens::font(Tokens::FontSize::caption), Tokens::Colors::secondaryText, true, toggle);
    stack->addWidget(personal_);
    stack->addWidget(about);
    fields->addWidget(toggle);
  }

  auto* section = new PageSection(QStringLiteral("For all lines"), std::nullopt, nullptr, settings, this);
  column_->addSpacing(px(Tokens::Space::s));
  column_->addWidget(section);
  column_->addStretch(1);

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  connect(model_->editor().get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

std::vector<QWidget*> StatuslineLines::lineCards() const { return {cards_.begin(), cards_.end()}; }

void StatuslineLines::change(const std::function<void()>& call) {
  changing_ = true;
  call();
  changing_ = false;
  render();
}

void StatuslineLines::render() {
  if (changing_) return;
  // Lines that cannot be read show as none; the editor says why.
  const auto lines = model_->lines().value_or(StatuslineBuilderModel::Lines{});
  empty_->setVisible(lines.empty());
  while (cards_.size() > lines.size()) {
    LineCard* gone = cards_.back();
    cards_.pop_back();
    // The card may hold the button whose press led here.
    gone->hide();
    gone->deleteLater();
  }
  while (cards_.size() < lines.size()) {
    auto* card = new LineCard(static_cast<std::int64_t>(cards_.size()), *this);
    // After the empty text and the cards before it.
    column_->insertWidget(1 + static_cast<int>(cards_.size()), card);
    card->show();  // at once, not when the layout gets to it
    cards_.push_back(card);
  }
  for (std::size_t line = 0; line < lines.size(); ++line) cards_[line]->render(lines[line], model_->selection());

  showText(*separator_->lineEdit(), QString::fromStdString(model_->separator()));
  showText(*after_->lineEdit(), QString::fromStdString(model_->after()));
  const auto files = model_->fileNames();
  QString hint = QStringLiteral("A command whose lines follow, with the session data on stdin.");
  if (!files.empty()) {
    QStringList names;
    for (const auto& name : files) names << QString::fromStdString(name);
    hint = QStringLiteral("Finds ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(" through $QVT_STATUSLINE_DIR, next to the runner.");
  }
  after_->setMessage(FieldMessage::hint(hint));
  if (personal_) personal_->setChecked(model_->includesPersonal());
}

}  // namespace qv

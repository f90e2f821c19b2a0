#include "statusline/statusline_inspector.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStringView>
#include <QVBoxLayout>

#include <string>

#include "catalog/terminal_text.hpp"
#include "json/json_record.hpp"
#include "kit/code_text.hpp"
#include "kit/plain_text_label.hpp"
#include "kit/tokens.hpp"
#include "statusline/view_parts.hpp"

namespace qv {
namespace {

using namespace statusline_views;

using Kind = StatuslineSegmentKind;

// A bar is this many cells wide when its segment says nothing.
constexpr int defaultWidth = 10;
constexpr int highestThreshold = 100;

QHBoxLayout* row(int spacing) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// What a threshold's typed text asks for.
struct ThresholdEntry {
  enum class Change { remove, none, store };
  Change change = Change::none;
  int value = 0;
};

// Characters that are not numbers are dropped; nothing left removes the member; numbers other
// than ASCII digits, or a value above 100, change nothing; else the value is stored.
ThresholdEntry readThreshold(const QString& typed) {
  std::u32string numbers;
  for (const char32_t c : typed.toUcs4()) {
    if (QChar::isNumber(c)) numbers.push_back(c);
  }
  if (numbers.empty()) return {ThresholdEntry::Change::remove};
  int value = 0;
  for (const char32_t c : numbers) {
    if (c < U'0' || c > U'9') return {};
    value = value * 10 + static_cast<int>(c - U'0');
    if (value > highestThreshold) return {};
  }
  return {ThresholdEntry::Change::store, value};
}

const JSONValue* member(const JSONObject& segment, std::string_view key) { return segment.getValue(key); }

QString stringMember(const JSONObject& segment, std::string_view key) {
  const JSONValue* value = member(segment, key);
  return value && value->ifString() ? QString::fromStdString(*value->ifString()) : QString();
}

bool isTrue(const JSONObject& segment, std::string_view key) {
  const JSONValue* value = member(segment, key);
  return value && value->ifBool() && *value->ifBool();
}

int widthOf(const JSONObject& segment) {
  const JSONValue* value = member(segment, "width");
  if (!value || !value->ifNumber()) return defaultWidth;
  const auto whole = JSONRecordReader::integerLiteral(*value->ifNumber());
  return whole ? static_cast<int>(std::clamp<std::int64_t>(*whole, 1, highestThreshold)) : defaultWidth;
}

QString numberText(const JSONObject& segment, std::string_view key) {
  const JSONValue* value = member(segment, key);
  return value && value->ifNumber() ? QString::fromStdString(value->ifNumber()->text) : QString();
}

}  // namespace

StatuslineInspector::StatuslineInspector(std::shared_ptr<StatuslineBuilderModel> model, bool canEdit, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), canEdit_(canEdit) {
  // The empty state.
  empty_ = new QWidget(this);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, 0, 0, 0);
  emptyColumn->setSpacing(px(Tokens::Space::xxs));
  auto* emptyTitle = plainTextLabel(QStringLiteral("Segment"), Tokens::font(Tokens::FontSize::headline, QFont::DemiBold),
                                    Tokens::Colors::text, false, empty_);
  auto* emptyText = plainTextLabel(QStringLiteral("Choose a segment to change what it looks like."),
                                   Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText,
                                   true, empty_);
  emptyColumn->addWidget(emptyTitle);
  emptyColumn->addWidget(emptyText);
  emptyColumn->addStretch(1);

  segment_ = new QWidget(this);
  auto* column = new QVBoxLayout(segment_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(Tokens::Space::m));

  auto* header = new QVBoxLayout;
  header->setSpacing(px(Tokens::Space::xxs));
  title_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::headline, QFont::DemiBold), Tokens::Colors::text, true,
                          segment_);
  about_ = plainTextLabel({}, Tokens::font(Tokens::FontSize::label, QFont::Medium), Tokens::Colors::secondaryText, true,
                          segment_);
  header->addWidget(title_);
  header->addWidget(about_);
  column->addLayout(header);

  // The one extra field of the kind's option.
  width_ = new QSpinBox(segment_);
  width_->setRange(1, highestThreshold);
  width_->setPrefix(QStringLiteral("Cells: "));
  width_->setKeyboardTracking(false);
  width_->setFont(Tokens::font(Tokens::FontSize::body));
  width_->setAccessibleName(QStringLiteral("Cells"));
  width_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(width_, &QSpinBox::valueChanged, this, [this](int width) {
    write("width", width == defaultWidth ? std::nullopt : std::optional<JSONValue>(JSONNumber::fromInteger(width)));
  });
  link_ = new QCheckBox(QStringLiteral("A link to the pull request"), segment_);
  connect(link_, &QCheckBox::clicked, this,
          [this](bool on) { write("link", on ? std::optional<JSONValue>(true) : std::nullopt); });
  text_ = new LabeledField(QStringLiteral("Text"), segment_);
  connect(text_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { write("text", JSONValue(text.toStdString())); });
  command_ = new LabeledField(QStringLiteral("Command"), segment_);
  command_->setMessage(FieldMessage::hint(
      QStringLiteral("Runs in a shell with the session data on stdin. Keep it quick: it runs after every answer.")));
  command_->lineEdit()->setFont(codeFont());
  connect(command_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { write("run", JSONValue(text.toStdString())); });
  column->addWidget(width_, 0, Qt::AlignLeft);
  column->addWidget(link_);
  column->addWidget(text_);
  column->addWidget(command_);

  label_ = new LabeledField(QStringLiteral("Label"), segment_);
  label_->setMessage(FieldMessage::hint(QStringLiteral("Shown before the value, such as \u201Cctx \u201D.")));
  connect(label_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    write("label", text.isEmpty() ? std::nullopt : std::optional<JSONValue>(text.toStdString()));
  });
  column->addWidget(label_);

  auto* colourField = new QVBoxLayout;
  colourField->setSpacing(px(Tokens::Space::xs));
  colourField->addWidget(plainTextLabel(QStringLiteral("Colour"), Tokens::font(Tokens::FontSize::label, QFont::Medium),
                                        Tokens::Colors::text, false, segment_));
  colour_ = new QComboBox(segment_);
  colour_->setAccessibleName(QStringLiteral("Colour"));
  colour_->setFont(Tokens::font(Tokens::FontSize::body));
  colour_->addItem(QStringLiteral("As the terminal"), QString());
  for (const TerminalColor color : allTerminalColors()) {
    const QString name = qt(rawValue(color));
    colour_->addItem(name.left(1).toUpper() + name.mid(1), name);
  }
  connect(colour_, &QComboBox::activated, this, [this](int index) {
    const QString name = colour_->itemData(index).toString();
    write("color", name.isEmpty() ? std::nullopt : std::optional<JSONValue>(name.toStdString()));
  });
  colourField->addWidget(colour_);
  column->addLayout(colourField);

  auto* looks = row(px(Tokens::Space::l));
  bold_ = new QCheckBox(QStringLiteral("Bold"), segment_);
  dim_ = new QCheckBox(QStringLiteral("Dim"), segment_);
  connect(bold_, &QCheckBox::clicked, this,
          [this](bool on) { write("bold", on ? std::optional<JSONValue>(true) : std::nullopt); });
  connect(dim_, &QCheckBox::clicked, this,
          [this](bool on) { write("dim", on ? std::optional<JSONValue>(true) : std::nullopt); });
  looks->addWidget(bold_);
  looks->addWidget(dim_);
  looks->addStretch(1);
  column->addLayout(looks);

  thresholds_ = new QWidget(segment_);
  auto* thresholdRow = row(px(Tokens::Space::s));
  thresholds_->setLayout(thresholdRow);
  warnAt_ = new LabeledField(QStringLiteral("Yellow from"), thresholds_);
  dangerAt_ = new LabeledField(QStringLiteral("Red from"), thresholds_);
  connect(warnAt_->lineEdit(), &QLineEdit::textEdited, this,
          [this] { writeThreshold("warnAt", *warnAt_->lineEdit()); });
  connect(dangerAt_->lineEdit(), &QLineEdit::textEdited, this,
          [this] { writeThreshold("dangerAt", *dangerAt_->lineEdit()); });
  thresholdRow->addWidget(warnAt_);
  thresholdRow->addWidget(dangerAt_);
  column->addWidget(thresholds_);

  const ActionButtonStyle small{ActionButtonStyle::Kind::secondary, false, true};
  auto* actions = row(px(Tokens::Space::s));
  moveLeft_ = new ActionButton(QString(), small, segment_);
  moveLeft_->setSymbol("arrow.left");
  moveLeft_->setAccessibleName(QStringLiteral("Move left"));
  moveRight_ = new ActionButton(QString(), small, segment_);
  moveRight_->setSymbol("arrow.right");
  moveRight_->setAccessibleName(QStringLiteral("Move right"));
  remove_ = new ActionButton(QStringLiteral("Remove"), {ActionButtonStyle::Kind::danger, false, true}, segment_);
  for (auto [button, offset] : {std::pair{moveLeft_, -1}, std::pair{moveRight_, 1}}) {
    connect(button, &QPushButton::clicked, this, [this, offset] {
      if (const auto at = model_->selection()) change([&] { model_->moveSegment(at->line, at->index, offset); });
    });
  }
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (const auto at = model_->selection()) change([&] { model_->removeSegment(at->line, at->index); });
  });
  actions->addWidget(moveLeft_);
  actions->addWidget(moveRight_);
  actions->addStretch(1);
  actions->addWidget(remove_);
  column->addSpacing(px(Tokens::Space::xs));
  column->addLayout(actions);
  // Wrapped texts may ask for more height than they take: what is left over goes below.
  column->addStretch(1);

  for (QWidget* control : std::initializer_list<QWidget*>{width_, link_, text_->lineEdit(), command_->lineEdit(),
                                                          label_->lineEdit(), colour_, bold_, dim_,
                                                          warnAt_->lineEdit(), dangerAt_->lineEdit(), remove_}) {
    control->setEnabled(canEdit_);
  }

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(empty_, 0, Qt::AlignTop);
  stack->addWidget(segment_, 0, Qt::AlignTop);
  stack->addStretch(1);

  connect(model_.get(), &ObservableModel::changed, this, [this] { render(); });
  connect(model_->editor().get(), &ObservableModel::changed, this, [this] { render(); });
  render();
}

void StatuslineInspector::change(const std::function<void()>& call) {
  changing_ = true;
  call();
  changing_ = false;
  render();
}

void StatuslineInspector::write(std::string_view key, std::optional<JSONValue> value) {
  const auto at = model_->selection();
  if (!at) return;
  change([&] { model_->setSegmentValue(key, std::move(value), at->line, at->index); });
}

void StatuslineInspector::writeThreshold(std::string_view key, QLineEdit& field) {
  const ThresholdEntry entry = readThreshold(field.text());
  if (entry.change == ThresholdEntry::Change::remove) write(key, std::nullopt);
  if (entry.change == ThresholdEntry::Change::store) write(key, JSONNumber::fromInteger(entry.value));
  // A keystroke that changed nothing is taken back: the field shows what is stored.
  if (entry.change == ThresholdEntry::Change::none) render();
}

void StatuslineInspector::render() {
  if (changing_) return;
  const auto at = model_->selection();
  const auto segment = at ? model_->segment(at->line, at->index) : std::nullopt;
  empty_->setVisible(!segment);
  segment_->setVisible(segment.has_value());
  if (!segment) return;

  const Kind* kind = StatuslineBuilderModel::kind(*segment);
  title_->setText(kind ? qt(kind->title) : QStringLiteral("Unknown segment"));
  about_->setText(kind ? qt(kind->about)
                       : QStringLiteral("This version of Quorvalent does not know it. It is kept as it is."));
  const Kind::Option option = kind ? kind->option : Kind::Option::none;
  width_->setVisible(option == Kind::Option::width);
  link_->setVisible(option == Kind::Option::link);
  text_->setVisible(option == Kind::Option::text);
  command_->setVisible(option == Kind::Option::run);
  thresholds_->setVisible(kind && kind->isPercentage);

  {
    const QSignalBlocker blocked(width_);
    width_->setValue(widthOf(*segment));
  }
  link_->setChecked(isTrue(*segment, "link"));
  bold_->setChecked(isTrue(*segment, "bold"));
  dim_->setChecked(isTrue(*segment, "dim"));
  showText(*text_->lineEdit(), stringMember(*segment, "text"));
  showText(*command_->lineEdit(), stringMember(*segment, "run"));
  showText(*label_->lineEdit(), stringMember(*segment, "label"));
  showText(*warnAt_->lineEdit(), numberText(*segment, "warnAt"));
  showText(*dangerAt_->lineEdit(), numberText(*segment, "dangerAt"));
  const JSONValue* color = member(*segment, "color");
  // A colour outside the nine names shows no choice.
  colour_->setCurrentIndex(color && color->ifString() ? colour_->findData(QString::fromStdString(*color->ifString()))
                                                      : 0);

  const auto lines = model_->lines();
  const auto count = lines && at->line < static_cast<std::int64_t>(lines->size())
                         ? static_cast<std::int64_t>((*lines)[static_cast<std::size_t>(at->line)].size())
                         : 0;
  moveLeft_->setEnabled(canEdit_ && at->index > 0);
  moveRight_->setEnabled(canEdit_ && at->index + 1 < count);
}

}  // namespace qv

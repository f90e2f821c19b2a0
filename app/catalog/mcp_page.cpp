#include "catalog/mcp_page.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
int px(double length) { return static_cast<int>(length); }

const CatalogFrame::Words words{
    QStringLiteral("Each server that is on is committed to .mcp.json of "),
    QStringLiteral(" with the next write, approved and with its permissions in .claude/settings.json. A server an "
                   "agent or a skill brings is on by itself; switch it off to leave it out. No key is ever written: a "
                   "server names the variables each person sets. The repository's own servers stay as they are."),
    "server.rack",
    QStringLiteral("No servers yet"),
    QStringLiteral("This version of Quorvalent offers no MCP servers."),
};

const QString refusal = QStringLiteral(
    "This looks like a key. .mcp.json is committed, so it is not kept: a key goes into a variable each person sets.");

QString unfilledText(const Mcp::Unfilled& unfilled) {
  const QString name = qs(unfilled.parameter);
  if (unfilled.kind == Mcp::Unfilled::Case::refused) {
    return QStringLiteral("Not written: the value of ") + name + QStringLiteral(" looks like a key.");
  }
  return QStringLiteral("Not written until a layer gives ") + name + QStringLiteral(".");
}

QWidget* variablesList(const std::vector<McpServer::Variable>& variables) {
  auto* view = new QWidget;
  auto* stack = new QVBoxLayout(view);
  stack->setContentsMargins(0, px(Tokens::Space::xs), 0, 0);
  stack->setSpacing(px(Tokens::Space::xxs));
  stack->addWidget(textLine(QStringLiteral("Each person sets"), Tokens::FontSize::label, QFont::Medium,
                            Tokens::Colors::text, false));
  for (const auto& variable : variables) {
    auto* row = new QHBoxLayout;
    row->setSpacing(px(Tokens::Space::s));
    row->addWidget(codeLine(qs(variable.name), Tokens::FontSize::label, Tokens::Colors::text, false), 0,
                   Qt::AlignBaseline);
    row->addWidget(textLine(qs(variable.summary), Tokens::FontSize::caption, QFont::Normal,
                            Tokens::Colors::secondaryText, true),
                   1, Qt::AlignBaseline);
    stack->addLayout(row);
  }
  return view;
}

}  // namespace

ParameterField::ParameterField(const std::shared_ptr<McpModel>& model, std::string server,
                               McpServer::Parameter parameter, bool canEdit, QWidget* parent)
    : LabeledField(qs(parameter.name), parent),
      model_(model),
      server_(std::move(server)),
      parameter_(std::move(parameter)) {
  lineEdit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  connect(lineEdit(), &QLineEdit::textChanged, this, &ParameterField::give);
  // The first fill is a change of the text too; an empty field says so itself.
  const QString start = qs(stored().value_or(std::string()));
  if (start.isEmpty()) {
    give(start);
  } else {
    lineEdit()->setText(start);
  }
  follow(canEdit);
}

std::optional<std::string> ParameterField::stored() const { return model_->ownValue(parameter_.name, server_); }

void ParameterField::give(const QString& text) {
  refused_ = !model_->setValue(text.toStdString(), parameter_.name, server_);
  setMessage(refused_ ? FieldMessage::problem(refusal) : FieldMessage::hint(qs(parameter_.summary)));
}

void ParameterField::follow(bool canEdit) {
  lineEdit()->setEnabled(canEdit);
  const auto inherited = model_->inheritedValue(parameter_.name, server_);
  lineEdit()->setPlaceholderText(qs(inherited ? *inherited : parameter_.defaultValue.value_or(std::string())));
  if (refused_) return;
  const QString now = qs(stored().value_or(std::string()));
  if (now != lineEdit()->text()) lineEdit()->setText(now);
}

ServerCard::ServerCard(const std::shared_ptr<McpModel>& model, const McpModel::Row& row, bool canEdit)
    : ItemCard({qs(row.server.title), qs(row.server.name), qs(row.server.summary),
                QStringLiteral("Add ") + qs(row.server.title), {}, {}},
               [&model, name = row.server.name](bool on) { model->setChosen(name, on); }),
      kind_(textLine(row.server.entry.getValue("command") != nullptr ? QStringLiteral("Runs on each person's machine")
                                                                      : QStringLiteral("Reached over the network"),
                     Tokens::FontSize::label, QFont::Medium, Tokens::Colors::secondaryText, true)),
      unfilledSlot_(new QWidget) {
  addLineBefore(kind_);
  auto* slot = new QVBoxLayout(unfilledSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  unfilledSlot_->hide();
  addLineAfter(unfilledSlot_);
  if (!row.server.parameters.empty()) {
    auto* parameters = new QWidget;
    auto* stack = new QVBoxLayout(parameters);
    stack->setContentsMargins(0, px(Tokens::Space::xs), 0, 0);
    stack->setSpacing(px(Tokens::Space::s));
    for (const auto& parameter : row.server.parameters) {
      fields_.push_back(new ParameterField(model, row.server.name, parameter, canEdit));
      stack->addWidget(fields_.back());
    }
    addLineAfter(parameters);
  }
  if (!row.server.variables.empty()) {
    variables_ = variablesList(row.server.variables);
    addLineAfter(variables_);
  }
}

void ServerCard::showRow(const McpModel::Row& row, bool canEdit) {
  setState(row.inheritedFrom, row.isOn(), canEdit);
  setComesWith(row.broughtBy, row.isSkipped);
  // Only a server that counts here, being on or added below, says why it is not written.
  const bool counts = row.isOn() || row.inheritedFrom.has_value();
  const QString text = row.unfilled && counts ? unfilledText(*row.unfilled) : QString();
  if (text == unfilledText_) return;
  unfilledText_ = text;
  delete unfilled_;
  unfilled_ = nullptr;
  if (!text.isEmpty()) {
    unfilled_ = new Banner(text, Tone::warning);
    unfilledSlot_->layout()->addWidget(unfilled_);
  }
  unfilledSlot_->setVisible(unfilled_ != nullptr);
}

void ServerCard::follow(bool canEdit) {
  for (ParameterField* field : fields_) field->follow(canEdit);
}

McpPage::McpPage(std::shared_ptr<McpModel> model, bool canEdit, const QString& reach, std::vector<std::string> found,
                 SaveAction save, QWidget* parent)
    : CatalogPage(std::move(model), canEdit, reach, std::move(found), std::move(save), words, parent) {}

ServerCard* McpPage::makeCard(const Row& row) { return new ServerCard(model(), row, canEdit()); }

void McpPage::renderCards() {
  CatalogPage::renderCards();
  for (ServerCard* card : cards()) card->follow(canEdit());
}

}  // namespace qv

#include "catalog/hooks_page.hpp"

#include "kit/tokens.hpp"

namespace qv {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The tools of a matcher, each "|" read as " or ".
QString shownMatcher(const std::string& matcher) { return qs(matcher).replace(QStringLiteral("|"), QStringLiteral(" or ")); }

const CatalogFrame::Words words{
    QStringLiteral("Each hook that is on is committed to .claude/hooks/ of "),
    QStringLiteral(" with the next write, with an entry in .claude/settings.json that runs it. A hook an agent or a "
                   "skill brings is on by itself; switch it off to leave it out. Claude Code runs it for everyone who "
                   "opens the repository, with or without Quorvalent."),
    "bolt",
    QStringLiteral("No hooks yet"),
    QStringLiteral("This version of Quorvalent offers no hooks."),
};

}  // namespace

QString runsWhen(const Hook& hook) {
  if (hook.event == "PostToolUse") {
    return hook.matcher ? QStringLiteral("after Claude uses ") + shownMatcher(*hook.matcher)
                        : QStringLiteral("after Claude uses a tool");
  }
  if (hook.event == "PreToolUse") {
    return hook.matcher ? QStringLiteral("before Claude uses ") + shownMatcher(*hook.matcher)
                        : QStringLiteral("before Claude uses a tool");
  }
  if (hook.event == "Stop") return QStringLiteral("when Claude finishes a turn");
  if (hook.event == "SessionStart") return QStringLiteral("when a session starts");
  if (hook.event == "UserPromptSubmit") return QStringLiteral("when a prompt is sent");
  return QStringLiteral("on ") + qs(hook.event);
}

HookCard::HookCard(const HooksModel::Row& row, std::function<void(bool)> choose)
    : ItemCard({qs(row.hook.title), qs(row.hook.name), qs(row.hook.summary),
                QStringLiteral("Add ") + qs(row.hook.title), QStringLiteral("The script"),
                [text = qs(row.hook.text)] {
                  return codeLine(text, Tokens::FontSize::caption, Tokens::Colors::text, true);
                }},
               std::move(choose)),
      runs_(textLine(QStringLiteral("Runs ") + runsWhen(row.hook) + QStringLiteral(", .claude/") +
                         qs(Hooks::scriptPath(row.hook.name)),
                     Tokens::FontSize::label, QFont::Medium, Tokens::Colors::secondaryText, true)) {
  addLineBefore(runs_);
}

void HookCard::showRow(const HooksModel::Row& row, bool canEdit) {
  setState(row.inheritedFrom, row.isOn(), canEdit);
  setComesWith(row.broughtBy, row.isSkipped);
}

HooksPage::HooksPage(std::shared_ptr<HooksModel> model, bool canEdit, const QString& reach,
                     std::vector<std::string> found, SaveAction save, QWidget* parent)
    : CatalogPage(std::move(model), canEdit, reach, std::move(found), std::move(save), words, parent) {}

HookCard* HooksPage::makeCard(const Row& row) {
  return new HookCard(row, chooser(row.hook.name));
}

}  // namespace qv

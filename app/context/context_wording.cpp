#include "context/context_wording.hpp"

#include <QFontDatabase>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace qv::ContextWording {

namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

QString kindLabel(ContextKind kind) {
  switch (kind) {
    case ContextKind::instructions: return QStringLiteral("Instructions");
    case ContextKind::local: return QStringLiteral("Personal instructions");
    case ContextKind::agents: return QStringLiteral("AGENTS.md");
    case ContextKind::import: return QStringLiteral("Imported");
    case ContextKind::rule: return QStringLiteral("Rule");
    case ContextKind::pathRule: return QStringLiteral("Rule for some files");
    case ContextKind::skill: return QStringLiteral("Skill description");
    case ContextKind::command: return QStringLiteral("Command description");
    case ContextKind::agent: return QStringLiteral("Agent description");
    case ContextKind::skillContent: return QStringLiteral("Skill content");
  }
  return {};
}

QString itemDetail(const ContextItem& item) {
  QStringList parts;
  parts << (item.via ? QStringLiteral("Imported by ") + qtext(*item.via) : kindLabel(item.kind));
  if (item.folder) parts << QStringLiteral("when Claude works in ") + qtext(*item.folder) + QLatin1Char('/');
  if (item.patterns) {
    QStringList patterns;
    for (const std::string& pattern : *item.patterns) patterns << qtext(pattern);
    parts << QStringLiteral("when Claude reads ") + patterns.join(QStringLiteral(", "));
  }
  if (item.kind == ContextKind::skillContent) parts << QStringLiteral("when it is used");
  return parts.join(QStringLiteral(", "));
}

QString reasonText(const ContextNote& note) {
  const QString subject = note.via ? QStringLiteral("Imported by ") + qtext(*note.via) : QStringLiteral("A file");
  switch (note.reason) {
    case ContextNote::Reason::missing: return subject + QStringLiteral(", but the repository has no such file.");
    case ContextNote::Reason::outside:
      return subject + QStringLiteral(" from outside the repository, so it cannot be counted here.");
    case ContextNote::Reason::tooDeep:
      return subject + QStringLiteral(", more than four imports away from an instruction file: not loaded.");
    case ContextNote::Reason::unreadable:
      return subject + QStringLiteral(" that is no text Quorvalent could read: not counted.");
    case ContextNote::Reason::tooLarge: return subject + QStringLiteral(" over 4 MiB: Claude Code skips it.");
  }
  return subject;
}

QString number(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

QString fileCount(std::int64_t count) {
  return number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString tokensOfBytes(std::int64_t bytes) { return number(SessionContext::estimatedTokens(bytes)); }

long percent(double share) { return std::lround(share * 100); }

QFont figureFont(double pixelSize, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(static_cast<int>(pixelSize));
  font.setWeight(weight);
  return font;
}

QString startPlace(const std::string& start) {
  return start.empty() ? QStringLiteral("the root") : qtext(start) + QLatin1Char('/');
}

}  // namespace qv::ContextWording

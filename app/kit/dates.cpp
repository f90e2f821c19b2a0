#include "kit/dates.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace qv {

namespace {

// The default locale and time zone: the process's own, read from its environment.
QString formatted(const icu::DateFormat* format, std::chrono::system_clock::time_point when) {
  if (format == nullptr) return {};
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(milliseconds), text);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString mediumDate(std::chrono::system_clock::time_point when) {
  const std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
  return formatted(format.get(), when);
}

QString mediumDateAndShortTime(std::chrono::system_clock::time_point when) {
  const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
  return formatted(format.get(), when);
}

}  // namespace qv

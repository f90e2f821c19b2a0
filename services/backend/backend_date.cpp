/*
 * Parses backend timestamps of the form `YYYY-MM-DDTHH:MM:SS[.fff](Z|±HH[:MM])` into `Date`,
 * formats `Date` back as UTC text, and reads a timestamp from a JSON row member. Parsing first
 * trims long fractions, then a `Scanner` walks the fixed fields and the zone. The result is
 * checked for a real calendar day and for the clock's range.
 */
#include "backend/backend_date.hpp"

#include <fmt/format.h>

#include "json/json_value.hpp"

namespace qv {

namespace {

using namespace std::chrono;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces every full stop followed by more than three digits by the stop and its first three
// digits; the further digits are dropped, not rounded.
std::string cutLongFractions(std::string_view text) {
  // Example: "12:00:00.123456Z" becomes "12:00:00.123Z"; a stop followed by three or fewer digits
  // is copied unchanged.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '.') {
      std::size_t end = i + 1;
      while (end < text.size() && isDigit(text[end])) ++end;
      // `end - i - 1` is the number of digits after the stop.
      if (end - i - 1 > 3) {
        out.append(text.substr(i, 4));
        i = end;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Reads exactly `digits` digits with no sign; on failure neither the position nor `out` changes.
  bool number(std::size_t digits, int& out) {
    if (pos_ + digits > text_.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text_[pos_ + i];
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    pos_ += digits;
    out = value;
    return true;
  }
  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool atEnd() const { return pos_ == text_.size(); }
  // Counts the digits ahead without moving the position.
  std::size_t countDigits() const {
    std::size_t n = 0;
    while (pos_ + n < text_.size() && isDigit(text_[pos_ + n])) ++n;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The offset of the zone designator in minutes east of UTC.
std::optional<int> readZone(Scanner& scan) {
  // Example: "+05:30" gives 330, "-0800" gives -480 and "+05" gives 300.
  if (scan.literal('Z')) return 0;
  int sign = 0;
  if (scan.literal('+')) sign = 1;
  else if (scan.literal('-')) sign = -1;
  else return std::nullopt;
  int hours = 0, minutes = 0;
  if (!scan.number(2, hours) || hours > 23) return std::nullopt;
  if (scan.literal(':')) {
    if (!scan.number(2, minutes)) return std::nullopt;
  } else if (!scan.atEnd() && !scan.number(2, minutes)) {
    return std::nullopt;
  }
  if (minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes);
}

}  // namespace

std::optional<Date> parseBackendDate(std::string_view original) {
  const std::string text = cutLongFractions(original);
  Scanner scan(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The layout is fixed, so a lowercase 't' or a space in place of 'T' fails.
  if (!scan.number(4, y) || !scan.literal('-') || !scan.number(2, mo) || !scan.literal('-') ||
      !scan.number(2, d) || !scan.literal('T') || !scan.number(2, h) || !scan.literal(':') ||
      !scan.number(2, mi) || !scan.literal(':') || !scan.number(2, s)) {
    return std::nullopt;
  }
  milliseconds fraction{0};
  if (scan.literal('.')) {
    const std::size_t digits = scan.countDigits();
    int value = 0;
    // A stop with no digits fails.
    if (digits < 1 || digits > 3 || !scan.number(digits, value)) return std::nullopt;
    // The fraction is scaled to milliseconds: ".5" gives 500 and ".05" gives 50.
    for (std::size_t i = digits; i < 3; ++i) value *= 10;
    fraction = milliseconds{value};
  }
  const auto zone = readZone(scan);
  if (!zone || !scan.atEnd()) return std::nullopt;

  const year_month_day day{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{static_cast<unsigned>(d)}};
  // Calendar checks reject a day such as February 30, and a second of 60 is refused.
  if (!day.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // The zone offset is subtracted to reach UTC: "10:00:00+02:00" gives 08:00:00.
  const auto instant = sys_days{day} + hours{h} + minutes{mi} + seconds{s} + fraction - minutes{*zone};
  // The clock counts nanoseconds, some 290 years either way of 1970; a time outside would
  // overflow it.
  if (instant < time_point_cast<milliseconds>(Date::min()) || instant > time_point_cast<milliseconds>(Date::max())) {
    return std::nullopt;
  }
  return time_point_cast<Date::duration>(instant);
}

namespace {

std::string formatDate(Date date, bool withFraction) {
  // `floor` rather than truncation keeps the time of day non-negative before 1970, so 500 ms
  // before the epoch formats as 1969-12-31T23:59:59.500.
  const auto millis = floor<milliseconds>(date);
  const auto days = floor<std::chrono::days>(millis);
  const year_month_day ymd{days};
  const hh_mm_ss time{millis - days};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                time.hours().count(), time.minutes().count(), time.seconds().count());
  // Sub-millisecond parts are dropped, and the text always ends in 'Z' because it is written in
  // UTC.
  if (withFraction) out += fmt::format(".{:03}", time.subseconds().count());
  out += 'Z';
  return out;
}

}  // namespace

std::string formatBackendDate(Date date) { return formatDate(date, false); }

std::string formatBackendDateWithFraction(Date date) { return formatDate(date, true); }

std::optional<Date> readRowDate(const JSONValue* member) {
  // A missing member, or one that is neither a string nor a number, gives none; a number is parsed
  // from its raw text.
  if (member == nullptr) return std::nullopt;
  if (const auto* text = member->ifString()) return parseBackendDate(*text);
  if (const auto* number = member->ifNumber()) return parseBackendDate(number->text);
  return std::nullopt;
}

}  // namespace qv

#pragma once
// Dates as rows and helps show them, in the person's locale and the local time zone: ICU's
// medium date style without a time ("Jan 5, 2027" in English, "05.01.2027" in German), or with
// the short time style after it ("Jan 5, 2027, 11:30 PM"), joined as the locale joins them.

#include <QString>

#include <chrono>

namespace qv {

QString mediumDate(std::chrono::system_clock::time_point when);
QString mediumDateAndShortTime(std::chrono::system_clock::time_point when);

}  // namespace qv

#pragma once
// Dates as rows show them: ICU's medium date style in the person's locale and the local time
// zone, without a time ("Jan 5, 2027" in English, "05.01.2027" in German).

#include <QString>

#include <chrono>

namespace qv {

QString mediumDate(std::chrono::system_clock::time_point when);

}  // namespace qv

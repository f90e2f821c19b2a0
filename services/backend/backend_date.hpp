#pragma once
// Times as the hosted backend writes and reads them. A date is an absolute instant; records keep
// no time zone with it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class JSONValue;

using Date = std::chrono::system_clock::time_point;

// Reads an ISO 8601 date and time ("2025-03-01T09:30:00.123456+00:00"): four-digit year,
// "T", hours, minutes, seconds, an optional fraction, then "Z" or an offset (+HH:MM, +HHMM or
// +HH). Fractions longer than three digits are cut to milliseconds, not rounded. A text without
// a zone is refused rather than guessed. None when the text is not such a date.
std::optional<Date> parseBackendDate(std::string_view text);

// The instant in UTC without a fraction: "2025-03-01T09:30:00Z".
std::string formatBackendDate(Date date);

// The instant in UTC with milliseconds: "2025-03-01T09:30:00.750Z". This is how the system
// writes dates inside request rows and records; `parseBackendDate` reads it back exactly to the
// millisecond.
std::string formatBackendDateWithFraction(Date date);

// A date member of a row that is taken apart as a JSON object: a string, or a number's written
// text, read with `parseBackendDate`. Missing members, other kinds and unreadable texts give none;
// this never fails.
std::optional<Date> readRowDate(const JSONValue* member);

}  // namespace qv

#include <gtest/gtest.h>

#include "backend/backend_date.hpp"
#include "json/json_value.hpp"

using namespace qv;
using namespace std::chrono;

namespace {

Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return time_point_cast<Date::duration>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} +
                                         milliseconds{ms});
}

}  // namespace

TEST(BackendDate, ReadsBothFormsCuttingLongFractions) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  };
  const Case cases[] = {
      {"2025-03-01T09:30:00.123456+00:00", utc(2025, 3, 1, 9, 30, 0, 123)},
      {"2025-03-01T09:30:00.123999+00:00", utc(2025, 3, 1, 9, 30, 0, 123)},
      {"2025-03-01T09:30:00.1234Z", utc(2025, 3, 1, 9, 30, 0, 123)},
      {"2025-03-01T09:30:00.123Z", utc(2025, 3, 1, 9, 30, 0, 123)},
      {"2025-03-01T09:30:00.5Z", utc(2025, 3, 1, 9, 30, 0, 500)},
      {"2025-03-01T09:30:00.05Z", utc(2025, 3, 1, 9, 30, 0, 50)},
      {"2025-03-01T09:30:00+00:00", utc(2025, 3, 1, 9, 30, 0)},
      {"2025-03-01T10:30:00+01:00", utc(2025, 3, 1, 9, 30, 0)},
      {"2025-03-01T10:30:00+0100", utc(2025, 3, 1, 9, 30, 0)},
      {"2025-03-01T04:00:00-05:30", utc(2025, 3, 1, 9, 30, 0)},
      {"2025-03-01T09:30:00Z", utc(2025, 3, 1, 9, 30, 0)},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"2200-01-01T00:00:00Z", utc(2200, 1, 1, 0, 0, 0)},
      // Beyond what the clock holds.
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"2025-03-01", std::nullopt},
      {"", std::nullopt},
      {"2025-03-01T09:30:00", std::nullopt},
      {"2025-03-01T09:30:00.Z", std::nullopt},
      {"2025-02-29T09:30:00Z", std::nullopt},
      {"2025-13-01T09:30:00Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T09:30:00Z ", std::nullopt},
      {"2025-03-01 09:30:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseBackendDate(c.text), c.date) << c.text;
}

TEST(BackendDate, WritesUTCWithoutOrWithAFraction) {
  const Date date = utc(2025, 3, 1, 9, 30, 0, 750);
  EXPECT_EQ(formatBackendDate(date), "2025-03-01T09:30:00Z");
  EXPECT_EQ(formatBackendDateWithFraction(date), "2025-03-01T09:30:00.750Z");
  EXPECT_EQ(parseBackendDate(formatBackendDateWithFraction(date)), date);
  EXPECT_EQ(formatBackendDate(utc(1999, 12, 31, 23, 59, 59, 999)), "1999-12-31T23:59:59Z");
}

TEST(BackendDate, RowDatesNeverFail) {
  const JSONValue text("2025-03-01T09:30:00Z");
  const JSONValue number(JSONNumber{"20250301"});
  const JSONValue flag(true);
  const JSONValue bad("yesterday");
  EXPECT_EQ(readRowDate(&text), utc(2025, 3, 1, 9, 30, 0));
  EXPECT_EQ(readRowDate(&number), std::nullopt);
  EXPECT_EQ(readRowDate(&flag), std::nullopt);
  EXPECT_EQ(readRowDate(&bad), std::nullopt);
  EXPECT_EQ(readRowDate(nullptr), std::nullopt);
}

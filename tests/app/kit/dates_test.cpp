#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>

#include "kit/dates.hpp"

using namespace qv;
using namespace std::chrono;

namespace {

// ICU's default locale and time zone for one test.
class ScopedICUDefaults {
 public:
  ScopedICUDefaults(const char* locale, const char* zone)
      : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
  }
  ~ScopedICUDefaults() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale_, status);
    icu::TimeZone::adoptDefault(zone_);
  }

 private:
  icu::Locale locale_;
  icu::TimeZone* zone_;
};

}  // namespace

TEST(MediumDate, FollowsTheLocaleAndTheLocalTimeZoneWithoutATime) {
  // 2027-01-05 23:30 UTC.
  const system_clock::time_point when = sys_days{year{2027} / January / 5} + hours{23} + minutes{30};
  {
    ScopedICUDefaults english("en_US", "UTC");
    EXPECT_EQ(mediumDate(when), "Jan 5, 2027");
  }
  {
    ScopedICUDefaults german("de_DE", "UTC");
    EXPECT_EQ(mediumDate(when), "05.01.2027");
  }
  {
    // Already the next day in Berlin.
    ScopedICUDefaults berlin("en_US", "Europe/Berlin");
    EXPECT_EQ(mediumDate(when), "Jan 6, 2027");
  }
}

TEST(MediumDateAndShortTime, JoinsTheShortTimeAsTheLocaleDoesInTheLocalTimeZone) {
  const system_clock::time_point when = sys_days{year{2027} / January / 5} + hours{23} + minutes{30} + seconds{42};
  {
    // CLDR puts a narrow no-break space before the day period.
    ScopedICUDefaults english("en_US", "UTC");
    EXPECT_EQ(mediumDateAndShortTime(when), QStringLiteral("Jan 5, 2027, 11:30\u202FPM"));
  }
  {
    ScopedICUDefaults german("de_DE", "UTC");
    EXPECT_EQ(mediumDateAndShortTime(when), "05.01.2027, 23:30");
  }
  {
    ScopedICUDefaults berlin("en_GB", "Europe/Berlin");
    EXPECT_EQ(mediumDateAndShortTime(when), "6 Jan 2027, 00:30");
  }
}

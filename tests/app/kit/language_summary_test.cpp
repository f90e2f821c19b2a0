#include <gtest/gtest.h>

#include "kit/language_summary.hpp"

using namespace qv;

TEST(LanguageSummary, KeepsLanguagesFromFivePercentLargestFirstRoundedHalfAwayFromZero) {
  struct Case {
    std::optional<Languages::ByteCounts> languages;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {Languages::ByteCounts{{"Go", 900}, {"Shell", 60}, {"Ruby", 40}}, "Go 90% \u00B7 Shell 6%"},
      {Languages::ByteCounts{{"HTML", 7}, {"CSS", 1}}, "HTML 88% \u00B7 CSS 13%"},
      {Languages::ByteCounts{{"Go", 1}, {"C", 1}}, "C 50% \u00B7 Go 50%"},
      {Languages::ByteCounts{{"Go", 95}, {"Awk", 5}}, "Go 95% \u00B7 Awk 5%"},
      {Languages::ByteCounts{{"Go", 951}, {"Awk", 49}}, "Go 95%"},
      {Languages::ByteCounts{{"Rust", 2}, {"C", 0}}, "Rust 100%"},
      {Languages::ByteCounts{{"Go", 0}}, std::nullopt},
      {Languages::ByteCounts{}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(languageSummaryText(c.languages), c.line) << c.line.value_or("none");
  EXPECT_EQ(percentage(0.125), 13);
  EXPECT_EQ(percentage(0.004), 1);
  EXPECT_EQ(percentage(0.62), 62);
}

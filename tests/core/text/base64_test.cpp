#include <gtest/gtest.h>

#include "text/base64.hpp"

using namespace qv::text;

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"h", "aA=="}, {"he", "aGU="}, {"hel", "aGVs"}, {"hello", "aGVsbG8="},
      {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const auto& [bytes, text] : cases) {
    const std::string encoded = base64Encoded(bytes);
    EXPECT_EQ(encoded, text);
    EXPECT_EQ(base64Decoded(encoded), bytes);
  }
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  const std::string long_ = base64Encoded(every + every);
  EXPECT_EQ(long_.find('\n'), std::string::npos);
  EXPECT_EQ(base64Decoded(long_), every + every);
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet) {
  EXPECT_EQ(base64Decoded("aGVs\nbG8=\n"), "hello");
  EXPECT_EQ(base64Decoded(" a G\r\nV s\t"), "hel");
  EXPECT_EQ(base64Decoded("aA=\n="), "h");
  for (const char* broken : {"aGV", "a===", "aA=a", "aA==aGVs", "aGVsb", "=aGV", "aGVs=", "aA==="}) {
    EXPECT_EQ(base64Decoded(broken), std::nullopt) << broken;
  }
}

TEST(Base64, StrictDecodingTakesOnlyCanonicalText) {
  EXPECT_EQ(base64DecodedStrictly(""), "");
  EXPECT_EQ(base64DecodedStrictly("aGVsbG8="), "hello");
  EXPECT_EQ(base64DecodedStrictly("aA=="), "h");
  EXPECT_EQ(base64DecodedStrictly("+/+/"), "\xfb\xff\xbf");
  for (const char* broken : {"aGVsbG8", "aGVs\nbG8=", "aGVsbG8=\n", " aA==", "aA", "aA=", "a===", "aA=a",
                             "aA==aGVs", "=aGV", "aGV-", "aGV_", "aB==", "aGVsbG9="}) {
    EXPECT_EQ(base64DecodedStrictly(broken), std::nullopt) << broken;
  }
}

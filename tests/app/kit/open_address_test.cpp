/*
 * Checks webAddress over a table of strings. It must accept only http and https addresses, in any
 * letter case, that have a host and no space. Any address it accepts must equal what QUrl parses
 * from the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/open_address.hpp"

using namespace qv;

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
  struct Case {
    std::string text;
    bool opens;
  };
  const Case cases[] = {
      {"https://github.com/acme/web/actions/runs/5", true},
      {"http://127.0.0.1:8080/pull/3", true},
      {"HTTPS://github.com/acme/web/pull/12", true},
      {"ftp://x", false},
      {"file:///etc/passwd", false},
      {"quorvalent://auth/callback?code=x", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///pull/3", false},
      {"https://exa mple.com/", false},
      {"u", false},
      {"", false},
  };
  for (const Case& testCase : cases) {
    const auto address = webAddress(testCase.text);
    EXPECT_EQ(address.has_value(), testCase.opens) << testCase.text;
    if (address) {
      EXPECT_EQ(address->toString(), QUrl(QString::fromStdString(testCase.text)).toString());
    }
  }
}

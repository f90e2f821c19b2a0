#include <gtest/gtest.h>

#include "settings/content_fingerprint.hpp"

using namespace qv;

TEST(HexDigest, IsTheFingerprintWithoutItsPrefix) {
  EXPECT_EQ(hexDigest(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(contentFingerprint("x"), "sha256:" + hexDigest(sha256("x")));
  // The bytes as given: composed and decomposed forms of one letter differ.
  EXPECT_NE(contentFingerprint("\xC3\xA9"), contentFingerprint("e\xCC\x81"));
}

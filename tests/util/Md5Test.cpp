/*
 * Checks Md5Lower against a fixed table of input texts and expected lowercase hex digests. It also
 * checks that text beyond ASCII is hashed in its GBK form rather than as the UTF-8 bytes of the
 * source literal.
 */
#include "util/Md5.h"

#include <gtest/gtest.h>

namespace gs {
namespace {

// One table row: an input text and the digest expected for it, as 32 lowercase hex characters.
struct Md5Case {
    const char* text;
    const char* digest;
};

class Md5SuiteTest : public ::testing::TestWithParam<Md5Case> {};

// The test suite of RFC 1321, appendix A.5.
TEST_P(Md5SuiteTest, MatchesReferenceDigest) {
    EXPECT_EQ(Md5Lower(GetParam().text), GetParam().digest);
}

// The inputs run from empty up to 80 characters, longer than one 64-byte MD5 block, so padding
// over a block boundary is covered.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5SuiteTest,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Md5Case{
                          "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                          "57edf4a22be3c955ac49da2e2107b67a"}));

// The literal is UTF-8 in the source, so a match proves the text was converted before hashing.
TEST(Md5Lower, NonAsciiTextIsHashedInItsGbkForm) {
    // MD5 of the GBK bytes D3 CE.
    EXPECT_EQ(Md5Lower("宋"), "277e8d531f2c738937055009078ac417");
}

}  // namespace
}  // namespace gs

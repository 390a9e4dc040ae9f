#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Cipher.h"

namespace {

using platform::foundation::Data;

Data bytesOf(const std::string& hex) {
    Data out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// NIST SP 800-38A F.2.5 (CBC-AES256.Encrypt), first block; PKCS#7 adds a whole block of 16s to a
// 16-byte input, so the known block comes first and one more block follows.
TEST(Aes256CbcTest, MatchesTheKnownAnswerAndRoundTrips) {
    const Data key = bytesOf("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Data iv = bytesOf("000102030405060708090a0b0c0d0e0f");
    const Data plain = bytesOf("6bc1bee22e409f96e93d7e117393172a");
    auto cipher = platform::crypto::aes256CbcEncrypt(std::string(plain.begin(), plain.end()), key, iv);
    ASSERT_TRUE(cipher) << cipher.error().localizedDescription();
    ASSERT_EQ(cipher->size(), 32u);
    EXPECT_EQ(Data(cipher->begin(), cipher->begin() + 16), bytesOf("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));

    // Lengths around the block size pad to the next block and come back unchanged.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        auto sealed = platform::crypto::aes256CbcEncrypt(text, key, iv);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->size(), (length / 16 + 1) * 16);
        auto opened = platform::crypto::aes256CbcDecrypt(*sealed, key, iv);
        ASSERT_TRUE(opened);
        EXPECT_EQ(std::string(opened->begin(), opened->end()), text);
    }
}

TEST(Aes256CbcTest, RefusesBadKeysAndBadPadding) {
    const Data key(32, 7), iv(16, 9);
    EXPECT_EQ(platform::crypto::aes256CbcEncrypt("x", Data(31, 7), iv).error().code,
              platform::crypto::kErrorBadKeyLength);
    EXPECT_EQ(platform::crypto::aes256CbcEncrypt("x", key, Data(15, 9)).error().code,
              platform::crypto::kErrorBadKeyLength);
    auto sealed = platform::crypto::aes256CbcEncrypt("secret text", key, iv);
    ASSERT_TRUE(sealed);
    // Another key leaves padding that does not check (or, rarely, checks by chance: never the text).
    auto opened = platform::crypto::aes256CbcDecrypt(*sealed, Data(32, 8), iv);
    if (opened) {
        EXPECT_NE(std::string(opened->begin(), opened->end()), "secret text");
    }
    // A cut-off text is refused.
    EXPECT_FALSE(platform::crypto::aes256CbcDecrypt(Data(sealed->begin(), sealed->end() - 1), key, iv));
}

}  // namespace

/*
 * Checks SHA-512 by hashing fixed messages and comparing each digest, written as hex, with a
 * published answer, then holds the string form against the byte-container form.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Digest.h"

namespace {

using platform::foundation::Data;

// Writes two lowercase digits per byte, high half first: 0xCF gives 'c' (12) and 'f' (15), and a
// 64-byte digest gives 128 characters. The expected answers are lowercase too, so the comparison
// is exact.
std::string hex(const Data& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// The known answers of FIPS 180-4's examples: the empty message, one block and two blocks.
TEST(Sha512Test, GivesTheStandardsKnownAnswers) {
    // The last message has 112 bytes; the padding's marker byte and 16-byte length bring it to
    // 129, one over the 128-byte block, so it takes a second block.
    const std::pair<std::string, const char*> cases[] = {
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a"
         "81a538327af927da3e"},
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
         "0e2a9ac94fa54ca49f"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrs"
         "tu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26"
         "545e96e55b874be909"},
    };
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message);
        auto digest = platform::crypto::sha512(message);
        ASSERT_TRUE(digest) << digest.error().localizedDescription();
        EXPECT_EQ(hex(*digest), expected);
        // The data form digests the same bytes.
        auto fromData = platform::crypto::sha512(Data(message.begin(), message.end()));
        ASSERT_TRUE(fromData);
        EXPECT_EQ(*fromData, *digest);
    }
}

}  // namespace

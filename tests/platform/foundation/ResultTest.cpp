// The error style every module follows: Result<T>, Result<void> and TRY.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/Result.h"

using platform::foundation::Error;
using platform::foundation::Result;

namespace {

Result<int> parseDigit(char c) {
    if (c < '0' || c > '9') return Error("test", 1);
    return c - '0';
}

Result<void> requireEven(int n) {
    // A negative odd number gives -1 here, which also counts as true.
    if (n % 2) return Error("test", 2);
    return {};
}

// Uses TRY for both kinds: the first failure is the function's answer.
Result<int> evenDigitTimesTen(char c) {
    int digit = TRY(parseDigit(c));
    TRY(requireEven(digit));
    return digit * 10;
}

Result<std::unique_ptr<std::string>> moveOnly(bool fail) {
    if (fail) return Error("test", 3);
    return std::make_unique<std::string>("kept");
}

Result<std::size_t> lengthOf(bool fail) {
    // The pointer cannot be copied, so TRY has to move it out of the result.
    auto text = TRY(moveOnly(fail));
    return text->size();
}

}  // namespace

TEST(ResultTest, TryReturnsTheFirstErrorOrTheValue) {
    struct Case {
        char input;
        bool ok;
        std::int64_t code;
        int value;
    };
    // '4' parses and is even, giving 40; 'x' fails in parseDigit with code 1; '3' parses but fails
    // in requireEven with code 2.
    for (const Case& c : {Case{'4', true, 0, 40}, Case{'x', false, 1, 0}, Case{'3', false, 2, 0}}) {
        SCOPED_TRACE(c.input);
        Result<int> r = evenDigitTimesTen(c.input);
        // Stops here on a mismatch, since the lines below read the value or the error that c.ok
        // promises.
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(*r, c.value);
        else
            EXPECT_EQ(r.error().code, c.code);
    }
}

TEST(ResultTest, TryMovesValuesThatCannotBeCopied) {
    Result<std::size_t> good = lengthOf(false);
    ASSERT_TRUE(good.ok());
    // The length of "kept", read through the moved pointer.
    EXPECT_EQ(*good, 4u);
    Result<std::size_t> bad = lengthOf(true);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, 3);
}

TEST(ResultTest, VoidResultCarriesOnlySuccessOrError) {
    Result<void> fine = platform::foundation::success();
    EXPECT_TRUE(fine.ok());
    Result<void> failed = Error("test", 9);
    // Tests the conversion to bool, where the success case above used ok().
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().code, 9);
}

// Input resolution between a step's own inputs and the global defaults, the engine's error makers,
// the wait without limit, the reading of numbers as integers, and operations called by name.
#include <cmath>
#include <limits>

#include "app/engine/EngineNumbers.h"
#include "app/engine/EngineOperations.h"
#include "tests/app/engine/EngineFixture.h"

namespace enginetest {
namespace {

using vetrix::VTDDomora;
using Text = std::optional<std::string>;

// Pins down small rules of the engine mostly through tables of inputs and expected results. The
// resolution and error-maker tests call static functions and need no fixture, while the unlimited
// wait needs the fixture's clock to show that no deadline is pending. The operation tests share
// one registry, EngineOperations::shared(), so they remove the entries they add. A null Value
// stands for a missing input or argument throughout, and it is kept apart from 0 and from empty
// text.
TEST(InputResolutionTest, TextGlobalWinsWhenPresentEvenEmpty) {
    struct Case {
        Text global, user, expected;
    };
    const Text absent;
    // Covers the pairings of absent, empty and filled text, and shows that empty is treated
    // differently on each side. An empty user text with no global counts as absent, but an empty
    // global still wins: global \"\" with user \"y\" gives \"\".
    const Case cases[] = {
        {absent, absent, absent}, {absent, "", absent}, {absent, "y", "y"},
        {"", absent, ""},         {"", "", ""},         {"", "y", ""},
        {"x", absent, "x"},       {"x", "", "x"},       {"x", "y", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("global " + c.global.value_or("<absent>") + ", user " + c.user.value_or("<absent>"));
        EXPECT_EQ(VTDDomora::stringInputToUseFromUserInput(c.user, c.global), c.expected);
    }
}

TEST(InputResolutionTest, NumberGlobalWinsWhenPresent) {
    struct Case {
        Value global, user, expected;
    };
    // Zero is a present number, not a missing one: global 0 with user 30 gives 0. Only a null
    // global lets the user's number through, and that number may itself be 0.
    const Case cases[] = {
        {Value(), Value(), Value()},        {Value(), Value(0), Value(0)},         {Value(), Value(30), Value(30)},
        {Value(0), Value(), Value(0)},      {Value(0), Value(30), Value(0)},       {Value(180), Value(), Value(180)},
        {Value(180), Value(0), Value(180)}, {Value(180), Value(30.5), Value(180)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("global " + c.global.description() + ", user " + c.user.description());
        const Value got = VTDDomora::numberInputToUseFromUserInput(c.user, c.global);
        // Checked apart from equality, so that a result of another kind fails even if the two
        // values compare equal.
        EXPECT_EQ(got.kind(), c.expected.kind());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ErrorMakersTest, DomainCodeDescriptionValueAndNotApplicable) {
    struct Case {
        const char* what;
        trelmo::Response response;
        std::int64_t code;
        bool notApplicable;
    };
    const std::string text = "Characteristic <Lamp | On> skipped";
    // Both makers are given the same text, so the rows differ only in the code, 1 or 106, and in
    // whether the response counts as not applicable.
    const Case cases[] = {
        {"failure", VTDDomora::errorResponseWithMessage(text), 1, false},
        {"not applicable", VTDDomora::failWithNotApplicableErrorAndDescription(text), 106, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.response.didFail());
        ASSERT_TRUE(c.response.error());
        EXPECT_EQ(c.response.error()->domain, "DomoraCert");
        EXPECT_EQ(c.response.error()->code, c.code);
        // Compares the whole dictionary, so an extra key would fail as well as a missing \"desc\".
        // The same text must also come back as the error description and as the response value.
        EXPECT_EQ(c.response.error()->userInfo, (platform::foundation::Dictionary{{"desc", Value(text)}}));
        EXPECT_EQ(c.response.errorDescription(), std::optional<std::string>(text));
        EXPECT_EQ(c.response.response(), Value(text));
        EXPECT_EQ(c.response.isNotApplicable(), c.notApplicable);
    }
}

class WaitForeverTest : public EngineFixture {};

TEST_F(WaitForeverTest, ReleasedFromAnotherThreadWhateverTheClock) {
    auto semaphore = platform::dispatch::Semaphore::make();
    auto result = testsupport::Outcome<trelmo::Response>::make();
    // The block owns the semaphore and the outcome through its captures, since it may still be
    // waiting on them if the test returns early.
    platform::dispatch::Queue::global(platform::dispatch::Priority::High)->async([semaphore, result] {
        result->set(engine().waitForeverForSemaphore(semaphore));
    });
    // No time limit: once everything waits, no deadline is left for the clock to move to.
    platform::dispatch::Clock::TimePoint next{};
    ASSERT_TRUE(clock->nextDeadline(next)) << clock->lastProblem();
    EXPECT_EQ(next, platform::dispatch::Clock::forever());
    // Has to come before the signal: it shows that the call was really blocked and did not return
    // by itself.
    EXPECT_FALSE(result->peek());
    // A plain thread takes no part in the dispatch queues, so the signal alone releases the wait,
    // with no clock movement.
    std::thread signaller([semaphore] { semaphore->signal(); });
    signaller.join();
    auto got = result->wait();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->didPass());
    EXPECT_EQ(got->response(), Value("semaphore return"));
}

TEST(EngineNumbersTest, IntegersTruncateAndSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        Value number;
        std::int64_t integer;
        std::int32_t int32;
        std::uint64_t unsignedInteger;
    };
    // Fractions are cut towards zero, so -2.9 gives -2, and the unsigned reading turns negatives
    // into 0. 5,000,000,000 fits 64 bits but stops at the 32-bit maximum. Text is read from its
    // leading number, so \" 42 seconds\" gives 42, while \"ten\", NaN and an array give 0. Text
    // that is too large stops at the signed maximum even in the unsigned reading, whereas the
    // number 1e300 reaches the unsigned maximum.
    const Case cases[] = {
        {Value(), 0, 0, 0},
        {Value(true), 1, 1, 1},
        {Value(12), 12, 12, 12},
        {Value(2.9), 2, 2, 2},
        {Value(-2.9), -2, -2, 0},
        {Value(1e300), kMax, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::uint64_t>::max()},
        {Value(-1e300), kMin, std::numeric_limits<std::int32_t>::min(), 0},
        {Value(std::nan("")), 0, 0, 0},
        {Value(std::numeric_limits<std::uint64_t>::max()), kMax, std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::uint64_t>::max()},
        {Value(std::int64_t{5'000'000'000}), 5'000'000'000, std::numeric_limits<std::int32_t>::max(), 5'000'000'000},
        {Value(" 42 seconds"), 42, 42, 42},
        {Value("-7"), -7, -7, 0},
        {Value("99999999999999999999"), kMax, std::numeric_limits<std::int32_t>::max(),
         static_cast<std::uint64_t>(kMax)},
        {Value("ten"), 0, 0, 0},
        {Value::array({1}), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number.description());
        EXPECT_EQ(vetrix::integerValue(c.number), c.integer);
        EXPECT_EQ(vetrix::int32Value(c.number), c.int32);
        EXPECT_EQ(vetrix::unsignedIntegerValue(c.number), c.unsignedInteger);
    }
    EXPECT_EQ(vetrix::secondsDuration(12), Duration(12s));
    // Second counts at the ends of the 64-bit range must land on Duration's own limits instead of
    // wrapping to the other sign.
    EXPECT_EQ(vetrix::secondsDuration(kMax), Duration::max());
    EXPECT_EQ(vetrix::secondsDuration(kMin), Duration::min());
}

TEST(EngineOperationsTest, OperationsByNameWithMissingArgumentsAsNull) {
    auto& operations = vetrix::EngineOperations::shared();
    vetrix::registerEngineOperations(operations);
    VTDDomora& engine = VTDDomora::sharedInstance();
    // An unknown selector yields an empty result and not a failed response, so a caller can tell
    // \"no such operation\" from an operation that failed.
    EXPECT_FALSE(operations.invoke("funcTCX999:password:toHome:withTimeout:", engine, {}));

    auto failed = operations.invoke("errorResponseWithMessage:", engine, {Value("broken")});
    // Two levels are checked: the outer one says that the selector was found, the inner one that
    // the operation gave a response. An operation may return none, as the noop entry in the next
    // test does.
    ASSERT_TRUE(failed && *failed);
    EXPECT_EQ((*failed)->error()->code, 1);
    EXPECT_EQ((*failed)->errorDescription(), std::optional<std::string>("broken"));

    // Called with no arguments at all: the missing description arrives as null and the response
    // must still be marked not applicable.
    auto notApplicable = operations.invoke("failWithNotApplicableErrorAndDescription:", engine, {});
    ASSERT_TRUE(notApplicable && *notApplicable);
    EXPECT_TRUE((*notApplicable)->isNotApplicable());

    // A test case entered by a later module is reached the same way, with its arguments in order.
    auto seen = std::make_shared<std::vector<Value>>();
    operations.add("funcTCZ000:password:toHome:withTimeout:",
                   [seen](VTDDomora&, const vetrix::EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       *seen = a;
                       return trelmo::Response(Value("ran"));
                   });
    auto ran = operations.invoke("funcTCZ000:password:toHome:withTimeout:", engine, {Value("Lamp"), Value("1")});
    ASSERT_TRUE(ran && *ran);
    EXPECT_EQ((*ran)->response(), Value("ran"));
    // The selector has four colons but only two arguments were passed, so invoke fills the last
    // two places with null. An operation can therefore index all of its declared arguments.
    EXPECT_EQ(*seen, (std::vector<Value>{Value("Lamp"), Value("1"), Value(), Value()}));
    // The registry outlives this test, so the entry is taken out again.
    operations.remove("funcTCZ000:password:toHome:withTimeout:");
    EXPECT_FALSE(operations.contains("funcTCZ000:password:toHome:withTimeout:"));
}

// The registry's entry of a selector: found only by the whole text, with its argument count and
// its test name.
TEST(EngineOperationsTest, EntriesCarryArgumentCountAndTestName) {
    auto& operations = vetrix::EngineOperations::shared();
    struct Case {
        const char* selector;
        std::optional<const char*> testName;  // given at entry; else derived
        std::size_t arguments;
        const char* expectedName;
    };
    // The argument count is the number of colons. The derived test name is the text before the
    // first colon without a leading \"func\", so \"funcTCNFC902:withTimeout:\" gives 2 and
    // \"TCNFC902\". \"verifyServiceX\" has no such prefix and stays whole, and \"func:\" keeps
    // \"func\", since cutting it would leave an empty name. A name given at entry replaces the
    // derived one, as with \"TCICF905-906\".
    const Case cases[] = {
        {"funcTCH901:password:toHome:withTimeout:", std::nullopt, 4, "TCH901"},
        {"funcTCNFC902:withTimeout:", std::nullopt, 2, "TCNFC902"},
        {"funcTCB903_TCI904:password:toHome:withTimeout:testData:", std::nullopt, 5, "TCB903_TCI904"},
        {"verifyServiceX:", std::nullopt, 1, "verifyServiceX"},
        {"func:", std::nullopt, 1, "func"},
        {"funcTCICF905:password:toHome:withTimeout:", "TCICF905-906", 4, "TCICF905-906"},
    };
    auto noop = [](VTDDomora&, const vetrix::EngineOperations::Arguments&) -> std::optional<trelmo::Response> {
        return std::nullopt;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        if (c.testName) operations.add(c.selector, *c.testName, noop);
        else operations.add(c.selector, noop);
        auto entry = operations.lookup(c.selector);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->selector, c.selector);
        EXPECT_EQ(entry->argumentCount, c.arguments);
        EXPECT_EQ(entry->testName, c.expectedName);
        // No prefix, no extension and no other spelling reaches it.
        std::string text = c.selector;
        // Cutting one character drops the final colon, which would also change the argument count;
        // the lookup must refuse it and not fall back to the nearest entry.
        EXPECT_FALSE(operations.lookup(text.substr(0, text.size() - 1)));
        EXPECT_FALSE(operations.lookup(text + "x"));
        operations.remove(c.selector);
        EXPECT_FALSE(operations.lookup(c.selector));
    }
}

}  // namespace
}  // namespace enginetest

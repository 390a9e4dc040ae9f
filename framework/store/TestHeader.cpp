/*
 * Answers questions about a test node by reading its type bits and the result codes of the Test
 * record linked to it. Nearly all the result predicates go through two private helpers,
 * overallResult() and lastResult(), which follow test() anew on each call, so nothing is cached
 * here.
 */
#include "framework/store/TestHeader.h"

#include "framework/store/Test.h"
#include "framework/store/TestResult.h"

namespace trelmo {

// The kinds are separate bits, so a type of 3 is both a group and a step, and a missing type is
// neither.
bool TestHeader::isGroup() const { return (type().value_or(0) & 1) != 0; }
bool TestHeader::isStep() const { return (type().value_or(0) & 2) != 0; }
bool TestHeader::isDisabled() const { return disabled().value_or(false); }

bool TestHeader::hasResults() const {
    auto t = test();
    return t && !t->results().empty();
}

bool TestHeader::hasOverallResult() const {
    auto t = test();
    return t && t->result().has_value();
}

std::uint32_t TestHeader::overallResult() const {
    auto t = test();
    // The cast keeps the low 32 bits: a stored -1 reads as 4294967295.
    return t ? static_cast<std::uint32_t>(t->result().value_or(0)) : 0;
}

std::uint32_t TestHeader::lastResult() const {
    auto t = test();
    if (!t) return 0;
    auto results = t->results();
    if (results.empty()) return 0;
    return static_cast<std::uint32_t>(results.back()->result().value_or(0));
}

// Also true when no result is stored, so pair it with hasOverallResult() where that matters.
bool TestHeader::didOverallResultPass() const { return overallResult() == 0; }
bool TestHeader::didOverallResultFail() const { return overallResult() == 1; }
bool TestHeader::didOverallResultSkip() const { return overallResult() == 11; }
bool TestHeader::didOverallResultWarn() const { return overallResult() == 16; }
bool TestHeader::overallResultDidNotFailOrSkip() const {
    auto r = overallResult();
    // The presence test keeps a missing result, which reads as 0, from counting as a success.
    return hasOverallResult() && r != 1 && r != 11;
}
bool TestHeader::overallResultDidNotPassOrWarn() const {
    auto r = overallResult();
    return hasOverallResult() && r != 0 && r != 16;
}
bool TestHeader::lastResultDidPass() const { return lastResult() == 0; }
bool TestHeader::lastResultDidFail() const { return lastResult() == 1; }
bool TestHeader::lastResultDidFailVerification() const { return lastResult() == 7; }
bool TestHeader::lastResultDidSkip() const { return lastResult() == 11; }
bool TestHeader::lastResultDidWarn() const { return lastResult() == 16; }
bool TestHeader::lastResultDidNotPassOrWarn() const {
    auto r = lastResult();
    return r != 0 && r != 16;
}
bool TestHeader::lastResultDidNotFailOrSkip() const {
    auto r = lastResult();
    // Unlike the overall version, this also excludes 7 (failed verification) and is true when
    // there are no results.
    return r != 1 && r != 11 && r != 7;
}
bool TestHeader::handleFailureAsWarning() const {
    return handleFailureAs() == std::optional<std::string>("kHandleFailureAsWarning");
}

}  // namespace trelmo

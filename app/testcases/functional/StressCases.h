#pragma once

#include <string>
#include <vector>

#include "app/engine/EngineOperations.h"

namespace vetrix {

// The cold and hot stress cases: 100 iterations over the writable or readable characteristics of
// the accessory, by the full attribute check, single reads, batch writes or batch reads
// (BatchVerification).  A cold case gives the accessory 30 s to drop its connection in each
// iteration; a hot one first reads the Information service and runs without that pause.  Every
// pause is on the platform clock.
//
// The cases that go on after a failing iteration (TCS009, TCS101, TCS102) remember the first
// failure: they pass only when every iteration passed, and otherwise answer that first failure.
class StressCases {
public:
    enum class Kind { AttributeCheck, SingleRead, BatchWrite, BatchRead };
    struct Member {
        const char* testName;
        Kind kind;
        bool hot;
        // The characteristics are found through the accessory's and the home's names.
        bool collectsByNames;
        // The verdict word after the not-found message ("N/A" or "FAIL").
        const char* notFoundVerdict;
        // A failing step ends the case; otherwise the rest of its iteration is skipped.
        bool failureEndsCase;
    };
    static const std::vector<Member>& members();

    static constexpr const char* kNoWritableText = "Unable to find writable characteristc";
    static constexpr const char* kNoReadableText = "Unable to find readable characteristc";

    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix

#pragma once

// Small waits for the home framework's completions in engine tests.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Error.h"
#include "tests/support/Outcome.h"

namespace enginetest {

// Starts a framework request whose completion gets an object and an error, and waits for it;
// nothing (and a test failure) when it failed or did not come.
template <typename T, typename Start>
std::shared_ptr<T> madeBy(Start start, const std::string& what) {
    auto outcome = testsupport::Outcome<std::shared_ptr<T>>::make();
    start([outcome](std::shared_ptr<T> made, std::optional<platform::foundation::Error> error) {
        outcome->set(error ? nullptr : made);
    });
    auto made = outcome->wait();
    if (!made || !*made) ADD_FAILURE() << what << " failed";
    return made.value_or(nullptr);
}

// Starts a framework request whose completion gets an error or none, and waits for it: the
// error, or "no completion" when none came.
template <typename Start>
std::optional<platform::foundation::Error> completedBy(Start start, const std::string& what) {
    auto outcome = testsupport::Outcome<std::optional<platform::foundation::Error>>::make();
    start([outcome](std::optional<platform::foundation::Error> error) { outcome->set(error); });
    auto error = outcome->wait();
    if (!error) {
        ADD_FAILURE() << what << ": no completion";
        return platform::foundation::Error("no completion", -1);
    }
    return *error;
}

}  // namespace enginetest

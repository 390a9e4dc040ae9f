/*
 * Declares the hooks through which the application reports launch, state changes, URLs and
 * termination. Each has a default body, so a delegate overrides just what it needs.
 */
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace platform::ui {

class Application;

// The application's life-cycle calls; every one is optional.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Defaults to true because runMain treats false as a failed launch and exits with status 1.
    virtual bool applicationDidFinishLaunching(Application&, const foundation::Dictionary& /*options*/) { return true; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual bool applicationOpenURL(Application&, const std::string& /*url*/,
                                    const foundation::Dictionary& /*options*/) {
        // False means the URL was not handled, the same answer openURL gives without a delegate.
        return false;
    }
};

}  // namespace platform::ui

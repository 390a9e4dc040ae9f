#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The platform account this device is signed in to.  One per process: the home framework names it
// (its controller account), the person at the device signs out and in again.  A fresh process is
// signed in.  Thread-safe.
class UbiquityAccount {
public:
    static void setAccount(const std::string& account);
    static std::string account();
    static void signIn();
    static void signOut();
    static bool isSignedIn();
};

// The token of the signed-in account: opaque data, the same for one account every time; null while
// signed out.
Value ubiquityIdentityToken();

}  // namespace platform::foundation

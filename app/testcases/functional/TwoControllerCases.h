#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/dispatch/Clock.h"

namespace vetrix {

// The cases that need a second controller joined over the peer link and signed in to an account
// that shares the test home:
//   TCF031  a value changed from the second controller while the accessory sleeps still reaches
//           this controller as a notification (same account);
//   TCF034  a second user, invited and made administrator, renames the accessory from the second
//           controller (two accounts, a resident controller);
//   TCB040  an invited user reads the accessory but may not invite users, also after being made
//           administrator and ordinary user again (two accounts);
//   TCB042  an invited user reads the accessory and can be removed from the home (two accounts);
//   TCB047  a second controller of the same account reads the accessory once the home has
//           synchronised, then the accessory is removed; its body also serves an IP case, which
//           names it through "TCName" of its test data;
//   TCI007  an IP accessory read by an invited second controller of another account, whose user
//           is removed again;
//   TCI014  two endpoints added to a paired IP bridge appear last in the home; this controller
//           writes to the last, the second controller (same account) to the one before;
//   TCI039  TCB047's body under the name "TCI039".
// Each opens with the "Reminder" prompt, pairs, and has the second controller set up its home
// manager ("setupHomeManager"); without a linked second controller it ends there with the ERROR
// verdict.  Every wait is on the platform clock; the cases block the test-run worker.
class TwoControllerCases {
public:
    using Response = trelmo::Response;
    using Duration = platform::dispatch::Clock::Duration;

    static constexpr const char* kReminderTitle = "Reminder";
    static constexpr const char* kSameAccountReminder =
        "Please log into the same Skyvault account from the Kelvos controllers, and also make sure the secondary "
        "Kelvos controller is connected.";
    static constexpr const char* kTwoAccountReminder =
        "Please log into different Skyvault account from the Kelvos controllers, setup a resident controller "
        "(Merrow or Tabrio), and also make sure the secondary Kelvos controller is connected.";
    static constexpr const char* kSyncedAccountReminder =
        "Please establish a multi-peer connection with a secondary controller and ensure that both controllers are "
        "logged into the same Skyvault account prior to running this test.";
    static constexpr const char* kOtherAccountReminder =
        "Please log into a different Skyvault account from the secondary Kelvos controller and make sure the "
        "secondary Kelvos controller is connected.";
    static constexpr const char* kBridgeReminder =
        "Please log into the same Skyvault account from the Kelvos controllers, and also make sure the secondary "
        "Kelvos controller is connected. This test case only applies to bridge accessory.";
    static constexpr const char* kAddEndpointsPrompt =
        "Please add two more endpoints to the bridge. Once ready, tap OK to proceed.";
    static constexpr const char* kNotExposedText = "Bridged accessory is not exposed";
    static constexpr const char* kSecondaryReadCheckpoint = "Verifying reading from the secondary Kelvos controller";
    // TCI007's pause for the invitation to reach the second controller, TCI014's for the account.
    static constexpr int kInvitationSyncSeconds = 120;
    static constexpr int kAccountSyncSeconds = 60;
    // The peer set-up's failure headings: TCF031 and TCF034 write the first, the Bluetooth LE cases
    // the second.
    static constexpr const char* kLinkFailedHeading = "Failed to set up multi-peer link";
    static constexpr const char* kPeersFailedHeading = "Failed to set up multi-peers";
    static constexpr const char* kNoNotificationsText = "Did not receive notifications.";
    static constexpr const char* kNoNotifyingCharacteristicText =
        "Did not find a characteristic that supports notifications";

    // TCF031's count of notifications after the second controller's write.
    static constexpr Duration kNotificationWindow = std::chrono::seconds(15);
    // The body's pause for the home to reach the second controller.
    static constexpr int kSyncPauseSeconds = 60;

    static constexpr const char* kBodySelector = "funcTCB047_TCI039:password:toHome:withTimeout:testData:";
    // The body's name when its test data names none (the catalogue's identifier of the body).
    static constexpr const char* kBodyDefaultName = "TCB047-TCI039";

    // funcTCB047_TCI039:password:toHome:withTimeout:testData:: `arguments` are the four inputs
    // (accessory name, setup code, home name, time-out); the name is "TCName" of `testData`.
    static std::optional<Response> tcb047Body(VTDDomora& engine, const EngineOperations::Arguments& arguments,
                                              const platform::foundation::Value& testData);

    static void registerIn(EngineOperations& operations);
};

}  // namespace vetrix

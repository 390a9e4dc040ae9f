/*
 * Fills the operations table with the functional cases by letting each case class enter its own,
 * and adds one operation directly: the invitation that a second controller carries out on request.
 * A new case class becomes reachable only once its registerIn is called here.
 */
#include "app/testcases/functional/Registration.h"

#include "app/engine/EngineNumbers.h"
#include "app/testcases/functional/BluetoothLECases.h"
#include "app/testcases/functional/HomeUsers.h"
#include "app/testcases/functional/NotificationCases.h"
#include "app/testcases/functional/PairingPromptCases.h"
#include "app/testcases/functional/PowerCycleSleepCases.h"
#include "app/testcases/functional/ReliabilityCases.h"
#include "app/testcases/functional/StressCases.h"
#include "app/testcases/functional/TwoControllerCases.h"
#include "app/testcases/functional/WriteRadioCases.h"

namespace vetrix {

void registerFunctionalTestCases(EngineOperations& operations) {
    NotificationCases::registerIn(operations);
    PowerCycleSleepCases::registerIn(operations);
    // What the second controller performs for the first one's "inviteUser" request.
    operations.add("inviteUserToHomeWithUUID:tcName:expectSuccess:",
                   [](VTDDomora& engine, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       // The selector's three colons stand for a[0] to a[2]. The first may be
                       // absent and is passed on as an optional, while the test name falls back to
                       // a default text.
                       return HomeUsers::inviteUserToHomeWithUUID(engine, optionalText(a[0]), a[1].textOr(""),
                                                                  boolValue(a[2]));
                   });
    BluetoothLECases::registerIn(operations);
    TwoControllerCases::registerIn(operations);
    PairingPromptCases::registerIn(operations);
    WriteRadioCases::registerIn(operations);
    StressCases::registerIn(operations);
    ReliabilityCases::registerIn(operations);
}

}  // namespace vetrix

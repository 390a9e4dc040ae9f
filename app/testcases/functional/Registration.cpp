#include "app/testcases/functional/Registration.h"

#include "app/testcases/functional/BluetoothLECases.h"
#include "app/testcases/functional/NotificationCases.h"
#include "app/testcases/functional/PowerCycleSleepCases.h"

namespace vetrix {

void registerFunctionalTestCases(EngineOperations& operations) {
    NotificationCases::registerIn(operations);
    PowerCycleSleepCases::registerIn(operations);
    BluetoothLECases::registerIn(operations);
}

}  // namespace vetrix

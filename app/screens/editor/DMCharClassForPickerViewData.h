#pragma once

#include <memory>
#include <string>

#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"

namespace vetrix {

// One choice of the characteristic picker: the names and identifiers of a characteristic and its
// service, and the framework's objects themselves (set by the caller).
struct DMCharClassForPickerViewData {
    // initWithValues:charID:charType:svcType:svcUUID:charUUID:
    DMCharClassForPickerViewData(std::string name, std::string charID, std::string charType, std::string svcType,
                                 std::string svcUUID, std::string charUUID)
        : charName(std::move(name)),
          charID(std::move(charID)),
          charType(std::move(charType)),
          charUUID(std::move(charUUID)),
          svcUUID(std::move(svcUUID)),
          svcType(std::move(svcType)) {}

    std::string charName;
    std::string charID;
    std::string charType;
    std::string charUUID;
    std::string svcUUID;
    std::string svcType;
    std::shared_ptr<platform::home::DXCharacteristic> eachChar;
    std::shared_ptr<platform::home::DXService> eachSvc;
};

}  // namespace vetrix

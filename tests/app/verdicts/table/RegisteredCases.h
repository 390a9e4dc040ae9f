#pragma once

#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/discovery/DiscoveryCases.h"
#include "app/engine/EngineOperations.h"
#include "app/testcases/functional/Registration.h"
#include "app/testcases/protocol/Registration.h"
#include "platform/foundation/Folders.h"

namespace verdicts {

// The catalogue's test cases (resources/catalogue/test-cases.json) whose selector the program has
// an operation for, once the engine's, the protocol, the functional and the discovery cases' operations are registered as the
// program registers them.  For the code that links the application's modules.
inline std::set<std::string> registeredCases() {
    vetrix::registerEngineOperations();
    vetrix::registerProtocolTestCases();
    vetrix::registerFunctionalTestCases();
    vetrix::registerDiscoveryTestCases();
    std::ifstream in(platform::foundation::Folders::resources() / "catalogue" / "test-cases.json");
    const auto catalogue = nlohmann::json::parse(in, nullptr, false);
    std::set<std::string> out;
    if (catalogue.is_discarded() || !catalogue.is_object()) return out;
    for (const auto& testCase : catalogue.value("testCases", nlohmann::json::array()))
        if (testCase.is_object() && vetrix::EngineOperations::shared().contains(testCase.value("selector", "")))
            out.insert(testCase.value("identifier", ""));
    return out;
}

}  // namespace verdicts

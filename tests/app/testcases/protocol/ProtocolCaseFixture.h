#pragma once

// The protocol cases over simulated accessories: the engine fixture with the accessories the test
// chooses (default files by stem, or files of its own), descriptions the test writes, and the
// global switch off so that a case pairs with the arguments it is given.
//
//     class WalkTest : public protocoltest::ProtocolCaseFixture {};
//     TEST_F(WalkTest, ...) {
//         useAccessories({}, {{"fan", fanJson}});
//         auto run = runCase([&] { return vetrix::ServiceVerification(engine()).verifyService(arguments("fan")); });
//     }

#include <string>
#include <utility>
#include <vector>

#include "app/engine/EngineOperations.h"
#include "framework/runtime/DMGlobalData.h"
#include "platform/foundation/Value.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace protocoltest {

using enginetest::AccessorySimulator;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using trelmo::Response;

class ProtocolCaseFixture : public enginetest::PairedAccessoryFixture {
protected:
    static constexpr const char* kCaseHome = "ZOV Test Home";

    void SetUp() override {
        PairedAccessoryFixture::SetUp();
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(false);
    }
    void TearDown() override {
        PairedAccessoryFixture::TearDown();
        trelmo::DMGlobalData::sharedInstance().setGlobalSettingsEnabled(true);
    }

    // A step's four arguments for the simulated accessory `stem`: its name, the setup code on its
    // label (or `setupCode`), the case home and a time-out of 60 s.
    static vetrix::EngineOperations::Arguments arguments(const std::string& stem,
                                                         std::optional<std::string> setupCode = std::nullopt) {
        auto d = AccessorySimulator::shared().description(stem);
        if (!d) {
            ADD_FAILURE() << "no accessory " << stem;
            return {};
        }
        return {Value(d->name), Value(setupCode.value_or(d->setupCode)), Value(kCaseHome), Value(60)};
    }

    // Runs a case on the test-run worker while the clock moves; the Response it gave.
    template <typename F>
    Response runCase(F operation) {
        auto run = runOnWorker(std::move(operation));
        if (!run.result) {
            ADD_FAILURE() << "the case did not end";
            return Response(Value("did not end"), platform::foundation::Error{"test", -1, {}});
        }
        return *run.result;
    }

    // The case `testCase` ("TCH003") called by its selector, as the test-run manager calls it, on
    // the accessory `stem`.
    Response runByName(const std::string& testCase, const std::string& stem,
                       std::optional<std::string> setupCode = std::nullopt) {
        const std::string selector = "func" + testCase + ":password:toHome:withTimeout:";
        return runCase([selector, a = arguments(stem, std::move(setupCode))]() -> Response {
            auto answer = vetrix::EngineOperations::shared().invoke(selector, engine(), a);
            if (!answer || !*answer) return Response(Value("no operation " + selector), platform::foundation::Error{"test", -1, {}});
            return **answer;
        });
    }

    // Descriptions the walk reads: a characteristic's, and a service's entry.
    void describeCharacteristic(const std::string& type, const std::string& name, bool readable, bool writable,
                                const std::string& format, Dictionary extra = {}) {
        Dictionary d{{"CharName", Value(name)},
                     {"CharUUID", Value(type)},
                     {"Readable", Value(readable)},
                     {"Writable", Value(writable)},
                     {"Format", Value(format)}};
        for (auto& [k, v] : extra) d[k] = v;
        writeDescription(type, std::move(d));
    }
    void describeService(const std::string& type, const std::vector<std::pair<std::string, std::string>>& required,
                         const std::vector<std::string>& optional = {}) {
        Dictionary requiredChars, optionalChars;
        for (const auto& [t, name] : required) requiredChars[t] = Value(name);
        for (const auto& t : optional) optionalChars[t] = Value(t);
        writeDescription(type, Dictionary{{type, Value(Dictionary{{"RequiredChars", Value(std::move(requiredChars))},
                                                                   {"OptionalChars", Value(std::move(optionalChars))}})}});
    }

    // The console lines that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& line : consoleLines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    static std::string desc(const Response& r) { return r.errorDescription().value_or("(no error)"); }
};

// An accessory file: a name, setup code and the JSON of its services (the Information service is
// built from the other fields).
inline std::string accessoryJson(const std::string& name, const std::string& setupCode, const std::string& services,
                                 const std::string& more = "") {
    return R"({"name": ")" + name + R"(", "category": "Other", "manufacturer": "Norvale Labs", "model": "T-1",
        "serialNumber": "T1-0001", "firmwareVersion": "1.0.0", "setupCode": ")" +
           setupCode + R"(", "transports": ["ip"], )" + (more.empty() ? "" : more + ", ") + R"("services": [)" +
           services + "]}";
}

}  // namespace protocoltest

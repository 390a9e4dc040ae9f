#pragma once

#include <optional>
#include <string>

#include "framework/store/records/TestAPIParameterRecord.h"

namespace trelmo {

// Record of the test store's entity "TestAPIParameter": the accessors generated from the model
// (TestAPIParameterRecord) and the methods below.
//
// A step's setup code ("password") never reaches the test database in the clear: its value goes
// to the credential store under an item of its own, and the record keeps only a reference to that
// item.  The unset marker and an empty text are kept as they are.  Everything else a step
// parameter holds is stored as typed.
class TestAPIParameter : public TestAPIParameterRecord {
public:
    // True for the parameter that carries an accessory's setup code.
    bool holdsSetupCode() const;
    // The value as the step's operation takes it: a setup code read back from the credential
    // store.  Nothing when the item it refers to is gone or the store cannot be read (logged).
    std::optional<std::string> argumentValue() const;
    // Stores `value` as argumentValue() will give it back.  A setup code that the credential store
    // refuses leaves the parameter as it was (logged) and answers false.
    bool setArgumentValue(const std::optional<std::string>& value);

    // True for a value that refers to a credential store item.
    static bool isCredentialReference(const std::string& value);
};

}  // namespace trelmo

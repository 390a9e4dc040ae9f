#pragma once

#include <string>

#include "framework/store/records/APIRecord.h"

namespace trelmo {

// Record of the test store's entity "API": the accessors generated from the model (APIRecord)
// and the methods below.
class API : public APIRecord {
public:
    // The parameters' names in order, each followed by ":" when the parameter has a type: the
    // selector text of the engine operation that the API names.
    std::string getSignatureString() const;
};

}  // namespace trelmo

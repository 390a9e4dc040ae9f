// The trigger-condition readers as steps of a test case.  Apart from the readers themselves, so
// that what reads outside text builds and fuzzes without the engine's operation table.
#include "app/engine/EngineLog.h"
#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"

namespace vetrix {

using platform::foundation::Value;

namespace {
namespace conditions {

using Arguments = EngineOperations::Arguments;
using Answer = std::optional<trelmo::Response>;

// As steps: location events answer their regions' dictionaries, a predicate its format text.
const EngineOperationRegistration conditionOperations{
    {"parseLocationEventCollection:",
     [](VTDDomora&, const Arguments& a) -> Answer {
         platform::foundation::Array regions;
         for (const auto& event : VTDDomora::parseLocationEventCollection(a[0])) regions.push_back(event->region());
         return trelmo::Response(Value(std::move(regions)));
     }},
    {"parsePredicateFromString:",
     [](VTDDomora&, const Arguments& a) -> Answer {
         const auto predicate = VTDDomora::parsePredicateFromString(optionalText(a[0]));
         return predicate ? trelmo::Response(Value(predicate->predicateFormat())) : trelmo::Response();
     }},
};

}  // namespace conditions
}  // namespace

}  // namespace vetrix

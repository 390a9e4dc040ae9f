/*
 * Gives typed access to a test record whose values and links live in ManagedObject under string
 * keys. Plain values pass through opt on reading and val on writing. The single links, header and
 * domoraConfig, are downcast with as. The two lists, results and testAPIParameters, are read
 * through asList and can be replaced, extended, reduced or inserted into at an index. No copy is
 * kept here, so each getter asks the base again.
 */
#include "framework/store/Test.h"

#include "framework/store/RecordValues.h"

#include "framework/store/Domora.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> Test::apiClass() const { return opt<std::string>(ManagedObject::value("apiClass")); }
void Test::setApiClass(std::optional<std::string> v) { ManagedObject::setValue("apiClass", val(v)); }
std::optional<std::string> Test::apiIdentifier() const { return opt<std::string>(ManagedObject::value("apiIdentifier")); }
void Test::setApiIdentifier(std::optional<std::string> v) { ManagedObject::setValue("apiIdentifier", val(v)); }
std::optional<std::string> Test::apiName() const { return opt<std::string>(ManagedObject::value("apiName")); }
void Test::setApiName(std::optional<std::string> v) { ManagedObject::setValue("apiName", val(v)); }
// The data is handed over as stored; it is not decoded here, so a caller has to know its format.
std::optional<platform::foundation::Data> Test::complexTypes() const { return opt<platform::foundation::Data>(ManagedObject::value("complexTypes")); }
void Test::setComplexTypes(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("complexTypes", val(v)); }
// Nothing here does the counting: a caller reads, adds and writes back, and must decide what an
// empty counter means. Reading and writing are separate calls, so the pair is not atomic.
std::optional<std::int64_t> Test::currentTestCounter() const { return opt<std::int64_t>(ManagedObject::value("currentTestCounter")); }
void Test::setCurrentTestCounter(std::optional<std::int64_t> v) { ManagedObject::setValue("currentTestCounter", val(v)); }
std::optional<std::string> Test::display() const { return opt<std::string>(ManagedObject::value("display")); }
void Test::setDisplay(std::optional<std::string> v) { ManagedObject::setValue("display", val(v)); }
std::optional<platform::foundation::Data> Test::expected() const { return opt<platform::foundation::Data>(ManagedObject::value("expected")); }
void Test::setExpected(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("expected", val(v)); }
std::optional<std::string> Test::icon() const { return opt<std::string>(ManagedObject::value("icon")); }
void Test::setIcon(std::optional<std::string> v) { ManagedObject::setValue("icon", val(v)); }
// Three outcomes are possible: true, false and empty. Testing the optional alone asks whether a
// value is present, not whether it is true.
std::optional<bool> Test::inReport() const { return opt<bool>(ManagedObject::value("inReport")); }
void Test::setInReport(std::optional<bool> v) { ManagedObject::setValue("inReport", val(v)); }
std::optional<std::string> Test::issue() const { return opt<std::string>(ManagedObject::value("issue")); }
void Test::setIssue(std::optional<std::string> v) { ManagedObject::setValue("issue", val(v)); }
std::optional<std::int64_t> Test::itemNumber() const { return opt<std::int64_t>(ManagedObject::value("itemNumber")); }
void Test::setItemNumber(std::optional<std::int64_t> v) { ManagedObject::setValue("itemNumber", val(v)); }
// Empty and 0 are different answers: 0 is a stored number, while empty means that no integer could
// be read.
std::optional<std::int64_t> Test::result() const { return opt<std::int64_t>(ManagedObject::value("result")); }
void Test::setResult(std::optional<std::int64_t> v) { ManagedObject::setValue("result", val(v)); }
std::optional<std::string> Test::technology() const { return opt<std::string>(ManagedObject::value("technology")); }
void Test::setTechnology(std::optional<std::string> v) { ManagedObject::setValue("technology", val(v)); }
std::optional<bool> Test::verificationDisabled() const { return opt<bool>(ManagedObject::value("verificationDisabled")); }
void Test::setVerificationDisabled(std::optional<bool> v) { ManagedObject::setValue("verificationDisabled", val(v)); }
// Null covers both a missing header and a linked object of another type, so check the pointer
// before using it.
std::shared_ptr<TestHeader> Test::header() const { return as<TestHeader>(ManagedObject::object("header")); }
void Test::setHeader(const std::shared_ptr<TestHeader>& member) { ManagedObject::setObject("header", member); }
std::shared_ptr<Domora> Test::domoraConfig() const { return as<Domora>(ManagedObject::object("domoraConfig")); }
// Passes only the key "domoraConfig" to the base; Domora::setTest is the accessor for the opposite
// direction and uses its own key, "test".
void Test::setDomoraConfig(const std::shared_ptr<Domora>& member) { ManagedObject::setObject("domoraConfig", member); }
// Returns a fresh vector holding only the members that cast to TestResult. Editing the vector does
// not alter the record, but editing a member does, since the pointers are shared.
std::vector<std::shared_ptr<TestResult>> Test::results() const { return asList<TestResult>(ManagedObject::objects("results")); }
void Test::setResults(const std::vector<std::shared_ptr<TestResult>>& members) {
    // Passes the whole list in the given order. Null pointers are not filtered out here, although
    // asList would skip them on reading.
    ManagedObject::setObjects("results", asObjects(members));
}
void Test::addResultsObject(const std::shared_ptr<TestResult>& member) { ManagedObject::addObject("results", member); }
void Test::removeResultsObject(const std::shared_ptr<TestResult>& member) { ManagedObject::removeObject("results", member); }
// The index goes to the base unchanged and without a range check here. Take care when deriving it
// from results(), which can be shorter than the list it was built from: if the base returned A, an
// object of another type and B, then B would be at 1 in results() but at 2 in the base's list.
void Test::insertObjectInResultsAtIndex(const std::shared_ptr<TestResult>& member, std::size_t index) {
    ManagedObject::insertObject("results", member, index);
}
// Follows the same rules as results(): a new vector, with entries that are not TestAPIParameter
// left out.
std::vector<std::shared_ptr<TestAPIParameter>> Test::testAPIParameters() const { return asList<TestAPIParameter>(ManagedObject::objects("testAPIParameters")); }
void Test::setTestAPIParameters(const std::vector<std::shared_ptr<TestAPIParameter>>& members) {
    // The upcast in asObjects needs the full TestAPIParameter type, which is why its header is
    // included above.
    ManagedObject::setObjects("testAPIParameters", asObjects(members));
}
void Test::addTestAPIParametersObject(const std::shared_ptr<TestAPIParameter>& member) { ManagedObject::addObject("testAPIParameters", member); }
void Test::removeTestAPIParametersObject(const std::shared_ptr<TestAPIParameter>& member) { ManagedObject::removeObject("testAPIParameters", member); }
// As with results, the index is passed on unchecked, so a position taken from testAPIParameters()
// fits only if no entry was skipped on reading.
void Test::insertObjectInTestAPIParametersAtIndex(const std::shared_ptr<TestAPIParameter>& member, std::size_t index) {
    ManagedObject::insertObject("testAPIParameters", member, index);
}

}  // namespace trelmo

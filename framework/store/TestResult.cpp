/*
 * Implements the typed accessors of a result record on top of the string-keyed storage of
 * ManagedObject. Getters fetch the value under a key and convert it with opt<>, while setters
 * convert the optional with val() and write it under the same key. The link to the owning Test
 * takes a separate path through object() and setObject(). Nothing is kept in the class by these
 * methods, so each call goes to the base.
 */
#include "framework/store/TestResult.h"

#include "framework/store/RecordValues.h"

#include "framework/store/Test.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

// The key text must be the same in the getter and the setter. The compiler cannot catch a
// mismatch, which would make the two work on different entries.
std::optional<platform::foundation::Data> TestResult::actual() const { return opt<platform::foundation::Data>(ManagedObject::value("actual")); }
void TestResult::setActual(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("actual", val(v)); }
// A date in the record, whereas the dictionary format checked by TestDictionaryShape carries both
// iteration dates as text, so moving between the two needs a conversion.
std::optional<platform::foundation::Date> TestResult::currentIterationStartDate() const { return opt<platform::foundation::Date>(ManagedObject::value("currentIterationStartDate")); }
void TestResult::setCurrentIterationStartDate(std::optional<platform::foundation::Date> v) { ManagedObject::setValue("currentIterationStartDate", val(v)); }
std::optional<platform::foundation::Date> TestResult::currentIterationStopDate() const { return opt<platform::foundation::Date>(ManagedObject::value("currentIterationStopDate")); }
void TestResult::setCurrentIterationStopDate(std::optional<platform::foundation::Date> v) { ManagedObject::setValue("currentIterationStopDate", val(v)); }
std::optional<std::string> TestResult::errorAPI() const { return opt<std::string>(ManagedObject::value("errorAPI")); }
void TestResult::setErrorAPI(std::optional<std::string> v) { ManagedObject::setValue("errorAPI", val(v)); }
std::optional<std::int64_t> TestResult::errorCode() const { return opt<std::int64_t>(ManagedObject::value("errorCode")); }
void TestResult::setErrorCode(std::optional<std::int64_t> v) { ManagedObject::setValue("errorCode", val(v)); }
std::optional<std::string> TestResult::errorDescription() const { return opt<std::string>(ManagedObject::value("errorDescription")); }
void TestResult::setErrorDescription(std::optional<std::string> v) { ManagedObject::setValue("errorDescription", val(v)); }
std::optional<std::string> TestResult::errorDomain() const { return opt<std::string>(ManagedObject::value("errorDomain")); }
void TestResult::setErrorDomain(std::optional<std::string> v) { ManagedObject::setValue("errorDomain", val(v)); }
// Held as data here but as text in a result entry of the dictionary format, so it cannot be copied
// across unchanged either.
std::optional<platform::foundation::Data> TestResult::expected() const { return opt<platform::foundation::Data>(ManagedObject::value("expected")); }
void TestResult::setExpected(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("expected", val(v)); }
std::optional<std::string> TestResult::logIdentifier() const { return opt<std::string>(ManagedObject::value("logIdentifier")); }
void TestResult::setLogIdentifier(std::optional<std::string> v) { ManagedObject::setValue("logIdentifier", val(v)); }
std::optional<std::string> TestResult::logs() const { return opt<std::string>(ManagedObject::value("logs")); }
void TestResult::setLogs(std::optional<std::string> v) { ManagedObject::setValue("logs", val(v)); }
// TestHeader::lastResult() reads this from the last record in a test's list and treats an empty
// value as code 0.
std::optional<std::int64_t> TestResult::result() const { return opt<std::int64_t>(ManagedObject::value("result")); }
void TestResult::setResult(std::optional<std::int64_t> v) { ManagedObject::setValue("result", val(v)); }
// Test is a record rather than a plain value, so it is fetched as an object and cast to its type.
std::shared_ptr<Test> TestResult::test() const { return as<Test>(ManagedObject::object("test")); }
void TestResult::setTest(const std::shared_ptr<Test>& member) { ManagedObject::setObject("test", member); }

}  // namespace trelmo

#include "framework/store/TestHeader.h"

#include "framework/store/RecordValues.h"

#include "framework/store/Test.h"
#include "framework/store/TestResult.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<bool> TestHeader::autoLogging() const { return opt<bool>(ManagedObject::value("autoLogging")); }
void TestHeader::setAutoLogging(std::optional<bool> v) { ManagedObject::setValue("autoLogging", val(v)); }
std::optional<std::string> TestHeader::desc() const { return opt<std::string>(ManagedObject::value("desc")); }
void TestHeader::setDesc(std::optional<std::string> v) { ManagedObject::setValue("desc", val(v)); }
std::optional<bool> TestHeader::disabled() const { return opt<bool>(ManagedObject::value("disabled")); }
void TestHeader::setDisabled(std::optional<bool> v) { ManagedObject::setValue("disabled", val(v)); }
std::optional<std::string> TestHeader::dumpLogFrequency() const { return opt<std::string>(ManagedObject::value("dumpLogFrequency")); }
void TestHeader::setDumpLogFrequency(std::optional<std::string> v) { ManagedObject::setValue("dumpLogFrequency", val(v)); }
std::optional<bool> TestHeader::dumpLogOnFail() const { return opt<bool>(ManagedObject::value("dumpLogOnFail")); }
void TestHeader::setDumpLogOnFail(std::optional<bool> v) { ManagedObject::setValue("dumpLogOnFail", val(v)); }
std::optional<std::int64_t> TestHeader::failCount() const { return opt<std::int64_t>(ManagedObject::value("failCount")); }
void TestHeader::setFailCount(std::optional<std::int64_t> v) { ManagedObject::setValue("failCount", val(v)); }
std::optional<std::string> TestHeader::handleFailureAs() const { return opt<std::string>(ManagedObject::value("handleFailureAs")); }
void TestHeader::setHandleFailureAs(std::optional<std::string> v) { ManagedObject::setValue("handleFailureAs", val(v)); }
std::optional<std::string> TestHeader::identifier() const { return opt<std::string>(ManagedObject::value("identifier")); }
void TestHeader::setIdentifier(std::optional<std::string> v) { ManagedObject::setValue("identifier", val(v)); }
std::optional<std::int64_t> TestHeader::index() const { return opt<std::int64_t>(ManagedObject::value("index")); }
void TestHeader::setIndex(std::optional<std::int64_t> v) { ManagedObject::setValue("index", val(v)); }
std::optional<bool> TestHeader::isExpanded() const { return opt<bool>(ManagedObject::value("isExpanded")); }
void TestHeader::setIsExpanded(std::optional<bool> v) { ManagedObject::setValue("isExpanded", val(v)); }
std::optional<std::int64_t> TestHeader::iterations() const { return opt<std::int64_t>(ManagedObject::value("iterations")); }
void TestHeader::setIterations(std::optional<std::int64_t> v) { ManagedObject::setValue("iterations", val(v)); }
std::optional<std::int64_t> TestHeader::mmsResultsSent() const { return opt<std::int64_t>(ManagedObject::value("mmsResultsSent")); }
void TestHeader::setMmsResultsSent(std::optional<std::int64_t> v) { ManagedObject::setValue("mmsResultsSent", val(v)); }
std::optional<std::string> TestHeader::name() const { return opt<std::string>(ManagedObject::value("name")); }
void TestHeader::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
std::optional<std::string> TestHeader::notes() const { return opt<std::string>(ManagedObject::value("notes")); }
void TestHeader::setNotes(std::optional<std::string> v) { ManagedObject::setValue("notes", val(v)); }
std::optional<std::string> TestHeader::parentid() const { return opt<std::string>(ManagedObject::value("parentid")); }
void TestHeader::setParentid(std::optional<std::string> v) { ManagedObject::setValue("parentid", val(v)); }
std::optional<bool> TestHeader::readOnly() const { return opt<bool>(ManagedObject::value("readOnly")); }
void TestHeader::setReadOnly(std::optional<bool> v) { ManagedObject::setValue("readOnly", val(v)); }
std::optional<std::int64_t> TestHeader::remainingIterations() const { return opt<std::int64_t>(ManagedObject::value("remainingIterations")); }
void TestHeader::setRemainingIterations(std::optional<std::int64_t> v) { ManagedObject::setValue("remainingIterations", val(v)); }
std::optional<std::string> TestHeader::rootIdentifier() const { return opt<std::string>(ManagedObject::value("rootIdentifier")); }
void TestHeader::setRootIdentifier(std::optional<std::string> v) { ManagedObject::setValue("rootIdentifier", val(v)); }
std::optional<std::string> TestHeader::runIf() const { return opt<std::string>(ManagedObject::value("runIf")); }
void TestHeader::setRunIf(std::optional<std::string> v) { ManagedObject::setValue("runIf", val(v)); }
std::optional<platform::foundation::Date> TestHeader::startDate() const { return opt<platform::foundation::Date>(ManagedObject::value("startDate")); }
void TestHeader::setStartDate(std::optional<platform::foundation::Date> v) { ManagedObject::setValue("startDate", val(v)); }
std::optional<platform::foundation::Date> TestHeader::stopDate() const { return opt<platform::foundation::Date>(ManagedObject::value("stopDate")); }
void TestHeader::setStopDate(std::optional<platform::foundation::Date> v) { ManagedObject::setValue("stopDate", val(v)); }
std::optional<bool> TestHeader::stopOnFail() const { return opt<bool>(ManagedObject::value("stopOnFail")); }
void TestHeader::setStopOnFail(std::optional<bool> v) { ManagedObject::setValue("stopOnFail", val(v)); }
std::optional<std::int64_t> TestHeader::stopOnFailCount() const { return opt<std::int64_t>(ManagedObject::value("stopOnFailCount")); }
void TestHeader::setStopOnFailCount(std::optional<std::int64_t> v) { ManagedObject::setValue("stopOnFailCount", val(v)); }
std::optional<std::string> TestHeader::timeZone() const { return opt<std::string>(ManagedObject::value("timeZone")); }
void TestHeader::setTimeZone(std::optional<std::string> v) { ManagedObject::setValue("timeZone", val(v)); }
std::optional<std::int64_t> TestHeader::type() const { return opt<std::int64_t>(ManagedObject::value("type")); }
void TestHeader::setType(std::optional<std::int64_t> v) { ManagedObject::setValue("type", val(v)); }
std::optional<double> TestHeader::version() const { return opt<double>(ManagedObject::value("version")); }
void TestHeader::setVersion(std::optional<double> v) { ManagedObject::setValue("version", val(v)); }
std::optional<std::string> TestHeader::carrierBundleVersion() const { return opt<std::string>(ManagedObject::value("carrierBundleVersion")); }
void TestHeader::setCarrierBundleVersion(std::optional<std::string> v) { ManagedObject::setValue("carrierBundleVersion", val(v)); }
std::shared_ptr<Test> TestHeader::test() const { return as<Test>(ManagedObject::object("test")); }
void TestHeader::setTest(const std::shared_ptr<Test>& member) { ManagedObject::setObject("test", member); }

bool TestHeader::isGroup() const { return (type().value_or(0) & 1) != 0; }
bool TestHeader::isStep() const { return (type().value_or(0) & 2) != 0; }
bool TestHeader::isDisabled() const { return disabled().value_or(false); }

bool TestHeader::hasResults() const {
    auto t = test();
    return t && !t->results().empty();
}

bool TestHeader::hasOverallResult() const {
    auto t = test();
    return t && t->result().has_value();
}

std::uint32_t TestHeader::overallResult() const {
    auto t = test();
    return t ? static_cast<std::uint32_t>(t->result().value_or(0)) : 0;
}

std::uint32_t TestHeader::lastResult() const {
    auto t = test();
    if (!t) return 0;
    auto results = t->results();
    if (results.empty()) return 0;
    return static_cast<std::uint32_t>(results.back()->result().value_or(0));
}

bool TestHeader::didOverallResultPass() const { return overallResult() == 0; }
bool TestHeader::didOverallResultFail() const { return overallResult() == 1; }
bool TestHeader::didOverallResultSkip() const { return overallResult() == 11; }
bool TestHeader::didOverallResultWarn() const { return overallResult() == 16; }
bool TestHeader::overallResultDidNotFailOrSkip() const {
    auto r = overallResult();
    return hasOverallResult() && r != 1 && r != 11;
}
bool TestHeader::overallResultDidNotPassOrWarn() const {
    auto r = overallResult();
    return hasOverallResult() && r != 0 && r != 16;
}
bool TestHeader::lastResultDidPass() const { return lastResult() == 0; }
bool TestHeader::lastResultDidFail() const { return lastResult() == 1; }
bool TestHeader::lastResultDidFailVerification() const { return lastResult() == 7; }
bool TestHeader::lastResultDidSkip() const { return lastResult() == 11; }
bool TestHeader::lastResultDidWarn() const { return lastResult() == 16; }
bool TestHeader::lastResultDidNotPassOrWarn() const {
    auto r = lastResult();
    return r != 0 && r != 16;
}
bool TestHeader::lastResultDidNotFailOrSkip() const {
    auto r = lastResult();
    return r != 1 && r != 11 && r != 7;
}
bool TestHeader::handleFailureAsWarning() const { return handleFailureAs() == std::optional<std::string>("kHandleFailureAsWarning"); }

}  // namespace trelmo

#include "app/engine/EngineOperations.h"

#include <algorithm>

#include "app/engine/VTDDomora.h"
#include "platform/foundation/ProcessWide.h"

namespace vetrix {

EngineOperations& EngineOperations::shared() {
    // Filled by static registrations before main(); never reset (the entries are code, not state).
    static platform::foundation::ProcessWide<EngineOperations> operations([] { return EngineOperations(); });
    return *operations;
}

void EngineOperations::add(const std::string& selector, Operation operation) {
    add(selector, testNameForSelector(selector), std::move(operation));
}

void EngineOperations::add(const std::string& selector, std::string testName, Operation operation) {
    Entry entry{selector, argumentCount(selector), std::move(testName), std::move(operation)};
    std::lock_guard lock(m_);
    operations_.insert_or_assign(selector, std::move(entry));
}

void EngineOperations::remove(std::string_view selector) {
    std::lock_guard lock(m_);
    if (auto it = operations_.find(selector); it != operations_.end()) operations_.erase(it);
}

bool EngineOperations::contains(std::string_view selector) const {
    std::lock_guard lock(m_);
    return operations_.find(selector) != operations_.end();
}

std::optional<EngineOperations::Operation> EngineOperations::find(std::string_view selector) const {
    std::lock_guard lock(m_);
    auto it = operations_.find(selector);
    if (it == operations_.end()) return std::nullopt;
    return it->second.operation;
}

std::optional<EngineOperations::Entry> EngineOperations::lookup(std::string_view selector) const {
    std::lock_guard lock(m_);
    auto it = operations_.find(selector);
    if (it == operations_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> EngineOperations::selectors() const {
    std::lock_guard lock(m_);
    std::vector<std::string> names;
    for (const auto& [name, entry] : operations_) names.push_back(name);
    return names;
}

std::size_t EngineOperations::argumentCount(std::string_view selector) {
    return static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
}

std::string EngineOperations::testNameForSelector(std::string_view selector) {
    std::string_view keyword = selector.substr(0, selector.find(':'));
    constexpr std::string_view kPrefix = "func";
    if (keyword.size() > kPrefix.size() && keyword.substr(0, kPrefix.size()) == kPrefix)
        keyword.remove_prefix(kPrefix.size());
    return std::string(keyword);
}

std::optional<std::optional<trelmo::Response>> EngineOperations::invoke(std::string_view selector, VTDDomora& engine,
                                                                        Arguments arguments) const {
    auto operation = find(selector);  // called outside the lock: an operation may run for minutes
    if (!operation) return std::nullopt;
    arguments.resize(argumentCount(selector));
    return (*operation)(engine, arguments);
}

EngineOperationRegistration::EngineOperationRegistration(
    std::initializer_list<std::pair<std::string, EngineOperations::Operation>> entries) {
    for (const auto& [selector, operation] : entries) EngineOperations::shared().add(selector, operation);
}

namespace {

std::string textOf(const platform::foundation::Value& v) { return v.textOr(""); }

}  // namespace

// The engine's own operations that answer a Response.
void registerEngineOperations(EngineOperations& operations) {
    operations.add("errorResponseWithMessage:",
                   [](VTDDomora&, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       return VTDDomora::errorResponseWithMessage(textOf(a[0]));
                   });
    operations.add("failWithNotApplicableErrorAndDescription:",
                   [](VTDDomora&, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
                       return VTDDomora::failWithNotApplicableErrorAndDescription(textOf(a[0]));
                   });
}

}  // namespace vetrix

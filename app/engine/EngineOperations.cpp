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
    std::lock_guard lock(m_);
    operations_.insert_or_assign(selector, std::move(operation));
}

bool EngineOperations::contains(std::string_view selector) const {
    std::lock_guard lock(m_);
    return operations_.find(selector) != operations_.end();
}

std::optional<EngineOperations::Operation> EngineOperations::find(std::string_view selector) const {
    std::lock_guard lock(m_);
    auto it = operations_.find(selector);
    if (it == operations_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> EngineOperations::selectors() const {
    std::lock_guard lock(m_);
    std::vector<std::string> names;
    for (const auto& [name, operation] : operations_) names.push_back(name);
    return names;
}

std::size_t EngineOperations::argumentCount(std::string_view selector) {
    return static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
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

// The engine's own operations that answer a Response.
const EngineOperationRegistration coreOperations{
    {"errorResponseWithMessage:",
     [](VTDDomora&, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
         return VTDDomora::errorResponseWithMessage(textOf(a[0]));
     }},
    {"failWithNotApplicableErrorAndDescription:",
     [](VTDDomora&, const EngineOperations::Arguments& a) -> std::optional<trelmo::Response> {
         return VTDDomora::failWithNotApplicableErrorAndDescription(textOf(a[0]));
     }},
};

}  // namespace

}  // namespace vetrix

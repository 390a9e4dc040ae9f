#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace trelmo {

class ServiceBase;

// A call ready to run: one operation of one service instance, with its argument when the
// operation takes one.
class ServiceInvocation {
public:
    using Value = platform::foundation::Value;
    using Operation = std::function<Response(ServiceBase& service, const Value& argument)>;

    ServiceInvocation(std::shared_ptr<ServiceBase> target, Operation operation)
        : target_(std::move(target)), operation_(std::move(operation)) {}

    void setArgument(Value argument) { argument_ = std::move(argument); }
    const Value& argument() const { return argument_; }
    const std::shared_ptr<ServiceBase>& target() const { return target_; }

    Response invoke() const { return operation_(*target_, argument_); }

private:
    std::shared_ptr<ServiceBase> target_;
    Operation operation_;
    Value argument_;
};

}  // namespace trelmo

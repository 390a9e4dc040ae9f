#pragma once

#include "platform/dispatch/Queue.h"

namespace platform::dispatch::detail {

// A concurrent queue of one priority: its tasks go straight to the worker pool.
class GlobalQueue : public Queue {
public:
    GlobalQueue(std::string label, Priority priority);
    void async(Task task) override;

private:
    Priority priority_;
};

}  // namespace platform::dispatch::detail

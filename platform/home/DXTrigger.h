/*
 * Base class of the triggers: an identifier and a name that stay fixed, plus an enabled flag and a
 * list of action sets that change under frameworkMutex(). It must be owned by a shared_ptr,
 * because enable and addActionSet capture one to outlive the queue.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/home/DXForward.h"

namespace platform::home {

// A trigger: runs its action sets when it fires.
class DXTrigger : public std::enable_shared_from_this<DXTrigger> {
public:
    DXTrigger(std::string uniqueIdentifier, std::string name)
        : uuid_(std::move(uniqueIdentifier)), name_(std::move(name)) {}
    // Virtual, because derived triggers such as DXTimerTrigger are kept and destroyed through
    // pointers to this base.
    virtual ~DXTrigger() = default;
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::string& name() const { return name_; }
    bool isEnabled() const;
    std::vector<std::shared_ptr<DXActionSet>> actionSets() const;
    void enable(bool enabled, DXErrorCompletion completionHandler);
    void addActionSet(std::shared_ptr<DXActionSet> actionSet, DXErrorCompletion completionHandler);

    // Framework internals.
    void setHomeInternal(std::weak_ptr<DXHome> home) { home_ = std::move(home); }
    void setEnabledInternal(bool enabled);
    void addActionSetInternal(std::shared_ptr<DXActionSet> actionSet);
    void setActionSetsInternal(std::vector<std::shared_ptr<DXActionSet>> actionSets);

private:
    std::string uuid_;
    std::string name_;
    // A new trigger starts disabled until enable or setEnabledInternal turns it on.
    bool enabled_ = false;
    std::vector<std::shared_ptr<DXActionSet>> actionSets_;
    // Weak, since the home's state owns its triggers by shared_ptr and a strong link back would
    // form a cycle.
    std::weak_ptr<DXHome> home_;
};

}  // namespace platform::home

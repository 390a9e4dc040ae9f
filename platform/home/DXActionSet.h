/*
 * Declares an action set whose identifier and name stay as constructed, while its list of actions
 * can change. Reads return copies of the list, and additions run asynchronously.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/home/DXAction.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// A named set of actions (a scene).
class DXActionSet : public std::enable_shared_from_this<DXActionSet> {
public:
    DXActionSet(std::string uniqueIdentifier, std::string name, std::weak_ptr<DXHome> home)
        : uuid_(std::move(uniqueIdentifier)), name_(std::move(name)), home_(std::move(home)) {}
    const std::string& uniqueIdentifier() const { return uuid_; }
    const std::string& name() const { return name_; }
    std::vector<std::shared_ptr<DXAction>> actions() const;
    // The set must be owned by a shared_ptr, because the queued work holds one to keep the set
    // alive until it has run.
    void addAction(std::shared_ptr<DXAction> action, DXErrorCompletion completionHandler);

    // Framework internals.
    void addActionInternal(std::shared_ptr<DXAction> action);
    void setActionsInternal(std::vector<std::shared_ptr<DXAction>> actions);

private:
    std::string uuid_;
    std::string name_;
    // Weak, so a set does not keep its home alive; lock it before each use.
    std::weak_ptr<DXHome> home_;
    std::vector<std::shared_ptr<DXAction>> actions_;
};

}  // namespace platform::home

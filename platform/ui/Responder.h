#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {

// Base of views and view controllers: a stable identity, the responder chain and the first
// responder (the one object that receives typed text).  Create every responder with
// std::make_shared: the toolkit hands out shared and weak pointers to it.
class Responder : public std::enable_shared_from_this<Responder> {
public:
    Responder();
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Unique in the process, fixed for the object's life.
    uint64_t identity() const { return identity_; }
    // The kind shown by dumps and renderers ("Label", "TableView", a screen's own name...).
    virtual std::string className() const { return "Responder"; }

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<Responder> currentFirstResponder();

    // While one of these exists, a resignation still asks the delegate but cannot be refused:
    // ending editing by force (View::endEditing(true)).
    class ForcedResignationScope {
    public:
        ForcedResignationScope();
        ~ForcedResignationScope();
        ForcedResignationScope(const ForcedResignationScope&) = delete;
        ForcedResignationScope& operator=(const ForcedResignationScope&) = delete;
    };
    static bool isResignationForced();

protected:
    // For subclasses that ask a delegate before giving up or taking the first-responder status.
    void setFirstResponderSlot(bool on);

private:
    uint64_t identity_;
};

}  // namespace platform::ui

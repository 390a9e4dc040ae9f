#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Responder;
class View;

// An interface description (a "nib"): a named factory that builds a tree of views, connects the
// outlets and actions of its owner, and hands back its top-level views.  Descriptions are
// registered by name at start-up; loading one by name builds a fresh tree each time, then calls
// awakeFromNib on every view it built.
class InterfaceDescription {
public:
    // `owner` is the object that loads the description (a screen, a view) or nullptr (cells).
    using Factory = std::function<std::vector<std::shared_ptr<View>>(const std::shared_ptr<Responder>& owner)>;

    InterfaceDescription(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

    static void registerNamed(const std::string& name, Factory factory);
    // nullptr when no description has that name.
    static std::shared_ptr<InterfaceDescription> named(const std::string& name);
    static bool isRegistered(const std::string& name);
    // Forgets every registration (tests).
    static void resetRegistry();

    const std::string& name() const { return name_; }
    std::vector<std::shared_ptr<View>> instantiate(const std::shared_ptr<Responder>& owner) const;

private:
    std::string name_;
    Factory factory_;
};

}  // namespace platform::ui

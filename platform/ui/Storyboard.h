#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/StoryboardSegue.h"

namespace platform::ui {

class TableViewCell;
class ViewController;

// A storyboard: named scenes (screen factories), an initial scene, the segues leaving each scene
// and the prototype cells of its table screens.  Storyboards are registered by name.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using SceneFactory = std::function<std::shared_ptr<ViewController>(Storyboard&)>;
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

    // Registration: the storyboard is kept until resetRegistry.
    static std::shared_ptr<Storyboard> registerNamed(const std::string& name);
    static std::shared_ptr<Storyboard> named(const std::string& name);
    static void resetRegistry();

    void addScene(const std::string& identifier, SceneFactory factory);
    void setInitialScene(const std::string& identifier) { initial_ = identifier; }
    void addSegue(const std::string& sourceScene, const std::string& segueIdentifier,
                  const std::string& destinationScene, SegueKind kind = SegueKind::Show);
    // A prototype cell of a table screen: registered with the screen's table when it loads.
    void addPrototypeCell(const std::string& scene, const std::string& reuseIdentifier, CellFactory factory);

    const std::string& name() const { return name_; }
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // nullptr (and a log line) for an unknown identifier.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);

    struct SegueTarget {
        std::string destination;
        SegueKind kind;
    };
    std::optional<SegueTarget> segue(const std::string& sourceScene, const std::string& identifier) const;
    const std::map<std::string, CellFactory>* prototypeCells(const std::string& scene) const;

private:
    std::string name_;
    std::string initial_;
    std::map<std::string, SceneFactory> scenes_;
    std::map<std::pair<std::string, std::string>, SegueTarget> segues_;
    std::map<std::string, std::map<std::string, CellFactory>> prototypes_;
};

}  // namespace platform::ui

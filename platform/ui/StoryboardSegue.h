#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class ViewController;

enum class SegueKind { Show, Present };

// A transition from one screen of a storyboard to a new one, handed to prepareForSegue before it
// is performed.
class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, SegueKind kind)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)),
          kind_(kind) {}

    const std::string& identifier() const { return identifier_; }
    std::shared_ptr<ViewController> sourceViewController() const { return source_; }
    std::shared_ptr<ViewController> destinationViewController() const { return destination_; }
    SegueKind kind() const { return kind_; }

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
};

}  // namespace platform::ui

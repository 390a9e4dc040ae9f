#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::ui {
class Window;
struct SharedText;
}

namespace platform::webui {

// What the page shows of a window, as nodes a script or the page can read: one per visible view,
// screen (view controller) and table section, each with its kind, its properties as key/value
// pairs (keys may repeat), its children's ids in order, its gesture recognisers, its frame when it
// has one and the constraints that pin it to its superview.  Nodes are JSON objects; a node's id is
// stable for the life of what it shows ("v" views, "c" screens, "s" sections, "g" recognisers).
// A secure text field's text is never in a node.  Main queue only.
class ScreenModel {
public:
    struct Snapshot {
        // A text view's text, held by reference: its store and how long it was.  Its node holds
        // an empty text in its place, filled in when the node is sent whole.
        struct Text {
            std::shared_ptr<const ui::SharedText> store;
            std::size_t length = 0;
        };
        std::string root;
        std::map<std::string, nlohmann::json> nodes;  // id -> node
        std::map<std::string, Text> texts;            // id -> text of a text view node
    };

    static Snapshot render(const std::shared_ptr<ui::Window>& window);

    // The JSON of a whole screen: {"revision", "root", "nodes": [...]} in tree order.
    static std::string screenJson(const Snapshot& snapshot, uint64_t revision);

    // What changed from `before` to `after` as one patch: {"revision", "root", "set": [nodes],
    // "append": [{"id", "props": [[index, suffix]...], "children": [ids]}], "removed": [ids]}.
    // A node whose texts and child list only grew at their ends is sent as what was appended, and a
    // text view's text is compared by its store and length, so a long console costs its new line.
    // Empty when nothing changed.
    static std::string patchJson(const Snapshot& before, const Snapshot& after, uint64_t revision);
};

}  // namespace platform::webui

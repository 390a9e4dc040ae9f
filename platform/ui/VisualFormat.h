#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Constraint;
class View;

// The visual format language for constraints: "H:|-[title]-|", "V:[message]-(30)-[indicator(5)]-(4)-|".
// Supported: the H:/V: orientation (H when absent), "|" for the superview's edge, "-" for the
// standard spacing (8 between views, 20 to the superview's edge), "-(N)-" or "-name-" for a
// spacing (a number or a metric), "[name]" and "[name(N)]" for a view and its size, and views
// side by side with no spacing ("[a][b]").  The constraints are made, not activated.  A format
// that cannot be read, or names a view or metric that is not given, is logged and gives none.
class VisualFormat {
public:
    static constexpr double kStandardSpacing = 8;
    static constexpr double kStandardEdgeSpacing = 20;

    static std::vector<std::shared_ptr<Constraint>> constraints(
        const std::string& format, const std::map<std::string, double>& metrics,
        const std::map<std::string, std::shared_ptr<View>>& views);
};

}  // namespace platform::ui

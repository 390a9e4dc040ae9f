#pragma once

// Include this header in .cpp files only, and mark them SKIP_UNITY_BUILD_INCLUSION: the class's
// name is also the toolkit's cell class, which the other sources of the module name unqualified.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {
class Responder;
class TableView;
class TableViewCell;
}  // namespace platform::ui
namespace trelmo {
class APIParameterEnum;
class APIParameterEnumValue;
class TestHeader;
}  // namespace trelmo

namespace vetrix {

// The run settings of a test node as the step editor's "General" section shows them: one row per
// setting type (0 name, 1 description, 2 notes, 3 number of iterations, 4 stop-on-fail count,
// 5 stop on fail, 6 automatic logging, 7 dump logs on fail, 8 log dump frequency, 9 handle
// failure as, 10 run if), the catalogue enumeration behind types 8 to 10, and the write-back of
// an edited value into the header.  Class operations only; main queue only.
class TableViewCell {
public:
    TableViewCell() = delete;
    using Enums = std::vector<std::shared_ptr<trelmo::APIParameterEnum>>;
    using EnumValues = std::vector<std::shared_ptr<trelmo::APIParameterEnumValue>>;
    static constexpr std::int64_t kTypeCount = 11;

    // The row of `type` for the header, dequeued from the table (nothing for a type outside 0 to
    // 10 or an identifier the table does not know): label, value, alignment, control tags and
    // identifiers; the controls wired to `delegate` when it takes them (steppers only for a
    // StepperCellProtocol, switches of types 5 and 6 only for a UISwitchTableViewCellProtocol;
    // type 7's switch is wired whatever the delegate); outside an internal installation the
    // controls of types 0, 1, 4, 5, 7, 8, 9 and 10 disabled.  Building type 3 creates the
    // header's "Repeat" record when it has none.
    static std::shared_ptr<platform::ui::TableViewCell> tableViewCellForType(
        std::int64_t type, const platform::ui::IndexPath& indexPath, platform::ui::TableView& tableView,
        const std::shared_ptr<trelmo::TestHeader>& testHeader, const Enums& testEnums,
        const std::shared_ptr<platform::ui::Responder>& delegate);
    // The values of the first enumeration named for the type (types 8 to 10); nothing otherwise.
    static std::optional<EnumValues> testEnumForHeaderCellType(std::int64_t type, const Enums& testEnums);
    // Stores an edited value (a text or a number) into the header's field of the type; the index
    // path and table are not consulted.
    static void updateValueIntoDataModel(const platform::foundation::Value& value, std::int64_t type,
                                         const platform::ui::IndexPath& indexPath, platform::ui::TableView& tableView,
                                         const std::shared_ptr<trelmo::TestHeader>& testHeader);
    // "DumpFrequency", "HandleFailureAs" and "RunIf" for types 8, 9 and 10.
    static std::optional<std::string> stringForTestHeaderCellType(std::int64_t type);

    // The row label of a type for the header (root or not).
    static std::string labelForType(std::int64_t type, const std::shared_ptr<trelmo::TestHeader>& testHeader);
    // What a type shows when no enumeration value matches the stored name (types 8 to 10).
    static std::optional<std::string> fallbackForType(std::int64_t type);
    // The tag of a row's controls: (section + 1) × 1000 + row.
    static std::int64_t controlTag(const platform::ui::IndexPath& indexPath);
};

}  // namespace vetrix

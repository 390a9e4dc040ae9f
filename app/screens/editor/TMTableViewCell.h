#pragma once

#include <memory>
#include <string>

#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/TableViewCell.h"

namespace vetrix {

// Base of the service-test screen's cells.  Each subclass names its reuse identifier, which is
// also the name of its interface description, by hiding cellIdentifier(); cellNib<Cell>() finds
// the description of the cell class it is asked for.
class TMTableViewCell : public platform::ui::TableViewCell {
public:
    using platform::ui::TableViewCell::TableViewCell;
    std::string className() const override { return "TMTableViewCell"; }

    static std::string cellIdentifier() { return ""; }
    template <typename Cell = TMTableViewCell>
    static std::shared_ptr<platform::ui::InterfaceDescription> cellNib() {
        return platform::ui::InterfaceDescription::named(Cell::cellIdentifier());
    }
    // Registers the description of the cell class with a table under its identifier.
    template <typename Cell>
    static void registerWithTable(platform::ui::TableView& table);
};

}  // namespace vetrix

#include "platform/ui/TableView.h"

namespace vetrix {

template <typename Cell>
void TMTableViewCell::registerWithTable(platform::ui::TableView& table) {
    table.registerNib(cellNib<Cell>(), Cell::cellIdentifier());
}

}  // namespace vetrix

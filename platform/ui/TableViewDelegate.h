/*
 * Gives a table's delegate a default answer for each question, so an implementer overrides just
 * what it needs. Most questions return an optional or a pointer, where empty leaves the choice to
 * the table. Those about selection, indenting and move targets differ: their defaults are real
 * answers that let the action go ahead as proposed.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewRowAction.h"

namespace platform::ui {

class TableView;
class View;

// How a table looks and reacts.  Every method is optional: std::nullopt (or nullptr) means "not
// answered" and the table uses its own setting.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // A height of 0 is an answer and differs from std::nullopt, so an override must not return 0
    // to mean "no opinion".
    virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<double> tableViewEstimatedHeightForRowAtIndexPath(TableView&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<double> tableViewHeightForHeaderInSection(TableView&, int64_t) { return std::nullopt; }
    virtual std::optional<double> tableViewHeightForFooterInSection(TableView&, int64_t) { return std::nullopt; }
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int64_t) { return nullptr; }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int64_t) { return nullptr; }
    // The cell is passed by non-const reference, so an override can still adjust it.
    virtual void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}

    // Selection: willSelect may redirect (another index path) or refuse (std::nullopt).
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
        // Here std::nullopt is a refusal, not "unanswered", so the default hands the path back. An
        // override asked about row 3 may return row 4 to select that one instead.
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}

    // Editing.
    virtual std::optional<TableViewCellEditingStyle> tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                                            const IndexPath&) {
        return std::nullopt;
    }
    // A plain bool has no "unanswered" value; the default is yes.
    virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                                  const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<std::vector<std::shared_ptr<TableViewRowAction>>> tableViewEditActionsForRowAtIndexPath(
        TableView&, const IndexPath&) {
        // An empty vector is a different answer from this one: it says that the row has actions to
        // offer, namely none.
        return std::nullopt;
    }
    virtual IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath& /*from*/,
                                                                        const IndexPath& proposed) {
        // Accepts the drop position as proposed; an override can return another path, for instance
        // to keep a row within its section.
        return proposed;
    }
    virtual void tableViewWillBeginReorderingRowAtIndexPath(TableView&, const IndexPath&) {}
};

}  // namespace platform::ui

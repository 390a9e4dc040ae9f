#pragma once

namespace platform::ui {
class TableViewCell;
}

namespace vetrix {

// What a step-editor row puts back before the table hands it out again, so that a row keeps
// nothing of the one it showed before: the row takes touches; its labels are black, enabled and
// untagged, without gesture recognisers; its controls are enabled and untagged, without targets;
// its text fields have no delegate, secure entry, keyboard, input view, toolbar or frame of
// their own, and black text.
void resetEditorRowForReuse(platform::ui::TableViewCell& cell);

}  // namespace vetrix

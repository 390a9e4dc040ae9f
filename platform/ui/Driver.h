#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TextRange.h"

namespace platform::ui {

class AlertController;
class BarButtonItem;
class Button;
class CollectionView;
class Control;
class GestureRecognizer;
class PanGestureRecognizer;
class PickerView;
class SearchBar;
class SegmentedControl;
class Stepper;
class Switch;
class TableView;
class TextField;
class TextView;
class View;
class ViewController;
class Window;

// Does what a user does, on the main queue, and reads what is on screen.  Every action checks
// what a finger would meet (visible, enabled, taking touches) and returns whether it had an
// effect.  Work the action posts to the main queue (alert handlers) runs when the queue next
// runs; the caller pumps it.
class Driver {
public:
    // nullptr: the application's key window.
    explicit Driver(std::shared_ptr<Window> window = nullptr);
    std::shared_ptr<Window> window() const;

    // Reading the screen.
    std::shared_ptr<ViewController> visibleViewController() const;
    std::shared_ptr<AlertController> presentedAlert() const;
    std::string dump() const;
    // Visible texts of the visible screen (labels, button titles, text fields), in tree order.
    std::vector<std::string> visibleTexts() const;
    // The first view of the visible screen (depth first, visible only) that `match` accepts.
    std::shared_ptr<View> findView(const std::function<bool(const View&)>& match) const;
    std::shared_ptr<View> findByAccessibilityIdentifier(const std::string& identifier) const;
    std::shared_ptr<Button> findButton(const std::string& title) const;
    std::shared_ptr<TableView> findTableView() const;
    std::shared_ptr<BarButtonItem> findBarItem(const std::string& titleOrIdentifier) const;
    // Anywhere in the window, shown or not, by the identity a renderer was given.
    std::shared_ptr<View> viewWithIdentity(uint64_t identity) const;
    // The view shown in place of the keyboard (a picker) of the field being edited on the visible
    // screen; nothing when there is none.
    std::shared_ptr<View> focusedInputView() const;
    std::shared_ptr<BarButtonItem> barItemWithIdentity(uint64_t identity) const;
    // Why a finger cannot reach `view` now, or nothing when it can: "hidden" (it or an ancestor is
    // hidden or transparent), "disabled" (a disabled control, or touches are off on the way),
    // "covered" (another screen is over its screen, or a view painted above it takes the touch at
    // its centre), "not in the window".
    std::optional<std::string> unreachableReason(const std::shared_ptr<View>& view) const;
    // The view's frame in the window's coordinates.
    static Rect frameInWindow(const View& view);

    // Controls and bar items.
    bool tap(const std::shared_ptr<Control>& control);
    bool tapButton(const std::string& title);
    bool tap(const std::shared_ptr<BarButtonItem>& item);
    bool tapBarItem(const std::string& titleOrIdentifier);
    bool tapBack();
    bool setSwitch(const std::shared_ptr<Switch>& control, bool on);
    bool stepUp(const std::shared_ptr<Stepper>& stepper);
    bool stepDown(const std::shared_ptr<Stepper>& stepper);
    bool selectSegment(const std::shared_ptr<SegmentedControl>& control, int64_t index);
    bool pickRow(const std::shared_ptr<PickerView>& picker, int64_t row, int64_t component = 0);

    // Text.  fill replaces the whole text in one edit (the delegate is asked once); type enters
    // it one character at a time.  The field stays the first responder.
    bool fillTextField(const std::shared_ptr<TextField>& field, const std::string& text);
    bool typeText(const std::shared_ptr<TextField>& field, const std::string& text);
    bool pressReturn(const std::shared_ptr<TextField>& field);
    bool typeText(const std::shared_ptr<TextView>& view, const std::string& text);
    bool typeInSearchBar(const std::shared_ptr<SearchBar>& bar, const std::string& text);
    // One edit as a keyboard makes it: the UTF-16 `range` replaced by `text`, asked of the field's
    // delegate first.  Returns whether the text changed.
    bool editText(const std::shared_ptr<TextField>& field, TextRange range, const std::string& text);
    // Makes a text field or text view the first responder, as a tap into it does.
    bool focus(const std::shared_ptr<View>& view);
    // Resigns the first responder.
    bool endEditing();

    // Tables and collections.
    bool selectRow(const std::shared_ptr<TableView>& table, const IndexPath& indexPath);
    bool selectRow(const IndexPath& indexPath);
    bool swipeToDelete(const std::shared_ptr<TableView>& table, const IndexPath& indexPath);
    bool tapRowAction(const std::shared_ptr<TableView>& table, const IndexPath& indexPath, const std::string& title);
    bool moveRow(const std::shared_ptr<TableView>& table, const IndexPath& from, const IndexPath& to,
                 IndexPath* landed = nullptr);
    bool pullToRefresh(const std::shared_ptr<TableView>& table);
    bool selectItem(const std::shared_ptr<CollectionView>& collection, const IndexPath& indexPath);

    // Alerts and share sheets on top of the screen.
    bool tapAlertAction(const std::string& title);
    bool fillAlertTextField(std::size_t index, const std::string& text);
    std::optional<std::string> alertMessage() const;
    bool performActivity(const std::string& typeOrTitle);

    // Gestures.
    bool fireTap(const std::shared_ptr<GestureRecognizer>& recognizer);
    bool fireLongPress(const std::shared_ptr<GestureRecognizer>& recognizer);
    // Began, one Changed per translation after the first, Ended; stops when the handler
    // disables the recogniser.
    bool firePan(const std::shared_ptr<PanGestureRecognizer>& recognizer, const std::vector<Point>& translations,
                 Point velocity);

private:
    void collectShownBarItems(std::vector<std::shared_ptr<BarButtonItem>>& items) const;
    std::shared_ptr<View> visibleRoot() const;
    std::weak_ptr<Window> window_;
    bool explicitWindow_;
};

}  // namespace platform::ui
